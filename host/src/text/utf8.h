// UTF-8 checks and lossy decoding (each maximal invalid subpart becomes U+FFFD).
#pragma once

#include <string>
#include <string_view>

namespace vorlane {

bool is_valid_utf8(std::string_view bytes);

// Appends one code point (a surrogate too) in UTF-8's form.
void append_utf8(std::string& out, char32_t code_point);
std::string utf8_lossy(std::string_view bytes);

// Removes Unicode White_Space from both ends of a UTF-8 text.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace vorlane
