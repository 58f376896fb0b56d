/*
 * Encodes code points as UTF-8 and checks UTF-8 with simdjson. Repairs UTF-8 by replacing each
 * maximal invalid subpart that read_utf8 reports with U+FFFD. Trims Unicode White_Space from both
 * ends of a text by matching the encoded bytes of each space character directly.
 */
#include "text/utf8.h"

#include <simdjson.h>

namespace vorlane {

void append_utf8(std::string& out, char32_t cp) {
  // The length goes by range: below 0x80 one byte, below 0x800 two, below 0x10000 three
  // (surrogates included), and four above that.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  // The same verdict as reading each sequence with read_utf8, a block at a time.
  return simdjson::validate_utf8(bytes.data(), bytes.size());
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t run = 0;  // start of the valid bytes not yet copied
  for (std::size_t i = 0; i < bytes.size();) {
    // ASCII bytes are only passed over here; they are copied later with the rest of their valid
    // run.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Sequence sequence = read_utf8(bytes, i);
    if (!sequence.valid) {
      out.append(bytes.substr(run, i - run));
      out += "\xEF\xBF\xBD";
      // Skips the whole maximal invalid subpart, so E2 82 followed by 'A' gives one U+FFFD and
      // then the A.
      i += sequence.length;
      run = i;
    } else {
      i += sequence.length;
    }
  }
  out.append(bytes.substr(run));
  return out;
}

namespace {

// Length of the White_Space character at the start of `s`, or 0.
std::size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  // Bytes past the end read as 0, which no multi-byte pattern below matches, so a cut-off sequence
  // counts as no space.
  const auto b = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; };
  if ((b(0) >= 0x09 && b(0) <= 0x0D) || b(0) == 0x20) return 1;
  if (b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (b(0) == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (b(0) == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
    return 3;                                                  // U+2000..200A, 2028, 2029, 202F
  if (b(0) == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

std::size_t trailing_space(std::string_view s) {
  // Tries the last one, two and three bytes as one whole space character; a text ending in E3 80
  // 80 (U+3000) matches at three.
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n)
    if (leading_space(s.substr(s.size() - n)) == n) return n;
  return 0;
}

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) {
  while (std::size_t n = leading_space(text)) text.remove_prefix(n);
  while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

}  // namespace vorlane
