// Base64 with the standard alphabet and padding (RFC 4648, section 4).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlane {

std::string base64_encode(std::string_view bytes);

// The bytes of a whole Base64 text (libsodium's reader, which must have been
// started); nothing when the text is not Base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace vorlane
