/*
 * Starts the programs the shell scope allows and streams their output to the page. start_child
 * checks the request with plan_launch, looks up the executable on PATH when the plan asks for it,
 * and hands the fork to the single Spawner thread. That thread runs fork_exec and returns a
 * Spawned record holding the child's pid, pidfd and pipe read ends. The child is entered in the
 * ChildTable and the call is answered with its id. A detached thread running follow_child then
 * owns the descriptors: it turns output into line events through one LineSplitter per stream,
 * reaps the child and sends one terminated event.
 */
#include "services/children.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "call/service_family.h"
#include "services/paths.h"
#include "shell/child_table.h"
#include "shell/folders.h"

extern char** environ;

namespace vorlane {
namespace {

// The result of fork_exec. On failure only error is set and the descriptors are -1; on success the
// caller owns pidfd, out and err.
struct Spawned {
  pid_t pid = -1;
  int pidfd = -1;
  int out = -1;  // read ends of the child's standard output and error
  int err = -1;
  int error = 0;  // errno of the failure, 0 on success
};

bool is_executable_file(const std::string& path) {
  struct stat st = {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The system's usual program search: the folders of PATH in order.
std::optional<std::string> find_on_path(const std::string& name) {
  // A name that contains a slash is already a path, so it is returned unchanged whether or not it
  // exists.
  if (name.find('/') != std::string::npos) return name;
  const char* env = std::getenv("PATH");
  // An unset or empty PATH falls back to a fixed list of folders.
  const std::string path = env != nullptr && *env != '\0' ? env : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = path.find(':', start);
    std::string folder = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty PATH entry means the current folder, as in the shell: with PATH "/usr/bin::/bin"
    // the middle candidate is "./name".
    if (folder.empty()) folder.push_back('.');
    const std::string candidate = folder + "/" + name;
    if (is_executable_file(candidate)) return candidate;
    if (colon == std::string::npos) return std::nullopt;
    start = colon + 1;
  }
}

// Closing resets the number to -1, so a descriptor closed on one path is skipped by later calls.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Runs in the thread that forks. Between fork and exec the child calls only
// async-signal-safe functions; everything it needs is prepared before.
Spawned fork_exec(const std::string& executable, const std::string& argv0, const std::vector<std::string>& args) {
  Spawned result;
  int out[2] = {-1, -1}, err[2] = {-1, -1}, report[2] = {-1, -1};
  // The child's standard input is /dev/null. Every descriptor here is O_CLOEXEC, so the host's
  // ends do not pass into this child or any other.
  const int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_in < 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) {
    result.error = errno;
    // Entries still at -1 are skipped by close_fd, so this cleans up after whichever step failed.
    int fds[] = {null_in, out[0], out[1], err[0], err[1], report[0], report[1]};
    for (int& fd : fds) close_fd(fd);
    return result;
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(argv0.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  char** envp = environ;
  const char* file = executable.c_str();
  const pid_t parent = ::getpid();
  sigset_t all_signals;
  // The set stays empty, so installing it as the child's mask below unblocks every signal the host
  // had blocked.
  sigemptyset(&all_signals);

  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child dies with the host, even when the host is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the host died before prctl took effect, no signal would ever come. The parent pid taken
    // before the fork detects this, and the child leaves at once.
    if (::getppid() != parent) ::_exit(127);
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    // The host's handlers are reset to the default. sigaction refuses SIGKILL and SIGSTOP, and the
    // result is not checked.
    for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);
    ::sigprocmask(SIG_SETMASK, &all_signals, nullptr);
    // dup2 gives the new 0, 1 and 2 no close-on-exec flag, so they outlive exec while the
    // originals close. A failure here is sent as an errno on the report pipe, just like a failed
    // exec.
    if (::dup2(null_in, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) {
      const int e = errno;
      [[maybe_unused]] ssize_t w = ::write(report[1], &e, sizeof e);
      ::_exit(127);
    }
    // Nothing else of the host's reaches the program.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(file, argv.data(), envp);
    // Reached only when execve fails.
    const int e = errno;
    [[maybe_unused]] ssize_t w = ::write(report[1], &e, sizeof e);
    ::_exit(127);
  }

  // errno is saved before the closes below can change it.
  const int fork_error = pid < 0 ? errno : 0;
  // The parent drops the write ends, so the read ends see end of file once the child, and anything
  // it started, have closed theirs.
  close_fd(out[1]);
  close_fd(err[1]);
  close_fd(report[1]);
  ::close(null_in);
  if (pid < 0) {
    result.error = fork_error;
    close_fd(out[0]);
    close_fd(err[0]);
    close_fd(report[0]);
    return result;
  }

  // The report pipe closes on exec; an errno on it means exec failed.
  int child_error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &child_error, sizeof child_error);
  } while (n < 0 && errno == EINTR);
  close_fd(report[0]);
  if (n == static_cast<ssize_t>(sizeof child_error)) {
    // The failed child has left through _exit(127); it is reaped so no zombie remains.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    result.error = child_error;
    close_fd(out[0]);
    close_fd(err[0]);
    return result;
  }

