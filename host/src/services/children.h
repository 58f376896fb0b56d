// Child programs for the page: starting the programs of the shell scope with
// their output as page events, and ending them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "call/service_registry.h"
#include "main/host_config.h"

namespace vorlane {

inline constexpr const char* kChildEvent = "shell-child";

// What shell_execute starts once the scope allows it.
struct LaunchPlan {
  std::string executable;  // a path, or a bare name found on PATH
  bool search_path = false;
};

// The scope check of shell_execute; throws ServiceError with the refusal
// text. `exe_dir` is the folder of the host's executable, if known.
LaunchPlan plan_launch(const HostConfig& config, const std::string& program, bool side_program,
                       const std::optional<std::string>& exe_dir);

// Cuts a byte stream into lines at "\n"; a "\r" before it is dropped too.
class LineSplitter {
 public:
  // The lines completed by this chunk.
  std::vector<std::string> feed(std::string_view chunk);
  // The unterminated rest at the end of the stream, if any.
  std::optional<std::string> finish();

 private:
  std::string pending_;
};

// shell_execute: starts the program and replies with its id, then sends its
// output lines and its termination as events; throws ServiceError before
// replying when it cannot start.
void start_child(const HostConfig& config, ServiceCall call);

// shell_kill_child: SIGKILL to a child still held; throws ServiceError for an
// id that holds none.
void kill_child(std::int64_t id);

}  // namespace vorlane
