// The child-program family: starting the programs of the shell scope with
// their output as page events, ending them, and opening paths and links
// with the desktop's default handler.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/host_config.h"
#include "shell/services.h"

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

// Whether shell_open may open the text: the open pattern must match in it.
bool open_allowed(const HostConfig& config, const std::string& target);

ServiceFamily shell_family(const HostConfig& config);

}  // namespace vorlane
