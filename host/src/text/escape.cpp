#include "text/escape.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vorlane {
namespace {

// Writes the escape of one byte that has one.
inline char* put_escape(char* out, unsigned char c, const EscapeRule& rule) {
  const char letter = rule.letters[c];
  out[0] = '\\';
  if (letter == 'u') [[unlikely]] {
    static constexpr char hex[] = "0123456789abcdef";
    out[1] = 'u';
    out[2] = '0';
    out[3] = '0';
    out[4] = hex[c >> 4];
    out[5] = hex[c & 15];
    return out + 6;
  }
  out[1] = letter;
  return out + 2;
}

// Returns the position just after whatever was written.
inline char* put(char* out, unsigned char c, const EscapeRule& rule) {
  if (rule.letters[c] != 0) return put_escape(out, c, rule);
  *out = static_cast<char>(c);
  return out + 1;
}

#ifdef __SSE2__
inline __m128i load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Finds the escaped bytes of 16 at once.
class Matcher {
 public:
  // Broadcasts each special byte and 0x1F to all 16 lanes once, so each block needs only compares.
  explicit Matcher(const EscapeRule& rule)
      : a_(_mm_set1_epi8(rule.specials[0])),
        b_(_mm_set1_epi8(rule.specials[1])),
        c_(_mm_set1_epi8(rule.specials[2])),
        last_control_(_mm_set1_epi8(0x1F)) {}

  // The unsigned minimum equals v exactly when v <= 0x1F, which gives 0xFF in control lanes.
  __m128i controls(__m128i v) const { return _mm_cmpeq_epi8(_mm_min_epu8(v, last_control_), v); }
  __m128i specials(__m128i v, __m128i controls) const {
    return _mm_or_si128(_mm_or_si128(controls, _mm_cmpeq_epi8(v, a_)),
                        _mm_or_si128(_mm_cmpeq_epi8(v, b_), _mm_cmpeq_epi8(v, c_)));
  }
  // Bit i is set when byte i of the block must be escaped.
  unsigned mask(__m128i v) const { return static_cast<unsigned>(_mm_movemask_epi8(specials(v, controls(v)))); }

 private:
  __m128i a_, b_, c_, last_control_;
};

std::size_t lane_sum(__m128i lanes) {
  // Summing absolute differences against zero adds up each 8-byte half into its own 64-bit lane,
  // and adding the two low words gives the total over all 16 lanes.
  const __m128i halves = _mm_sad_epu8(lanes, _mm_setzero_si128());
  return static_cast<std::size_t>(_mm_cvtsi128_si32(halves)) +
         static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
}
#endif

}  // namespace

// In the vector loop each control byte counts as six bytes and each special as two, so a control
// whose letter is not 'u' is counted four more than write_escaped writes; the byte-by-byte tail is
// exact.
std::size_t escaped_size_bound(std::string_view text, const EscapeRule& rule) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  std::size_t size = text.size();
#ifdef __SSE2__
  const Matcher matcher(rule);
  // Counts in the vector lanes: a match is -1, so subtracting it adds one.
  // A lane holds at most 255 before it is summed.
  while (end - p >= 16) {
    __m128i specials = _mm_setzero_si128(), controls = _mm_setzero_si128();
    // Stopping at n < 255 keeps the 8-bit lane counters from wrapping before lane_sum empties
    // them.
    for (int n = 0; n < 255 && end - p >= 16; ++n, p += 16) {
      const __m128i v = load(p);
      const __m128i control = matcher.controls(v);
      specials = _mm_sub_epi8(specials, matcher.specials(v, control));
      controls = _mm_sub_epi8(controls, control);
    }
    size += lane_sum(specials) + 4 * lane_sum(controls);
  }
#endif
  for (; p < end; ++p) {
    const char letter = rule.letters[*p];
    size += letter == 'u' ? 5 : letter != 0 ? 1 : 0;
  }
  return size;
}

char* write_escaped(char* out, std::string_view text, const EscapeRule& rule) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
#ifdef __SSE2__
  const Matcher matcher(rule);
  // Each store copies 16 bytes, of which those before the next escaped one
  // count; the loads stay within the text as long as 32 bytes are left.
  for (; end - p >= 32; p += 16) {
    const __m128i v = load(p);
    unsigned mask = matcher.mask(v);
    if (mask == 0) {
      store(out, v);
      out += 16;
      continue;
    }
    unsigned from = 0;
    do {
      // Bits are taken lowest first, so escapes come out in text order; mask &= mask - 1 clears
      // the bit just handled.
      const unsigned at = static_cast<unsigned>(__builtin_ctz(mask));
      // The store may run past the escape's slot, but what follows overwrites that part. It stays
      // within the final output, since at least 16 input bytes remain from p+from and each yields
      // at least one output byte.
      store(out, load(p + from));
      out += at - from;
      out = put_escape(out, p[at], rule);
      from = at + 1;
      mask &= mask - 1;
    } while (mask != 0);
    store(out, load(p + from));
    out += 16 - from;
  }
#endif
  // This loop handles the last bytes, fewer than 32, or the whole text without SSE2.
  for (; p < end; ++p) out = put(out, *p, rule);
  return out;
}

}  // namespace vorlane
