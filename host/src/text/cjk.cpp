/*
 * Decodes gb18030 or GBK, Big5, EUC-JP, ISO-2022-JP, Shift_JIS and EUC-KR bytes into UTF-8, after
 * the Standard's decoders, writing U+FFFD for each error. Each index is built lazily, once: every
 * pointer's byte sequence goes through an ICU converter, then the listed corrections overwrite the
 * result. The four double-byte encodings share one loop, driven by one lambda for a lone byte and
 * one for a lead and trail pair. gb18030 and ISO-2022-JP have state machines of their own.
 * decode_cjk chooses by exact name.
 */
#include "text/cjk.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "text/utf8.h"

namespace vorlane {
namespace {

// An index of the Standard: pointer to code point, 0 where it has none.
using Index = std::vector<char32_t>;

// Pointers whose code point in the Standard's index is not ICU's (read off a
// decoder that follows the Standard): from `first` to `last`, all get
// `code_point`, 0 for none.
struct Correction {
  // Both ends are inclusive: {0, 627, 0} clears 628 pointers.
  std::uint32_t first, last;
  char32_t code_point;
};

// Decodes short byte sequences with one ICU converter.
class IcuReader {
 public:
  explicit IcuReader(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    converter_ = ucnv_open(name, &status);
    // If the converter cannot be opened it stays null, and every lookup then gives 0, so the whole
    // index has no mappings.
    if (U_FAILURE(status)) converter_ = nullptr;
    status = U_ZERO_ERROR;
    if (converter_ != nullptr)
      ucnv_setToUCallBack(converter_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  }
  ~IcuReader() {
    if (converter_ != nullptr) ucnv_close(converter_);
  }
  IcuReader(const IcuReader&) = delete;
  IcuReader& operator=(const IcuReader&) = delete;

  // The one code point that all of `bytes` make, or 0.
  char32_t code_point(std::initializer_list<unsigned> bytes) {
    if (converter_ == nullptr) return 0;
    char in[4];
    std::size_t n = 0;
    // Callers pass two, three or four bytes, which fits in[4].
    for (const unsigned b : bytes) in[n++] = static_cast<char>(b);
    UChar out[4];
    UErrorCode status = U_ZERO_ERROR;
    // Clears any state left by the previous sequence, so each pointer is read alone.
    ucnv_reset(converter_);
    const int32_t units = ucnv_toUChars(converter_, out, 4, in, static_cast<int32_t>(n), &status);
    if (U_FAILURE(status)) return 0;
    char32_t code = 0;
    // Accepts one non-surrogate unit or one well-formed surrogate pair. Anything else, such as two
    // code points, stays 0.
    if (units == 1 && !U16_IS_SURROGATE(out[0])) code = out[0];
    else if (units == 2 && U16_IS_LEAD(out[0]) && U16_IS_TRAIL(out[1])) code = U16_GET_SUPPLEMENTARY(out[0], out[1]);
    // ICU's substitutes are no mappings.
    return code == 0xFFFD || code == 0x1A ? 0 : code;
  }

 private:
  UConverter* converter_ = nullptr;
};

template <typename BytesOf>
Index build_index(const char* converter, std::size_t size, BytesOf bytes_of,
                  std::initializer_list<Correction> corrections) {
  // Every pointer starts at 0, meaning no code point.
  Index index(size, 0);
  IcuReader icu(converter);
  for (std::size_t pointer = 0; pointer < size; ++pointer)
    index[pointer] = bytes_of(icu, static_cast<unsigned>(pointer));
  // Corrections are applied after the ICU pass, so they win over it.
  for (const Correction& c : corrections)
    for (std::uint32_t pointer = c.first; pointer <= c.last; ++pointer) index[pointer] = c.code_point;
  return index;
}

// index gb18030: two bytes, lead 0x81 to 0xFE, trail 0x40 to 0xFE but 0x7F.
const Index& gb18030_index() {
  // A function-local static, so the first call builds it and later calls share it. There are 126
  // leads times 190 trails, 23940 pointers.
  static const Index index =
      build_index("gb18030", 126 * 190,
                  [](IcuReader& icu, unsigned p) {
                    const unsigned trail = p % 190;
                    // Trails 0 to 62 map to bytes 0x40 to 0x7E, and 63 to 189 map to 0x80 to 0xFE,
                    // skipping 0x7F. For pointer 6555: 6555 / 190 = 34, remainder 95, giving 0xA3
                    // 0xA0.
                    return icu.code_point({0x81 + p / 190, trail + (trail < 0x3F ? 0x40 : 0x41)});
                  },
                  // A3A0 and the code points that GB18030-2022 moved out of the private use area.
                  {
                      {6555, 6555, 0x3000},   {7182, 7182, 0xFE10},   {7183, 7183, 0xFE12},   {7184, 7184, 0xFE11},
                      {7185, 7185, 0xFE13},   {7186, 7186, 0xFE14},   {7187, 7187, 0xFE15},   {7188, 7188, 0xFE16},
                      {7201, 7201, 0xFE17},   {7202, 7202, 0xFE18},   {7208, 7208, 0xFE19},   {23775, 23775, 0x9FB4},
                      {23783, 23783, 0x9FB5}, {23788, 23788, 0x9FB6}, {23789, 23789, 0x9FB7}, {23795, 23795, 0x9FB8},
                      {23812, 23812, 0x9FB9}, {23829, 23829, 0x9FBA}, {23845, 23845, 0x9FBB},
                  });
  return index;
}

// The four-byte sequences below U+10000, by their pointer; the Standard's
// index gb18030 ranges give the same code points.
const Index& gb18030_four_byte_index() {
  static const Index index =
      build_index("gb18030", 39420,
                  [](IcuReader& icu, unsigned p) {
                    // The inverse of the pointer formula in decode_gb18030, with 12600 = 10 * 126
                    // * 10. Pointer 0 gives 0x81 0x30 0x81 0x30, and 39419 gives 0x84 0x31 0xA4
                    // 0x39.
                    return icu.code_point({0x81 + p / 12600, 0x30 + p / 1260 % 10, 0x81 + p / 10 % 126, 0x30 + p % 10});
                  },
                  {{7457, 7457, 0xE7C7}});
  return index;
}

char32_t gb18030_ranges_code_point(std::uint32_t pointer) {
  // Pointers 39420 to 188999, and those above 1237575, have no code point.
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  // From 189000 up the mapping is linear: 189000 gives U+10000, and 1237575 gives U+10FFFF.
  if (pointer >= 189000) return 0x10000 + pointer - 189000;
  return gb18030_four_byte_index()[pointer];
}

// index Big5: lead 0x81 to 0xFE, trail 0x40 to 0x7E and 0xA1 to 0xFE.
const Index& big5_index() {
  static const Index index =
      build_index("Big5-HKSCS", 126 * 157,
                  [](IcuReader& icu, unsigned p) {
                    const unsigned trail = p % 157;
                    // Trails 0 to 62 give 0x40 to 0x7E, and 63 to 156 give 0xA1 to 0xFE (63 + 0x62
                    // = 0xA1).
                    return icu.code_point({0x81 + p / 157, trail + (trail < 0x3F ? 0x40 : 0x62)});
                  },
                  // No private use area for the leads 0x81 to 0x86; standard code points
                  // where ICU's HKSCS table has private use ones, or none.
                  {
                      {0, 627, 0},
                      {1008, 1008, 0x9F97},
                      {1016, 1016, 0x9F96},
                      {1099, 1099, 0x31C0},
                      {1100, 1100, 0x31C1},
                      {1101, 1101, 0x31C2},
                      {1102, 1102, 0x31C3},
                      {1103, 1103, 0x31C4},
                      {1105, 1105, 0x31C5},
                      {1108, 1108, 0x31C6},
                      {1109, 1109, 0x31C7},
                      {1112, 1112, 0x31C8},
                      {1114, 1114, 0x31C9},
                      {1115, 1115, 0x31CA},
                      {1116, 1116, 0x31CB},
                      {1117, 1117, 0x31CC},
                      {1119, 1119, 0x31CD},
                      {1120, 1120, 0x31CE},
                      {1170, 1170, 0x23DA},
                      {1171, 1171, 0x23DB},
                      {1730, 1730, 0x9FA6},
                      {1772, 1772, 0x9FA7},
                      {1779, 1779, 0x9FA8},
                      {1812, 1812, 0x9FA9},
                      {1814, 1814, 0x9FAA},
                      {1816, 1816, 0x9FAB},
                      {1821, 1821, 0x9FAC},
                      {1844, 1844, 0x9FAD},
                      {1845, 1845, 0x9FAE},
                      {1847, 1847, 0x9FAF},
                      {1866, 1866, 0x9FB2},
                      {1892, 1892, 0x9FB3},
                      {2082, 2082, 0x7BB8},
                      {2088, 2088, 0x7C06},
                      {2103, 2103, 0x7CCE},
                      {2114, 2114, 0x7DD2},
                      {2123, 2123, 0x7E1D},
                      {2148, 2148, 0x8005},
                      {2151, 2151, 0x8028},
                      {2221, 2221, 0x83C1},
                      {2239, 2239, 0x84A8},
                      {2244, 2244, 0x840F},
                      {2303, 2303, 0x89A6},
                      {2304, 2304, 0x89A9},
                      {2354, 2354, 0x8D77},
                      {2400, 2400, 0x90FD},
                      {2413, 2413, 0x92B9},
                      {2477, 2477, 0x975C},
                      {2498, 2498, 0x97FF},
                      {2605, 2605, 0x9F16},
                      {2673, 2673, 0x8503},
                      {2746, 2746, 0x5159},
                      {2747, 2747, 0x515B},
                      {2748, 2748, 0x515D},
                      {2749, 2749, 0x515E},
                      {2771, 2771, 0x936E},
                      {2780, 2780, 0x7479},
                      {2990, 2990, 0x6D67},
                      {3087, 3087, 0x799B},
                      {3259, 3259, 0x9097},
                      {3301, 3301, 0x975D},
                      {3436, 3436, 0x701E},
                      {3451, 3451, 0x5B28},
                      {4136, 4136, 0x7201},
                      {4138, 4138, 0x77D7},
                      {4141, 4141, 0x7E87},
                      {4182, 4182, 0x99D6},
                      {4206, 4206, 0x91D4},
                      {4220, 4220, 0x60DE},
                      {4230, 4230, 0x6FB6},
                      {4241, 4241, 0x8F36},
                      {4258, 4258, 0x4FBB},
                      {4273, 4273, 0x71DF},
                      {4279, 4279, 0x9104},
                      {4282, 4282, 0x9DF0},
                      {4294, 4294, 0x83CF},
                      {4329, 4329, 0x5C10},
                      {4330, 4330, 0x79E3},
                      {4349, 4349, 0x5A67},
                      {4419, 4419, 0x8F0B},
                      {4422, 4422, 0x7B51},
                      {4494, 4494, 0x62D0},
                      {4624, 4624, 0x6062},
                      {4694, 4694, 0x75F9},
                      {4708, 4708, 0x6C4A},
                      {4742, 4742, 0x9B2E},
                      {4748, 4748, 0x9F17},
                      {4815, 4815, 0x50ED},
                      {4828, 4828, 0x5F0C},
                      {4902, 4902, 0x880F},
                      {4922, 4922, 0x62CE},
                      {4982, 4982, 0x7468},
                      {4992, 4992, 0x7162},
                      {4997, 4997, 0x7250},
                      {5432, 5432, 0x2400},
                      {5433, 5433, 0x2401},
                      {5434, 5434, 0x2402},
                      {5435, 5435, 0x2403},
                      {5436, 5436, 0x2404},
                      {5437, 5437, 0x2405},
                      {5438, 5438, 0x2406},
                      {5439, 5439, 0x2407},
                      {5440, 5440, 0x2408},
                      {5441, 5441, 0x2409},
                      {5442, 5442, 0x240A},
                      {5443, 5443, 0x240B},
                      {5444, 5444, 0x240C},
                      {5445, 5445, 0x240D},
                      {5446, 5446, 0x240E},
                      {5447, 5447, 0x240F},
                      {5448, 5448, 0x2410},
                      {5449, 5449, 0x2411},
                      {5450, 5450, 0x2412},
                      {5451, 5451, 0x2413},
                      {5452, 5452, 0x2414},
                      {5453, 5453, 0x2415},
                      {5454, 5454, 0x2416},
                      {5455, 5455, 0x2417},
                      {5456, 5456, 0x2418},
                      {5457, 5457, 0x2419},
                      {5458, 5458, 0x241A},
                      {5459, 5459, 0x241B},
                      {5460, 5460, 0x241C},
                      {5461, 5461, 0x241D},
                      {5462, 5462, 0x241E},
                      {5463, 5463, 0x241F},
                      {5464, 5464, 0x2421},
                      {10942, 10942, 0x5EF4},
                      {10946, 10946, 0x65E0},
                      {10948, 10948, 0x7676},
                      {10950, 10950, 0x96B6},
                      {10957, 10957, 0x3003},
                      {10958, 10958, 0x4EDD},
                      {11204, 11204, 0x31CF},
                      {11210, 11210, 0x9FB0},
                      {11212, 11212, 0x9FB1},
                      {19028, 19028, 0x5029},
                      {19035, 19035, 0x507D},
                      {19088, 19088, 0x5305},
                      {19096, 19096, 0x5344},
                      {19112, 19112, 0x537F},
                      {19162, 19162, 0x5605},
                      {19240, 19240, 0x5A77},
                      {19299, 19299, 0x5E75},
                      {19305, 19305, 0x5ED0},
                      {19326, 19326, 0x5F58},
                      {19355, 19355, 0x60A4},
                      {19398, 19398, 0x6490},
                      {19439, 19439, 0x6674},
                      {19454, 19454, 0x675E},
                      {19553, 19553, 0x6C9C},
                      {19554, 19554, 0x6E1D},
                      {19557, 19557, 0x6E2F},
                      {19611, 19611, 0x716E},
                      {19643, 19643, 0x732A},
                      {19672, 19672, 0x745C},
                      {19697, 19697, 0x74E9},
                      {19748, 19748, 0x7809},
                  });
  return index;
}

// index jis0208, read through Shift_JIS, whose pointers are the same.
const Index& jis0208_index() {
  static const Index index =
      build_index("windows-31j", 11280,
                  [](IcuReader& icu, unsigned p) -> char32_t {
                    // Left at 0 here; decode_shift_jis maps these pointers itself. EUC-JP and
                    // ISO-2022-JP pointers never exceed 93 * 94 + 93 = 8835.
                    if (p >= 8836 && p <= 10715) return 0;  // end-user-defined: the decoders' own rule
                    const unsigned row = p / 188, cell = p % 188;
                    // Rows 0 to 0x1E take leads 0x81 to 0x9F, and later rows start at 0xE0. 11280
                    // / 188 = 60 rows, ending at lead 0xFC.
                    return icu.code_point({row + (row < 0x1F ? 0x81 : 0xC1), cell + (cell < 0x3F ? 0x40 : 0x41)});
                  },
                  {});
  return index;
}

// index jis0212, read through EUC-JP's three-byte sequences.
const Index& jis0212_index() {
  // 0x8F is the EUC-JP prefix of the three-byte sequences. Row and cell both count from 0xA1.
  const auto read = [](IcuReader& icu, unsigned p) { return icu.code_point({0x8F, 0xA1 + p / 94, 0xA1 + p % 94}); };
  static const Index index = build_index("EUC-JP", 94 * 94, read,
                                         // Not the IBM extensions that ICU's table adds in row 83.
                                         {
                                             {7708, 7727, 0},
                                             {7730, 7730, 0},
                                         });
  return index;
}

// index EUC-KR: lead 0x81 to 0xFE, trail 0x41 to 0xFE.
const Index& euc_kr_index() {
  // Trails 0x41 to 0xFE are 190 bytes with no gap, so the trail needs no offset split.
  const auto read = [](IcuReader& icu, unsigned p) { return icu.code_point({0x81 + p / 190, 0x41 + p % 190}); };
  static const Index index = build_index("windows-949", 126 * 190, read,
                                         // No user-defined area (ICU maps the rows 0xC9 and 0xFE to private use).
                                         {
                                             {13776, 13869, 0},
                                             {23846, 23939, 0},
                                         });
  return index;
}

// A pointer past the end gives 0, which the decoders treat as an error.
char32_t at(const Index& index, std::uint32_t pointer) { return pointer < index.size() ? index[pointer] : 0; }

bool in(unsigned b, unsigned low, unsigned high) { return b >= low && b <= high; }

// The output of a decoder; an error is U+FFFD.
class Output {
 public:
  // Reserves one and a half bytes of output per input byte.
  explicit Output(std::size_t size) { text_.reserve(size * 3 / 2); }
  void code_point(char32_t c) { append_utf8(text_, c); }
  // The UTF-8 bytes of U+FFFD.
  void error() { text_ += "\xEF\xBF\xBD"; }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

// In the decoders, `i` is the position of the byte read; "prepending" bytes
// to the stream steps back over them, since they are the bytes just read.

std::string decode_gb18030(std::string_view bytes) {
  const std::size_t n = bytes.size();
  Output out(n);
  // Zero means no byte is held. That works because every held byte is at least 0x30.
  unsigned first = 0, second = 0, third = 0;
  std::size_t i = 0;
  while (i < n) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (third != 0) {
      if (!in(byte, 0x30, 0x39)) {
        first = second = third = 0;
        out.error();
        // With bytes 81 30 81 41: error, then 30 is read as '0', then 81 41 is read as a two-byte
        // pair.
        i -= 2;  // second, third and this byte again
        continue;
      }
      // 0x90 0x30 0x81 0x30 gives ((15 * 10 + 0) * 126 + 0) * 10 + 0 = 189000, which is U+10000.
      const std::uint32_t pointer = (((first - 0x81) * 10 + second - 0x30) * 126 + third - 0x81) * 10 + byte - 0x30;
      first = second = third = 0;
      const char32_t code = gb18030_ranges_code_point(pointer);
      if (code == 0) out.error();
      else out.code_point(code);
      ++i;
      continue;
    }
    if (second != 0) {
      if (in(byte, 0x81, 0xFE)) {
        third = byte;
        ++i;
        continue;
      }
      first = second = 0;
      out.error();
      i -= 1;  // second and this byte again
      continue;
    }
    if (first != 0) {
      if (in(byte, 0x30, 0x39)) {
        second = byte;
        ++i;
        continue;
      }
      const unsigned lead = first;
      first = 0;
      char32_t code = 0;
      // Trails 0x7F and 0xFF give no code point. The pointer is computed the same way the index
      // was built.
      if (in(byte, 0x40, 0x7E) || in(byte, 0x80, 0xFE))
        code = at(gb18030_index(), (lead - 0x81) * 190 + (byte - (byte < 0x7F ? 0x40 : 0x41)));
      if (code != 0) {
        out.code_point(code);
        ++i;
        continue;
      }
      out.error();
      // With bytes 0x81 0x7F: error, then 0x7F is output as itself.
      if (byte >= 0x80) ++i;  // an ASCII byte is read again
      continue;
    }
    // A lone 0x80 is the euro sign, and 0xFF is always an error.
    if (byte < 0x80) out.code_point(byte);
    else if (byte == 0x80) out.code_point(0x20AC);
    else if (byte <= 0xFE) first = byte;
    else out.error();
    ++i;
  }
  // A sequence cut off at the end gives one error, however many bytes it had.
  if (first != 0 || second != 0 || third != 0) out.error();
  return out.take();
}

// What a lead byte and the byte after it give in a double-byte decoder: up to
// two code points, or the lead of a longer sequence, or an error.
struct Pair {
  // A non-zero first means success. A non-zero next_lead means the sequence goes on. All zero
  // means an error.
  char32_t first = 0, second = 0;
  unsigned next_lead = 0;
};

// What a byte gives outside a sequence.
constexpr char32_t kLead = 0x110000;  // it starts a sequence
// Both lie above U+10FFFF, so no real code point can be mistaken for them.
constexpr char32_t kError = 0x110001;

// The loop that Big5, EUC-JP, Shift_JIS and EUC-KR share: after an error in
// a sequence, an ASCII byte is read again.
template <typename Single, typename Pairing>
std::string decode_double_byte(std::string_view bytes, Single single, Pairing pairing) {
  Output out(bytes.size());
  unsigned lead = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (lead != 0) {
      // exchange clears the lead before pairing, so only next_lead can carry one over to the next
      // byte.
      const Pair pair = pairing(std::exchange(lead, 0), byte);
      if (pair.next_lead != 0) {
        lead = pair.next_lead;
      } else if (pair.first != 0) {
        out.code_point(pair.first);
        if (pair.second != 0) out.code_point(pair.second);
      } else {
        out.error();
        // i is not advanced, so the same byte is read again with no lead, as a single byte.
        if (byte < 0x80) continue;  // this byte again
      }
      ++i;
      continue;
    }
    const char32_t code = single(byte);
    if (code == kLead) lead = byte;
    else if (code == kError) out.error();
    else out.code_point(code);
    ++i;
  }
  // A lead left at the end gives one error.
  if (lead != 0) out.error();
  return out.take();
}

std::string decode_big5(std::string_view bytes) {
  return decode_double_byte(
      bytes, [](unsigned byte) { return byte < 0x80            ? byte
                                        : in(byte, 0x81, 0xFE) ? kLead
                                                               : kError; },
      [](unsigned lead, unsigned byte) -> Pair {
        if (!in(byte, 0x40, 0x7E) && !in(byte, 0xA1, 0xFE)) return {};
        // Bytes 0x88 0x62 give 7 * 157 + 34 = 1133.
        const std::uint32_t pointer = (lead - 0x81) * 157 + (byte - (byte < 0x7F ? 0x40 : 0x62));
        // Four pointers stand for two code points each.
        switch (pointer) {
          case 1133: return {0x00CA, 0x0304};
          case 1135: return {0x00CA, 0x030C};
          case 1164: return {0x00EA, 0x0304};
          case 1166: return {0x00EA, 0x030C};
          default: return {at(big5_index(), pointer)};
        }
      });
}

std::string decode_euc_jp(std::string_view bytes) {
  // Shared by reference across pairing calls. It is set after a 0x8F lead, so the next pair reads
  // index jis0212. Any ordinary pair that follows resets it.
  bool jis0212 = false;
  return decode_double_byte(
      bytes,
      [](unsigned byte) {
        return byte < 0x80 ? byte : byte == 0x8E || byte == 0x8F || in(byte, 0xA1, 0xFE) ? kLead : kError;
      },
      [&jis0212](unsigned lead, unsigned byte) -> Pair {
        // 0x8E 0xA1 gives U+FF61, and 0x8E 0xDF gives U+FF9F.
        if (lead == 0x8E && in(byte, 0xA1, 0xDF)) return {0xFF61 - 0xA1 + byte};
        if (lead == 0x8F && in(byte, 0xA1, 0xFE)) {
          jis0212 = true;
          // The second byte becomes the lead, so the loop consumes it and waits for the third.
          return {.next_lead = byte};
        }
        char32_t code = 0;
        // Outside A1 to FE, including a 0x8F lead whose next byte failed, the code stays 0 and the
        // pair is an error.
        if (in(lead, 0xA1, 0xFE) && in(byte, 0xA1, 0xFE))
          code = at(jis0212 ? jis0212_index() : jis0208_index(), (lead - 0xA1) * 94 + byte - 0xA1);
        jis0212 = false;
        return {code};
      });
}

std::string decode_shift_jis(std::string_view bytes) {
  return decode_double_byte(
      bytes,
      [](unsigned byte) -> char32_t {
        // 0x80 passes as U+0080, unlike in the other single-byte lambdas.
        if (byte <= 0x80) return byte;
        if (in(byte, 0xA1, 0xDF)) return 0xFF61 - 0xA1 + byte;
        return in(byte, 0x81, 0x9F) || in(byte, 0xE0, 0xFC) ? kLead : kError;
      },
      [](unsigned lead, unsigned byte) -> Pair {
        if (!in(byte, 0x40, 0x7E) && !in(byte, 0x80, 0xFC)) return {};
        // The inverse of the index build: 0x82 0xA0 gives 1 * 188 + (0xA0 - 0x41) = 283.
        const std::uint32_t pointer = (lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188 + byte - (byte < 0x7F ? 0x40 : 0x41);
        // 8836 gives U+E000, and 10715 gives U+E757.
        if (pointer >= 8836 && pointer <= 10715) return {0xE000 - 8836 + pointer};  // end-user-defined
        return {at(jis0208_index(), pointer)};
      });
}

std::string decode_euc_kr(std::string_view bytes) {
  return decode_double_byte(
      bytes, [](unsigned byte) { return byte < 0x80            ? byte
                                        : in(byte, 0x81, 0xFE) ? kLead
                                                               : kError; },
      [](unsigned lead, unsigned byte) -> Pair {
        // 0xB0 0xA1 gives 47 * 190 + 96 = 9026.
        return {in(byte, 0x41, 0xFE) ? at(euc_kr_index(), (lead - 0x81) * 190 + (byte - 0x41)) : 0};
      });
}

std::string decode_iso_2022_jp(std::string_view bytes) {
  enum class State { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };
  Output out(bytes.size());
  // output_state is the text state to return to after a failed escape.
  State state = State::Ascii, output_state = State::Ascii;
  unsigned lead = 0;
  // output_flag is true right after an escape sequence. Two escapes in a row then give an error.
  bool output_flag = false;
  const std::size_t n = bytes.size();
  // One step past the last byte stands for the end of the stream.
  for (std::size_t i = 0; i <= n;) {
    const bool end = i == n;
    const unsigned byte = end ? 0 : static_cast<unsigned char>(bytes[i]);
    switch (state) {
      case State::Ascii:
      case State::Roman:
      case State::Katakana:
      case State::LeadByte:
        // The end in a text state finishes without an error, even in LeadByte.
        if (end) return out.take();
        if (byte == 0x1B) {
          state = State::EscapeStart;
          break;
        }
        output_flag = false;
        if (state == State::Ascii) {
          // 0x0E and 0x0F are errors even in ASCII.
          if (byte <= 0x7F && byte != 0x0E && byte != 0x0F) out.code_point(byte);
          else out.error();
        } else if (state == State::Roman) {
          if (byte == 0x5C) out.code_point(0x00A5);
          else if (byte == 0x7E) out.code_point(0x203E);
          else if (byte <= 0x7F && byte != 0x0E && byte != 0x0F) out.code_point(byte);
          else out.error();
        } else if (state == State::Katakana) {
          // 0x21 gives U+FF61.
          if (in(byte, 0x21, 0x5F)) out.code_point(0xFF61 - 0x21 + byte);
          else out.error();
        } else if (in(byte, 0x21, 0x7E)) {
          lead = byte;
          state = State::TrailByte;
        } else {
          out.error();
        }
        break;
      case State::TrailByte:
        if (end) {
          state = State::LeadByte;
          out.error();
          // i stays at n, and the LeadByte case then returns.
          continue;  // the end again, in the lead byte state
        }
        if (byte == 0x1B) {
          state = State::EscapeStart;
          // The lost lead is an error, and the escape is then handled as usual.
          out.error();
          break;
        }
        state = State::LeadByte;
        if (in(byte, 0x21, 0x7E)) {
          // 0x24 0x22 gives 3 * 94 + 1 = 283.
          const char32_t code = at(jis0208_index(), (lead - 0x21) * 94 + byte - 0x21);
          if (code != 0) out.code_point(code);
          else out.error();
        } else {
          out.error();
        }
        break;
      case State::EscapeStart:
        // After ESC, only '$' (0x24) or '(' (0x28) starts an escape sequence.
        if (!end && (byte == 0x24 || byte == 0x28)) {
          lead = byte;
          state = State::Escape;
          break;
        }
        output_flag = false;
        state = output_state;
        out.error();
        // An ESC at the very end gives one error; the end is then met in the output state.
        continue;  // this byte again
      case State::Escape: {
        const unsigned l = lead;
        lead = 0;
        std::optional<State> next;
        // ESC ( B selects ASCII, ESC ( J Roman, ESC ( I Katakana, and ESC $ @ or ESC $ B the
        // two-byte state.
        if (!end && l == 0x28 && byte == 0x42) next = State::Ascii;
        if (!end && l == 0x28 && byte == 0x4A) next = State::Roman;
        if (!end && l == 0x28 && byte == 0x49) next = State::Katakana;
        if (!end && l == 0x24 && (byte == 0x40 || byte == 0x42)) next = State::LeadByte;
        if (next) {
          state = output_state = *next;
          // The escape just before this one had no text after it.
          if (output_flag) out.error();
          output_flag = true;
          break;
        }
        output_flag = false;
        state = output_state;
        out.error();
        // For ESC ( Z: error, then '(' and 'Z' are read as text; only the ESC is lost.
        i -= 1;  // the byte after the escape and this one again
        continue;
      }
    }
    ++i;
  }
  return out.take();
}

}  // namespace

bool is_cjk_encoding(std::string_view name) {
  // The match is exact and case-sensitive, so callers must pass these names as written.
  return name == "GBK" || name == "gb18030" || name == "Big5" || name == "EUC-JP" || name == "ISO-2022-JP" ||
         name == "Shift_JIS" || name == "EUC-KR";
}

std::string decode_cjk(std::string_view bytes, std::string_view name) {
  if (name == "GBK" || name == "gb18030") return decode_gb18030(bytes);
  if (name == "Big5") return decode_big5(bytes);
  if (name == "EUC-JP") return decode_euc_jp(bytes);
  if (name == "ISO-2022-JP") return decode_iso_2022_jp(bytes);
  if (name == "Shift_JIS") return decode_shift_jis(bytes);
  // Any name not matched above, including one that is_cjk_encoding rejects, is decoded as EUC-KR.
  return decode_euc_kr(bytes);
}

}  // namespace vorlane
