// The table of child processes the host started; all of them end with the host.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace vorlane {

// Process descriptors (pidfd): a handle on one process that a reused pid can
// never stand for. -1 with errno on failure.
int open_process_fd(pid_t pid);
int signal_process_fd(int pidfd, int signal_number);

class ChildTable {
 public:
  static ChildTable& instance();

  // Records a running child with a process descriptor of it (the table keeps
  // its own duplicate); returns its id for the page.
  std::uint32_t add(pid_t pid, int pidfd);
  // Forgets a child once it has exited.
  void remove(std::uint32_t id);
  // The pid of a child still held, or -1.
  pid_t pid_of(std::uint32_t id) const;
  // Sends a signal to a child still held; false when it is not held or the
  // signal cannot be sent. Signals go through the process descriptor, so a
  // pid that was reused never gets them.
  bool signal(std::uint32_t id, int signal_number) const;
  std::size_t size() const;

  // Ends every child still held: SIGTERM, up to `grace_ms` for each to exit
  // (and be forgotten), then SIGKILL. Children that cannot be signalled are
  // skipped.
  void terminate_all(int grace_ms = 3000);

 private:
  struct Entry {
    pid_t pid;
    int pidfd;
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::uint32_t, Entry> children_;
  std::uint32_t next_id_ = 1;
};

}  // namespace vorlane
