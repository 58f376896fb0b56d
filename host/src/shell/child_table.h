// The table of child processes the host started; all of them end with the host.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace vorlane {

class ChildTable {
 public:
  static ChildTable& instance();

  // Records a running child; returns its id for the page.
  std::uint32_t add(pid_t pid);
  // Forgets a child once it has been reaped.
  void remove(std::uint32_t id);
  // The pid of a child still held, or -1.
  pid_t pid_of(std::uint32_t id) const;

  // Ends every child still held: SIGTERM, up to `grace_ms` to exit, then
  // SIGKILL. Children that cannot be signalled are skipped.
  void terminate_all(int grace_ms = 3000);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::uint32_t, pid_t> children_;
  std::uint32_t next_id_ = 1;
};

}  // namespace vorlane
