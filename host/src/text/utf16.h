// UTF-16 decoding.
#pragma once

#include <string>
#include <string_view>

namespace vorlane {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD, and an odd last
// byte too, or nothing.
enum class OddByte { Replaced, Ignored };
std::string decode_utf16(std::string_view bytes, bool big_endian, OddByte odd_byte);

}  // namespace vorlane
