/*
 * Keeps a process-wide, mutex-guarded map from small ids to child pids and process descriptors, so
 * the page can name a child by id and the host can signal it without the risk of a reused pid. Ids
 * come from add, starting at 1. remove closes the table's own descriptor. terminate_all signals
 * through the same map and waits while each child's reader removes its entry.
 */
#include "shell/child_table.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace vorlane {

int open_process_fd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int signal_process_fd(int pidfd, int signal_number) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal_number, nullptr, 0));
}

ChildTable& ChildTable::instance() {
  // The table is allocated once and never deleted, so it stays usable while other statics are
  // destroyed at exit.
  static auto* table = new ChildTable();
  return *table;
}

std::uint32_t ChildTable::add(pid_t pid, int pidfd) {
  // Duplicated close-on-exec at descriptor 3 or above, so children started later do not inherit it
  // and the caller keeps its own. If duplication fails, own is -1: the entry is still recorded,
  // but signal returns false for it and terminate_all skips it.
  const int own = ::fcntl(pidfd, F_DUPFD_CLOEXEC, 3);
  std::lock_guard lock(mutex_);
  const std::uint32_t id = next_id_++;
  children_[id] = Entry{pid, own};
  return id;
}

void ChildTable::remove(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  const auto it = children_.find(id);
  // An unknown or already removed id does nothing.
  if (it == children_.end()) return;
  if (it->second.pidfd >= 0) ::close(it->second.pidfd);
  children_.erase(it);
}

pid_t ChildTable::pid_of(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  const auto it = children_.find(id);
  return it == children_.end() ? -1 : it->second.pid;
}

bool ChildTable::signal(std::uint32_t id, int signal_number) const {
  std::lock_guard lock(mutex_);
  const auto it = children_.find(id);
  if (it == children_.end() || it->second.pidfd < 0) return false;
  return signal_process_fd(it->second.pidfd, signal_number) == 0;
}

std::size_t ChildTable::size() const {
  std::lock_guard lock(mutex_);
  return children_.size();
}

void ChildTable::terminate_all(int grace_ms) {
  // The lock is taken only while sending, not across the wait below.
  const auto signal_all = [this](int signal_number) {
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : children_) {
      if (entry.pidfd >= 0) signal_process_fd(entry.pidfd, signal_number);
    }
  };
  signal_all(SIGTERM);
  // Each child's reader forgets it once it has exited and its output is read.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
  // size() takes the lock once per poll, so remove can run between the 20 ms sleeps. With the
  // default 3000 ms that is about 150 polls before SIGKILL goes to whatever is still held.
  while (size() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  signal_all(SIGKILL);
}

}  // namespace vorlane
