// Backslash escaping of UTF-8 texts, for JSON strings and script literals.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vorlane {

// Which bytes are escaped and how: the control bytes below 0x20 and up to
// three more. `letters` gives for each byte 0 to keep it, 'u' to write \u00XX
// (lower-case hex digits), or the letter written after a backslash.
struct EscapeRule {
  std::array<char, 3> specials;
  std::array<char, 256> letters;
};

// At least the size of `text` escaped.
std::size_t escaped_size_bound(std::string_view text, const EscapeRule& rule);

// Writes `text` escaped at `out`, which has room for escaped_size_bound()
// bytes and 16 more; returns the end of what it wrote.
char* write_escaped(char* out, std::string_view text, const EscapeRule& rule);

}  // namespace vorlane
