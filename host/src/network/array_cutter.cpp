/*
 * Scans a growing JSON text in 64-byte blocks, turning each block into bit masks of quotes,
 * backslashes, brackets and commas with the widest vector form the processor has. Per block it
 * drops escaped quotes, masks out string contents, then walks the brackets in text order on a
 * stack of open containers, handing the commas between brackets to commas_between. The first array
 * at an allowed depth with a comma at least run_bytes past its opening bracket is chosen; its
 * later qualifying commas become cuts until its closing bracket, or a mismatched bracket or excess
 * depth, stops all reading.
 */
#include "network/array_cutter.h"

#include <cstring>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace vorlane {
namespace {

constexpr std::size_t kBlock = 64;
// Deeper than any text that reads: such a text is left alone.
constexpr std::size_t kDeepest = 1024;

// The bytes of one block that matter, one bit each.
struct Bits {
  // Bit i of each mask stands for byte i of the block.
  std::uint64_t quote = 0, backslash = 0, brackets = 0, comma = 0;
};

#if defined(__x86_64__) && defined(__GNUC__)
// movemask yields 32 bits, one per byte; k, 0 or 32, puts them in the lower or upper half of the
// block's mask.
__attribute__((target("avx2"))) std::uint64_t half_mask(__m256i m, std::size_t k) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(m))) << k;
}

// Two 32-byte halves on processors that have AVX2.
__attribute__((target("avx2"))) Bits bits_of_avx2(const char* p) {
  Bits bits;
  const __m256i quote = _mm256_set1_epi8('"'), backslash = _mm256_set1_epi8('\\'), comma = _mm256_set1_epi8(',');
  const __m256i square = _mm256_set1_epi8('['), close_square = _mm256_set1_epi8(']');
  const __m256i curly = _mm256_set1_epi8('{'), close_curly = _mm256_set1_epi8('}');
  for (std::size_t k = 0; k < kBlock; k += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
    bits.quote |= half_mask(_mm256_cmpeq_epi8(v, quote), k);
    bits.backslash |= half_mask(_mm256_cmpeq_epi8(v, backslash), k);
    bits.comma |= half_mask(_mm256_cmpeq_epi8(v, comma), k);
    bits.brackets |=
        half_mask(_mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, square), _mm256_cmpeq_epi8(v, close_square)),
                                  _mm256_or_si256(_mm256_cmpeq_epi8(v, curly), _mm256_cmpeq_epi8(v, close_curly))),
                  k);
  }
  return bits;
}
#endif

// Four 16-byte loads each place their 16 mask bits at offset k; without SSE2 a byte loop builds
// the same masks.
Bits bits_of_sse2(const char* p) {
  Bits bits;
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), comma = _mm_set1_epi8(',');
  const __m128i square = _mm_set1_epi8('['), close_square = _mm_set1_epi8(']');
  const __m128i curly = _mm_set1_epi8('{'), close_curly = _mm_set1_epi8('}');
  for (std::size_t k = 0; k < kBlock; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    const auto mask = [&](__m128i m) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(m))) << k;
    };
    bits.quote |= mask(_mm_cmpeq_epi8(v, quote));
    bits.backslash |= mask(_mm_cmpeq_epi8(v, backslash));
    bits.comma |= mask(_mm_cmpeq_epi8(v, comma));
    bits.brackets |= mask(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, square), _mm_cmpeq_epi8(v, close_square)),
                                       _mm_or_si128(_mm_cmpeq_epi8(v, curly), _mm_cmpeq_epi8(v, close_curly))));
  }
#else
  for (std::size_t i = 0; i < kBlock; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    switch (p[i]) {
      case '"': bits.quote |= bit; break;
      case '\\': bits.backslash |= bit; break;
      case ',': bits.comma |= bit; break;
      case '[':
      case ']':
      case '{':
      case '}': bits.brackets |= bit; break;
      default: break;
    }
  }
#endif
  return bits;
}

using BitsOf = Bits (*)(const char*);

// The widest form this processor has, chosen once.
BitsOf choose_bits_of() {
#if defined(__x86_64__) && defined(__GNUC__)
  if (__builtin_cpu_supports("avx2")) return bits_of_avx2;
#endif
  return bits_of_sse2;
}

// Set once during static initialization, so each block calls through this pointer without testing
// the processor again.
const BitsOf bits_of = choose_bits_of();

// Each bit set where an odd number of quotes stand at or before it.
std::uint64_t prefix_xor(std::uint64_t x) {
  // Example: quotes at bits 2 and 5 give bits 2 to 4 set, the opening quote and the string's
  // contents, while the closing quote at bit 5 is clear.
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// below(3) is 0b111; below(64) is every bit, since shifting a 64-bit value by 64 is undefined.
std::uint64_t below(std::size_t bit) { return bit >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bit) - 1; }

}  // namespace

ArrayCutter::ArrayCutter(std::size_t run_bytes, int lowest_level, int highest_level)
    : run_bytes_(run_bytes), lowest_level_(lowest_level), highest_level_(highest_level) {}

