#include "shell/child_table.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>
#include <vector>

namespace vorlane {

ChildTable& ChildTable::instance() {
  static auto* table = new ChildTable();
  return *table;
}

std::uint32_t ChildTable::add(pid_t pid) {
  std::lock_guard lock(mutex_);
  const std::uint32_t id = next_id_++;
  children_[id] = pid;
  return id;
}

void ChildTable::remove(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  children_.erase(id);
}

pid_t ChildTable::pid_of(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  const auto it = children_.find(id);
  return it == children_.end() ? -1 : it->second;
}

void ChildTable::terminate_all(int grace_ms) {
  std::vector<pid_t> pids;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, pid] : children_) pids.push_back(pid);
  }
  std::vector<pid_t> running;
  for (pid_t pid : pids) {
    if (::kill(pid, SIGTERM) == 0) running.push_back(pid);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
  while (!running.empty() && std::chrono::steady_clock::now() < deadline) {
    std::erase_if(running, [](pid_t pid) {
      // Reaped here or by its reader thread: either way it is gone.
      const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
      return r == pid || (r < 0 && ::kill(pid, 0) != 0);
    });
    if (!running.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (pid_t pid : running) ::kill(pid, SIGKILL);
}

}  // namespace vorlane
