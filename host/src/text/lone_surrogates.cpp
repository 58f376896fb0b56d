#include "text/lone_surrogates.h"

#include <algorithm>

#include "text/ascii.h"
#include "text/utf8.h"

namespace vorlane {
namespace {

constexpr std::size_t kEscapeSize = 6;   // \uXXXX
constexpr std::size_t kStandInSize = 4;  // a supplementary code point in UTF-8
constexpr char32_t kFirstSupplementary = 0x10000;
constexpr char32_t kSupplementaryCount = 0x100000;
// The stand-ins are looked for from the first private-use plane on.
constexpr char32_t kFirstStandIn = 0xF0000;

// The unit of the escape \uXXXX at `at`, when there is one.
std::optional<char16_t> escape_unit(std::string_view text, std::size_t at) {
  if (at + kEscapeSize > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + kEscapeSize; ++i) {
    const int digit = hex_digit_value(text[i]);
    if (digit < 0) return std::nullopt;
    unit = unit * 16 + static_cast<unsigned>(digit);
  }
  return static_cast<char16_t>(unit);
}

bool is_high(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::optional<LoneSurrogates> LoneSurrogates::find(std::string_view text) {
  LoneSurrogates found;
  // Supplementary code points that the text holds as escape pairs.
  std::vector<char32_t> paired;
  for (std::size_t i = text.find('\\'); i != std::string_view::npos && i + 1 < text.size(); i = text.find('\\', i)) {
    const std::optional<char16_t> unit = escape_unit(text, i);
    if (!unit) {
      i += 2;  // some other escape, or no escape at all: the readers judge it
      continue;
    }
    if (is_high(*unit)) {
      const std::optional<char16_t> next = escape_unit(text, i + kEscapeSize);
      if (next && is_low(*next)) {
        paired.push_back(kFirstSupplementary + ((char32_t{*unit} - 0xD800) << 10) + (char32_t{*next} - 0xDC00));
        i += 2 * kEscapeSize;
        continue;
      }
    }
    if (is_high(*unit) || is_low(*unit)) found.escapes_.push_back({i, *unit, 0});
    i += kEscapeSize;
  }
  if (found.escapes_.empty()) return std::nullopt;

  // Every supplementary code point that the text holds, as UTF-8 or as a
  // pair, is no stand-in.
  std::vector<bool> used(kSupplementaryCount);
  for (const char32_t code_point : paired) used[code_point - kFirstSupplementary] = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) < 0xF0) continue;
    const Utf8Sequence sequence = read_utf8(text, i);
    if (sequence.valid) {
      used[sequence.code_point - kFirstSupplementary] = true;
      i += sequence.length - 1;
    }
  }
  // One stand-in for each unit, the same wherever it occurs.
  std::vector<char32_t> stand_in(0x800);
  char32_t next = kFirstStandIn - kFirstSupplementary;
  std::size_t left = kSupplementaryCount;
  for (Escape& escape : found.escapes_) {
    char32_t& chosen = stand_in[escape.unit - 0xD800];
    if (chosen == 0) {
      while (left > 0 && used[next]) {
        next = (next + 1) % kSupplementaryCount;
        --left;
      }
      if (left == 0) return std::nullopt;
      used[next] = true;
      chosen = kFirstSupplementary + next;
      found.units_.emplace_back(chosen, escape.unit);
    }
    escape.stand_in = chosen;
  }
  std::sort(found.units_.begin(), found.units_.end());
  return found;
}

std::string LoneSurrogates::replaced(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (const Escape& escape : escapes_) {
    out.append(text, from, escape.at - from);
    append_utf8(out, escape.stand_in);
    from = escape.at + kEscapeSize;
  }
  out.append(text, from);
  return out;
}

void LoneSurrogates::restore(std::string& text) const {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) < 0xF0) continue;
    const Utf8Sequence sequence = read_utf8(text, i);
    if (!sequence.valid) continue;
    const auto it = std::lower_bound(units_.begin(), units_.end(), std::pair(sequence.code_point, char16_t{0}));
    if (it == units_.end() || it->first != sequence.code_point) {
      i += sequence.length - 1;
      continue;
    }
    if (out.empty()) out.reserve(text.size() + text.size() / 8);
    out.append(text, from, i - from);
    const unsigned unit = it->second;
    out += "\\u";
    out += hex[unit >> 12];
    out += hex[(unit >> 8) & 15];
    out += hex[(unit >> 4) & 15];
    out += hex[unit & 15];
    i += kStandInSize - 1;
    from = i + 1;
  }
  if (from == 0) return;
  out.append(text, from);
  text = std::move(out);
}

std::size_t LoneSurrogates::original_position(std::size_t at) const {
  std::size_t shift = 0;  // what the stand-ins before `at` took away
  for (const Escape& escape : escapes_) {
    const std::size_t start = escape.at - shift;  // in the replaced text
    if (at < start) break;
    if (at < start + kStandInSize) return escape.at + (at - start);
    shift += kEscapeSize - kStandInSize;
  }
  return at + shift;
}

}  // namespace vorlane
