// Opening paths and links with the desktop's default handler (shell_open).
#pragma once

#include <string>

#include "main/host_config.h"

namespace vorlane {

// Whether shell_open may open the text: the open pattern must match in it.
bool open_allowed(const HostConfig& config, const std::string& target);

// Throws ServiceError when the pattern refuses the text or no handler takes it.
void open_with_default_handler(const HostConfig& config, const std::string& target);

}  // namespace vorlane
