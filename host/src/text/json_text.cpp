#include "text/json_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "text/escape.h"
#include "text/utf8.h"

namespace vorlane {
namespace {

// Room left for what a reply puts around a value in place (see take()).
constexpr std::size_t kSpare = 4096;

// dump()'s escapes: the quotation mark, the backslash, the control bytes
// (\b \t \n \f \r by letter, the others as \u00XX).
constexpr EscapeRule make_json_rule() {
  EscapeRule rule{{'"', '\\', '\\'}, {}};
  for (int c = 0; c < 0x20; ++c) rule.letters[c] = 'u';
  rule.letters['\b'] = 'b';
  rule.letters['\t'] = 't';
  rule.letters['\n'] = 'n';
  rule.letters['\f'] = 'f';
  rule.letters['\r'] = 'r';
  rule.letters['"'] = '"';
  rule.letters['\\'] = '\\';
  return rule;
}
constexpr EscapeRule kJsonRule = make_json_rule();

// Whether any of the eight bytes is one that dump() escapes.
bool has_escaped_byte(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
  const auto has_zero = [&](std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
  const bool control = ((word - ones * 0x20) & ~word & highs) != 0;  // a byte below 0x20
  return control || has_zero(word ^ (ones * '"')) || has_zero(word ^ (ones * '\\'));
}

struct ByteText {
  char text[4];  // digits and a comma
  unsigned char size;
};

constexpr std::array<ByteText, 256> make_byte_texts() {
  std::array<ByteText, 256> table{};
  for (int b = 0; b < 256; ++b) {
    ByteText& t = table[b];
    int n = 0;
    if (b >= 100) t.text[n++] = static_cast<char>('0' + b / 100);
    if (b >= 10) t.text[n++] = static_cast<char>('0' + b / 10 % 10);
    t.text[n++] = static_cast<char>('0' + b % 10);
    t.text[n++] = ',';
    t.size = static_cast<unsigned char>(n);
  }
  return table;
}
constexpr std::array<ByteText, 256> kByteTexts = make_byte_texts();

}  // namespace

JsonWriter::JsonWriter(std::size_t expected_size) { buffer_.resize(expected_size + kSlack + kSpare); }

JsonWriter::JsonWriter(std::string&& start) : buffer_(std::move(start)), used_(buffer_.size()) {}

void JsonWriter::reuse(std::string&& buffer) {
  buffer_ = std::move(buffer);
  used_ = 0;
  buffer_.resize(buffer_.capacity());
}

void JsonWriter::grow(std::size_t n) { buffer_.resize(std::max(used_ + n + kSlack, buffer_.size() * 2)); }

std::string JsonWriter::take() {
  buffer_.resize(used_);
  used_ = 0;
  return std::move(buffer_);
}

void JsonWriter::string(std::string_view text) {
  if (is_valid_utf8(text)) {
    valid_string(text);
    return;
  }
  raw(nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void JsonWriter::valid_string(std::string_view text) {
  if (text.size() < 32) {
    // Short texts, the most of them: eight bytes at a time while none is
    // escaped, then byte by byte.
    char* p = room(text.size() * 6 + 2);
    *p++ = '"';
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if (has_escaped_byte(word)) break;
      std::memcpy(p, &word, 8);
      p += 8;
    }
    for (const char ch : text.substr(i)) {
      const auto c = static_cast<unsigned char>(ch);
      if (kJsonRule.letters[c] == 0) [[likely]] {
        *p++ = ch;
        continue;
      }
      p = write_escaped(p, std::string_view(&ch, 1), kJsonRule);
    }
    *p++ = '"';
    used_ = static_cast<std::size_t>(p - buffer_.data());
    return;
  }
  char* p = room(escaped_size_bound(text, kJsonRule) + 2);
  *p++ = '"';
  p = write_escaped(p, text, kJsonRule);
  *p++ = '"';
  used_ = static_cast<std::size_t>(p - buffer_.data());
}

void JsonWriter::integer(long long value) {
  char* p = room(24);
  used_ += static_cast<std::size_t>(std::to_chars(p, p + 24, value).ptr - p);
}

void JsonWriter::unsigned_integer(unsigned long long value) {
  char* p = room(24);
  used_ += static_cast<std::size_t>(std::to_chars(p, p + 24, value).ptr - p);
}

namespace {

// The digits of a double whose exact value has at most 15 significant
// digits (1234.25, 3.0): they are then the shortest that read back as it,
// the only ones of that length, and so what dump() writes too. Nothing for
// any other value, zero included.
bool exact_short_digits(double value, std::uint64_t& digits, int& exponent) {
  const double magnitude = std::fabs(value);
  if (!(magnitude > 0 && magnitude < 1e15)) return false;
  // magnitude = m * 2^e exactly; subnormal values have far more digits.
  const auto bits = std::bit_cast<std::uint64_t>(magnitude);
  const int biased = static_cast<int>(bits >> 52);
  if (biased == 0) return false;
  std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  int e = biased - 1075;
  const int zeros = std::countr_zero(m);
  m >>= zeros;
  e += zeros;
  constexpr std::uint64_t kLimit = 1'000'000'000'000'000;  // 10^15
  exponent = 0;
  if (e >= 0) {
    m <<= e;  // below 10^15, so exact
  } else {
    // m / 2^j = m * 5^j / 10^j
    for (int j = -e; j > 0; --j) {
      if (m >= kLimit / 5) return false;
      m *= 5;
    }
    exponent = e;
  }
  while (m % 10 == 0) {
    m /= 10;
    ++exponent;
  }
  digits = m;
  return true;
}

}  // namespace

void JsonWriter::number(double value) {
  char* p = room(64);
  char* const start = p;
  std::uint64_t digits = 0;
  int exponent = 0;
  if (exact_short_digits(value, digits, exponent)) {
    if (std::signbit(value)) *p++ = '-';
    const char* end = std::to_chars(p, p + 24, digits).ptr;
    // Laid out as dump() lays out its digits.
    p = nlohmann::detail::dtoa_impl::format_buffer(p, static_cast<int>(end - p), exponent, -4,
                                                   std::numeric_limits<double>::digits10);
  } else {
    p = nlohmann::detail::to_chars(p, p + 64, value);
  }
  used_ += static_cast<std::size_t>(p - start);
}

void JsonWriter::byte_array(std::string_view bytes) {
  char* p = room(bytes.size() * 4 + 2);
  char* const start = p;
  *p++ = '[';
  p = write_byte_items(p, bytes);
  if (!bytes.empty()) --p;  // the last comma
  *p++ = ']';
  used_ += static_cast<std::size_t>(p - start);
}

std::size_t byte_items_size(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  // Two for each byte (a digit and the comma), one more from 10, one more
  // from 100.
  std::size_t size = 2 * bytes.size();
#ifdef __SSE2__
  const __m128i ten = _mm_set1_epi8(10), hundred = _mm_set1_epi8(100);
  while (end - p >= 16) {
    // A match is -1 in its lane, so subtracting it counts one; a lane
    // holds at most 2 * 127 before it is summed.
    __m128i count = _mm_setzero_si128();
    for (int n = 0; n < 127 && end - p >= 16; ++n, p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      count = _mm_sub_epi8(count, _mm_cmpeq_epi8(_mm_max_epu8(v, ten), v));
      count = _mm_sub_epi8(count, _mm_cmpeq_epi8(_mm_max_epu8(v, hundred), v));
    }
    const __m128i halves = _mm_sad_epu8(count, _mm_setzero_si128());
    size += static_cast<std::size_t>(_mm_cvtsi128_si32(halves)) +
            static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
  }
#endif
  for (; p < end; ++p) size += (*p >= 10) + (*p >= 100);
  return size;
}

char* write_byte_items(char* out, std::string_view bytes) {
  if (bytes.empty()) return out;
  // Four bytes stored for each, of which the next one's overwrites what is
  // not its own; the last one is stored exactly.
  for (const char c : bytes.substr(0, bytes.size() - 1)) {
    const ByteText& t = kByteTexts[static_cast<unsigned char>(c)];
    std::memcpy(out, t.text, 4);
    out += t.size;
  }
  const ByteText& last = kByteTexts[static_cast<unsigned char>(bytes.back())];
  std::memcpy(out, last.text, last.size);
  return out + last.size;
}

void append_json_string(std::string& out, std::string_view text) {
  JsonWriter writer(std::move(out));
  writer.string(text);
  out = writer.take();
}

JsonText json_string_text(std::string text, std::string_view before) {
  const std::size_t size = text.size();
  if (size < 32 || !is_valid_utf8(text)) {
    JsonWriter out(before.size() + size + 2);
    out.raw(before);
    out.string(text);
    return JsonText{out.take()};
  }
  // The text moves up by `before`, what the escapes can add, the opening
  // quotation mark and the 16 bytes that a store of write_escaped() writes
  // ahead, with a margin; written from the start, the escaped text then
  // never reaches what is still to be read.
  const std::size_t gap = before.size() + escaped_size_bound(text, kJsonRule) - size + 48;
  text.resize(size + gap + kSpare);
  char* const start = text.data();
  std::memmove(start + gap, start, size);
  if (!before.empty()) std::memcpy(start, before.data(), before.size());
  start[before.size()] = '"';
  char* end = write_escaped(start + before.size() + 1, std::string_view(start + gap, size), kJsonRule);
  *end++ = '"';
  text.resize(static_cast<std::size_t>(end - start));
  return JsonText{std::move(text)};
}

}  // namespace vorlane