  // Without a pidfd the child could not be followed, so it is killed, reaped and reported as a
  // failure.
  result.pidfd = open_process_fd(pid);
  if (result.pidfd < 0) {
    result.error = errno;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    close_fd(out[0]);
    close_fd(err[0]);
    return result;
  }
  ::fcntl(result.pidfd, F_SETFD, FD_CLOEXEC);
  result.pid = pid;
  result.out = out[0];
  result.err = err[0];
  return result;
}

// A thread that lives as long as the process. Children are forked here
// because PR_SET_PDEATHSIG fires when the thread that forked ends, and the
// task runtime's workers come and go.
class Spawner {
 public:
  // The instance is created on first use and never deleted, so the detached thread's mutex,
  // condition variable and queue stay valid until the process exits.
  static Spawner& instance() {
    static auto* spawner = new Spawner();
    return *spawner;
  }

  Spawned spawn(std::string executable, std::string argv0, std::vector<std::string> args) {
    // The task captures the arguments by reference. This holds because spawn blocks on the future
    // until the task has run. An exception thrown by fork_exec comes back through get().
    std::packaged_task<Spawned()> job([&] { return fork_exec(executable, argv0, args); });
    std::future<Spawned> done = job.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return done.get();
  }

 private:
  Spawner() {
    std::thread([this] {
      for (;;) {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wakeups and jobs queued before the thread began to wait.
        wake_.wait(lock, [this] { return !jobs_.empty(); });
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        // The lock is released before the fork so that other callers can queue work while a job
        // runs.
        lock.unlock();
        job();
      }
    }).detach();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<Spawned()>> jobs_;
};

// Reads the child's output to the end and reports its termination; runs on
// a thread of its own for the child's life.
void follow_child(std::uint32_t id, Spawned child, std::shared_ptr<PageChannel> page) {
  // Index 0 is standard output and index 1 is standard error. A stream's slot becomes -1 once that
  // stream has ended.
  int fds[2] = {child.out, child.err};
  const char* const kinds[2] = {"stdout", "stderr"};
  LineSplitter splitters[2];

  // Each event carries the child id and the stream name, so the page can tell apart the output of
  // different children and streams.
  const auto send_line = [&](int stream, const std::string& line) {
    page->send_event(kChildEvent, Json{{"childId", id}, {"kind", kinds[stream]}, {"line", line}});
  };
  const auto end_stream = [&](int stream) {
    // An unterminated last line is still sent before the stream closes.
    if (std::optional<std::string> rest = splitters[stream].finish()) send_line(stream, *rest);
    close_fd(fds[stream]);
  };
  // One read; false when nothing was there (non-blocking) or the stream ended.
  const auto read_once = [&](int stream) {
    char buffer[65536];
    ssize_t n;
    do {
      n = ::read(fds[stream], buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      for (const std::string& line : splitters[stream].feed(std::string_view(buffer, static_cast<std::size_t>(n)))) {
        send_line(stream, line);
      }
      return true;
    }
    // EAGAIN can only come from the drain below, where the pipes are non-blocking.
    if (n < 0 && errno == EAGAIN) return false;
    end_stream(stream);  // end of the stream, or an error reading it
    return false;
  };

  bool exited = false;
  while (!exited) {
    pollfd polled[3];
    int count = 0;
    // Maps each poll slot back to its stream, because ended streams are left out and the slots
    // shift. For example, with standard output ended, slot 0 is standard error and slot 1 is the
    // pidfd.
    int stream_of[3] = {-1, -1, -1};
    for (int stream = 0; stream < 2; ++stream) {
      if (fds[stream] < 0) continue;
      stream_of[count] = stream;
      polled[count++] = pollfd{fds[stream], POLLIN, 0};
    }
    // The pidfd always goes last and is polled even when both streams have ended, so the loop
    // still learns of the exit.
    const int pidfd_slot = count;
    polled[count++] = pollfd{child.pidfd, POLLIN, 0};
    // There is no timeout: the thread sleeps until output arrives or the child exits. Any poll
    // failure other than EINTR leaves the loop and goes straight to the final drain.
    if (::poll(polled, static_cast<nfds_t>(count), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Output that is ready in the same round as the exit is read before the loop ends.
    for (int slot = 0; slot < pidfd_slot; ++slot) {
      if (polled[slot].revents != 0) read_once(stream_of[slot]);
    }
    if (polled[pidfd_slot].revents != 0) exited = true;
  }

  // The child has gone: whatever it wrote is in the pipes now. Read it all,
  // but wait for nothing that a program it left behind might still write.
  for (int stream = 0; stream < 2; ++stream) {
    if (fds[stream] < 0) continue;
    ::fcntl(fds[stream], F_SETFL, ::fcntl(fds[stream], F_GETFL) | O_NONBLOCK);
    while (fds[stream] >= 0 && read_once(stream)) {
    }
    if (fds[stream] >= 0) end_stream(stream);
  }

  // The id leaves the table before the child is reaped and its pidfd closed, so the table never
  // holds a reaped child.
  ChildTable::instance().remove(id);
  int status = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(child.pid, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  ::close(child.pidfd);
  // code is set for a normal exit and signal for death by a signal, and the other stays null.
  // After kill_child, for example, code is null and signal is 9. Both stay null when waitpid
  // failed.
  Json code = nullptr, signal_number = nullptr;
  if (reaped == child.pid && WIFEXITED(status)) code = WEXITSTATUS(status);
  if (reaped == child.pid && WIFSIGNALED(status)) signal_number = WTERMSIG(status);
  page->send_event(kChildEvent,
                   Json{{"childId", id}, {"kind", "terminated"}, {"code", code}, {"signal", signal_number}});
}

}  // namespace

// A side program must be listed among external_binaries and have a scope entry marked as a side
// program. It runs from the host's executable folder under its base name, with no PATH search. Any
// other program needs a scope entry that is not so marked, and the entry's program is searched on
// PATH.
LaunchPlan plan_launch(const HostConfig& config, const std::string& program, bool side_program,
                       const std::optional<std::string>& exe_dir) {
  if (side_program) {
    const std::string* binary = nullptr;
    for (const std::string& name : config.external_binaries) {
      if (name == program) binary = &name;
    }
    if (binary == nullptr) throw ServiceError("side program not configured among the external binaries: " + program);
    const ShellScopeEntry* entry = config.find_scope(program);
    if (entry == nullptr) throw ServiceError("Scoped command " + program + " not found");
    if (!entry->side_program) throw ServiceError("The scoped command was called with the improper sidecar flag set");
    if (!exe_dir) throw ServiceError("Could not evaluate executable dir");
    return LaunchPlan{join_paths({*exe_dir, path_basename(*binary)}), false};
  }
  const ShellScopeEntry* entry = config.find_scope(program);
  if (entry == nullptr || entry->side_program) {
    throw ServiceError("program not allowed on the configured shell scope: " + program);
  }
  return LaunchPlan{entry->program, true};
}

// Bytes that lack a newline wait in pending_ across calls. With pending_ "ab" and chunk
// "c\r\nde\nf", the lines are "abc" and "de", and "f" waits.
std::vector<std::string> LineSplitter::feed(std::string_view chunk) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t newline = chunk.find('\n', start);
    if (newline == std::string_view::npos) {
      pending_.append(chunk.substr(start));
      return lines;
    }
    pending_.append(chunk.substr(start, newline - start));
    // Only a "\r" directly before the newline is dropped; one inside a line stays.
    if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    lines.push_back(std::move(pending_));
    // A moved-from string holds an unspecified value, so it is cleared before the next line is
    // collected.
    pending_.clear();
    start = newline + 1;
  }
}

std::optional<std::string> LineSplitter::finish() {
  // Output that ends in a newline leaves pending_ empty, so no empty last line is reported.
  if (pending_.empty()) return std::nullopt;
  std::string rest = std::move(pending_);
  pending_.clear();
  return rest;
}

void start_child(const HostConfig& config, ServiceCall call) {
  const std::string program = arg_string(call, "program");
  std::vector<std::string> args = arg_string_list(call, "args");
  const bool side_program = arg_optional_bool(call, "sideProgram", false);
  const LaunchPlan plan = plan_launch(config, program, side_program, executable_dir());

  // A plan without a PATH search keeps its path as given, and only exec checks it.
  const std::optional<std::string> executable =
      plan.search_path ? find_on_path(plan.executable) : std::optional<std::string>(plan.executable);
  // A name found in no PATH folder is refused with the text of ENOENT before any fork.
  if (!executable) throw ServiceError("cannot start " + plan.executable + ": " + std::strerror(ENOENT));
  // A program found on PATH sees its bare name as argv[0]; a program given by path sees that path.
  const std::string argv0 = plan.search_path ? plan.executable : *executable;
  Spawned child = Spawner::instance().spawn(*executable, argv0, std::move(args));
  if (child.error != 0) throw ServiceError("cannot start " + *executable + ": " + std::strerror(child.error));

  // The table keeps the pid and pidfd for kill_child; the Spawned copy passed on below keeps the
  // read ends for follow_child.
  const std::uint32_t id = ChildTable::instance().add(child.pid, child.pidfd);
  // The reply goes out before any event of the child.
  call.reply.resolve(Json{{"childId", id}});
  // child is copied into the thread, which from here on owns its descriptors and closes them.
  std::thread(follow_child, id, child, call.page).detach();
}

void kill_child(std::int64_t id) {
  // Ids outside 1 to UINT32_MAX are refused without consulting the table.
  if (id <= 0 || id > UINT32_MAX || !ChildTable::instance().signal(static_cast<std::uint32_t>(id), SIGKILL)) {
    throw ServiceError("no child process with id " + std::to_string(id));
  }
}

}  // namespace vorlane
