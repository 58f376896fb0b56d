// Checks the development-server address of the built-in configuration.
#pragma once

#include <string>

namespace vorlane {

// Throws std::invalid_argument when the text is not an absolute http(s) URL.
void check_server_address(const std::string& url);

}  // namespace vorlane