void ArrayCutter::feed(std::string_view text) {
  // Only whole blocks are read here; a tail under 64 bytes waits for a later feed or for finish.
  while (!done() && text.size() - read_ >= kBlock) {
    block(text.data() + read_, read_, kBlock);
    read_ += kBlock;
  }
}

void ArrayCutter::finish(std::string_view text) {
  feed(text);
  if (done() || read_ >= text.size()) return;
  char last[kBlock];
  // Spaces set no bit, so the padding can open neither a string nor a container, and the 64-byte
  // read of bits_of stays inside this buffer.
  std::memset(last, ' ', kBlock);
  const std::size_t valid = text.size() - read_;
  std::memcpy(last, text.data() + read_, valid);
  block(last, read_, valid);
  read_ = text.size();
}

void ArrayCutter::block(const char* bytes, std::size_t base, std::size_t valid) {
  Bits bits = bits_of(bytes);
  if (bits.backslash != 0 || escape_) {
    // Each backslash escapes the next byte, which then escapes nothing
    // itself. A backslash stands only within a string in a text that reads.
    std::uint64_t escaped = 0, backslashes = bits.backslash;
    // A backslash that ended the previous block escapes byte 0; if byte 0 is itself a backslash,
    // it is used up and does not escape byte 1.
    if (escape_) {
      escaped = 1;
      backslashes &= ~std::uint64_t{1};
      escape_ = false;
    }
    while (backslashes != 0) {
      const int at = __builtin_ctzll(backslashes);
      // A backslash in the last byte escapes the first byte of the next block, carried in escape_.
      if (at == 63) {
        escape_ = true;
        break;
      }
      escaped |= std::uint64_t{1} << (at + 1);
      // Clears this backslash and the byte it escapes: for two backslashes and then a quote, the
      // second backslash is the escaped one and the quote stays a real quote.
      backslashes &= ~(std::uint64_t{3} << at);
    }
    bits.quote &= ~escaped;
  }
  std::uint64_t inside = prefix_xor(bits.quote);
  // A string still open from the previous block flips the parity: the bytes before the first quote
  // are string contents.
  if (in_string_) inside = ~inside;
  // Bit 63 tells whether the block ends inside a string.
  in_string_ = (inside >> 63) != 0;
  // Brackets and commas count only outside strings and, in a padded last block, only among the
  // valid bytes.
  const std::uint64_t kept = ~inside & below(valid);
  std::uint64_t brackets = bits.brackets & kept;
  std::uint64_t commas = bits.comma & kept;
  for (;;) {
    // Commas before the next bracket belong to the current innermost container, so they are
    // handled before the stack changes.
    const std::size_t next = brackets != 0 ? static_cast<std::size_t>(__builtin_ctzll(brackets)) : kBlock;
    const std::uint64_t between = commas & below(next);
    if (between != 0) {
      commas &= ~between;
      commas_between(between, base);
    }
    if (next == kBlock) return;
    brackets &= brackets - 1;
    const std::size_t at = base + next;
    const char c = bytes[next];
    if (c == '[' || c == '{') {
      // Past kDeepest open containers, reading stops for good as lost.
      if (stack_.size() == kDeepest) {
        lost_ = true;
        return;
      }
      // arrays_before counts the arrays opened earlier in the text, not this one.
      stack_.push_back({c == '[', at, arrays_});
      if (c == '[') ++arrays_;
      continue;
    }
    // A closing bracket with nothing open, or of the other kind than the innermost open container,
    // means the text does not read.
    if (stack_.empty() || stack_.back().array != (c == ']')) {
      lost_ = true;
      return;
    }
    // Checked before the pop, since chosen_on_top compares against the stack's top.
    const bool chosen_ends = chosen_on_top();
    stack_.pop_back();
    if (chosen_ends) {
      closed_ = true;
      parting_.close = at;
      return;
    }
  }
}

void ArrayCutter::commas_between(std::uint64_t commas, std::size_t base) {
  // Commas directly inside an object separate members, not items, and never cut.
  if (stack_.empty() || !stack_.back().array) return;
  const Open& top = stack_.back();
  const int level = static_cast<int>(stack_.size());
  if (chosen()) {
    if (!chosen_on_top()) return;
  } else {
    if (level < lowest_level_ || level > highest_level_) return;
    // No array is chosen yet: this one is a candidate, and its first cut must lie at least
    // run_bytes past its opening bracket.
    next_cut_ = top.at + run_bytes_;
  }
  for (; commas != 0; commas &= commas - 1) {
    const std::size_t at = base + static_cast<std::size_t>(__builtin_ctzll(commas));
    // Example: run_bytes 100 and an array opened at 10 give next_cut_ 110; commas at 50, 120, 150
    // and 230 yield cuts at 120 and 230, the threshold moving to 220, then 330.
    if (at < next_cut_) continue;
    // The first cut fixes this array as the chosen one.
    if (!chosen()) {
      parting_.level = level;
      parting_.open = top.at;
      parting_.arrays_before = top.arrays_before;
    }
    parting_.cuts.push_back(at);
    next_cut_ = at + run_bytes_;
  }
}

}  // namespace vorlane
