// Unicode letter case.
#pragma once

#include <string>
#include <string_view>

namespace vorlane {

// Unicode default full upper-casing of a UTF-8 text (invalid bytes are
// replaced first).
std::string unicode_upper(std::string_view text);

}  // namespace vorlane
