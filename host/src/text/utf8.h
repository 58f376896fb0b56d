// UTF-8 checks and lossy decoding (each maximal invalid subpart becomes U+FFFD).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlane {

// One UTF-8 sequence read at `at` (inside `bytes`): its code point and length
// when it is valid; otherwise `valid` is false and `length` is that of the
// maximal invalid subpart there (at least 1), which the callers skip or
// replace with U+FFFD.
struct Utf8Sequence {
  char32_t code_point;
  std::size_t length;
  bool valid;
};

inline Utf8Sequence read_utf8(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char b0 = byte(at);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need;
  char32_t code_point;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    code_point = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    code_point = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    code_point = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0, 1, false};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (at + k >= bytes.size()) return {0, k, false};
    const unsigned char b = byte(at + k);
    if (b < lo || b > hi) return {0, k, false};
    code_point = (code_point << 6) | (b & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  return {code_point, need + 1, true};
}

bool is_valid_utf8(std::string_view bytes);

// Appends one code point (a surrogate too) in UTF-8's form.
void append_utf8(std::string& out, char32_t code_point);
std::string utf8_lossy(std::string_view bytes);

// Removes Unicode White_Space from both ends of a UTF-8 text.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace vorlane
