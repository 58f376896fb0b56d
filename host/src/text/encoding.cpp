/*
 * Maps encoding labels to the Standard's encoding names, decodes bytes to UTF-8, and extracts the
 * charset parameter from a MIME type. encoding_for_label looks a cleaned-up label up in a map
 * built once from label_groups. decode_text starts from that name, lets a byte-order mark override
 * it, then dispatches to UTF-8 validation, UTF-16, the replacement and x-user-defined rules,
 * decode_cjk, or a single-byte table. Single-byte tables are built on demand per encoding from ICU
 * converters (or kIso8859_16), corrected by kPatches, and cached under a mutex for the rest of the
 * process.
 */
#include "text/encoding.h"

#include <unicode/ucnv.h>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "text/ascii.h"
#include "text/cjk.h"
#include "text/utf16.h"
#include "text/utf8.h"

namespace vorlane {
namespace {

// The views point at string literals, so they stay valid for the whole run and can be handed out
// by encoding_for_label.
struct LabelGroup {
  std::string_view name;
  std::vector<std::string_view> labels;
};

// Built on first call and never changed afterwards; the group names here are the spellings that
// decode_text, icu_converter and kPatches compare against, so they must match exactly.
const std::vector<LabelGroup>& label_groups() {
  static const std::vector<LabelGroup> groups = {
      {"UTF-8", {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
      {"IBM866", {"866", "cp866", "csibm866", "ibm866"}},
      {"ISO-8859-2",
       {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987", "l2",
        "latin2"}},
      {"ISO-8859-3",
       {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988", "l3",
        "latin3"}},
      {"ISO-8859-4",
       {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988", "l4",
        "latin4"}},
      {"ISO-8859-5",
       {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5",
        "iso_8859-5:1988"}},
      {"ISO-8859-6",
       {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6",
        "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6", "iso_8859-6:1987"}},
      {"ISO-8859-7",
       {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126", "iso8859-7",
        "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
      {"ISO-8859-8",
       {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138", "iso8859-8",
        "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
      {"ISO-8859-8-I", {"csiso88598i", "iso-8859-8-i", "logical"}},
      {"ISO-8859-10", {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
      {"ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
      {"ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
      {"ISO-8859-15", {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
      {"ISO-8859-16", {"iso-8859-16"}},
      {"KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
      {"KOI8-U", {"koi8-ru", "koi8-u"}},
      {"macintosh", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
      {"windows-874", {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
      {"windows-1250", {"cp1250", "windows-1250", "x-cp1250"}},
      {"windows-1251", {"cp1251", "windows-1251", "x-cp1251"}},
      {"windows-1252",
       {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100", "iso8859-1",
        "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252", "x-cp1252"}},
      {"windows-1253", {"cp1253", "windows-1253", "x-cp1253"}},
      {"windows-1254",
       {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9", "iso_8859-9:1989",
        "l5", "latin5", "windows-1254", "x-cp1254"}},
      {"windows-1255", {"cp1255", "windows-1255", "x-cp1255"}},
      {"windows-1256", {"cp1256", "windows-1256", "x-cp1256"}},
      {"windows-1257", {"cp1257", "windows-1257", "x-cp1257"}},
      {"windows-1258", {"cp1258", "windows-1258", "x-cp1258"}},
      {"x-mac-cyrillic", {"x-mac-cyrillic", "x-mac-ukrainian"}},
      {"GBK",
       {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58", "x-gbk"}},
      {"gb18030", {"gb18030"}},
      {"Big5", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
      {"EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
      {"ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
      {"Shift_JIS", {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
      {"EUC-KR",
       {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989", "ksc5601",
        "ksc_5601", "windows-949"}},
      {"replacement", {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"}},
      {"UTF-16BE", {"unicodefffe", "utf-16be"}},
      {"UTF-16LE", {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
      {"x-user-defined", {"x-user-defined"}},
  };
  return groups;
}

// Inverts label_groups into label → name, built once through a static initializer, so concurrent
// first callers wait for a single build. If a label were listed under two groups, operator[] would
// leave the later group's name.
const std::map<std::string_view, std::string_view>& label_map() {
  static const auto* map = [] {
    auto* m = new std::map<std::string_view, std::string_view>();
    for (const auto& group : label_groups())
      for (const auto label : group.labels) (*m)[label] = group.name;
    return m;
  }();
  return *map;
}

// ICU converters for the legacy encodings, by the Standard's name.
const char* icu_converter(std::string_view name) {
  // Only table-driven single-byte encodings are listed; any other name gives nullptr. ISO-8859-8-I
  // uses the same converter as ISO-8859-8, so the two decode identically here.
  static const std::map<std::string_view, const char*> names = {
      {"IBM866", "ibm-866_P100-1995"},
      {"ISO-8859-2", "ISO-8859-2"},
      {"ISO-8859-3", "ISO-8859-3"},
      {"ISO-8859-4", "ISO-8859-4"},
      {"ISO-8859-5", "ISO-8859-5"},
      {"ISO-8859-6", "ISO-8859-6"},
      {"ISO-8859-7", "ISO-8859-7"},
      {"ISO-8859-8", "ISO-8859-8"},
      {"ISO-8859-8-I", "ISO-8859-8"},
      {"ISO-8859-10", "ISO-8859-10"},
      {"ISO-8859-13", "ISO-8859-13"},
      {"ISO-8859-14", "ISO-8859-14"},
      {"ISO-8859-15", "ISO-8859-15"},
      {"KOI8-R", "KOI8-R"},
      {"KOI8-U", "KOI8-U"},
      {"macintosh", "macintosh"},
      {"windows-874", "windows-874-2000"},
      {"windows-1250", "windows-1250"},
      {"windows-1251", "windows-1251"},
      {"windows-1252", "windows-1252"},
      {"windows-1253", "windows-1253"},
      {"windows-1254", "windows-1254"},
      {"windows-1255", "windows-1255"},
      {"windows-1256", "windows-1256"},
      {"windows-1257", "windows-1257"},
      {"windows-1258", "windows-1258"},
      {"x-mac-cyrillic", "x-mac-cyrillic"},
  };
  const auto it = names.find(name);
  return it == names.end() ? nullptr : it->second;
}

// Where ICU's tables and the Standard's indexes differ, the Standard wins.
// Each entry: encoding, byte, code point (0 leaves the byte unmapped).
struct Patch {
  std::string_view encoding;
  unsigned char byte;
  char32_t code_point;
};
// Applied by single_byte_table after the ICU pass, so an entry overrides whatever ICU produced; a
// code point of 0 clears the slot, and decode_single_byte then turns that byte into U+FFFD.
const Patch kPatches[] = {
    {"KOI8-U", 0xAE, 0x045E}, {"KOI8-U", 0xBE, 0x040E}, {"windows-874", 0xDB, 0},  {"windows-874", 0xDC, 0},
    {"windows-874", 0xDD, 0}, {"windows-874", 0xDE, 0}, {"windows-874", 0xFC, 0},  {"windows-874", 0xFD, 0},
    {"windows-874", 0xFE, 0}, {"windows-874", 0xFF, 0}, {"windows-1253", 0xAA, 0}, {"windows-1255", 0xCA, 0x05BA},
};

// ISO-8859-16 is not among ICU's converters: its upper half from 0xA0.
const char16_t kIso8859_16[96] = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD,
    0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7, 0x017E, 0x010D, 0x0219, 0x00BB,
    0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9,
    0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A,
    0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107,
    0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

using ByteTable = std::array<char32_t, 128>;  // the upper half; 0 is unmapped

// Returns the cached table for name, building it on the first request. The mutex is held for the
// whole build, so two threads asking for the same encoding build it only once. The returned
// reference stays valid because std::map nodes do not move when later tables are inserted.
const ByteTable& single_byte_table(std::string_view name) {
  static std::mutex mutex;
  static std::map<std::string_view, ByteTable> tables;
  std::lock_guard lock(mutex);
  const auto found = tables.find(name);
  if (found != tables.end()) return found->second;
  ByteTable table{};
  // Bytes 0x80–0x9F map to the same code points and the rest come from kIso8859_16 by offset, e.g.
  // byte 0xA0 reads kIso8859_16[0]; no patches are applied on this path.
  if (name == "ISO-8859-16") {
    for (int b = 0x80; b < 0xA0; ++b) table[b - 0x80] = static_cast<char32_t>(b);
    for (int b = 0xA0; b < 0x100; ++b) table[b - 0x80] = kIso8859_16[b - 0xA0];
    return tables.emplace(name, table).first->second;
  }
  // If the converter cannot be opened, the table stays all zero apart from kPatches, and every
  // upper byte of that encoding decodes to U+FFFD.
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(icu_converter(name), &status);
  if (U_SUCCESS(status)) {
    // The STOP callback turns an unmapped byte into an error instead of a substitute character, so
    // that slot is left at 0.
    ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    for (int b = 0x80; b < 0x100; ++b) {
      const char in = static_cast<char>(b);
      UChar out[4];
      status = U_ZERO_ERROR;
      // Each byte is decoded on its own from a reset state. A result is kept only when it is a
      // single non-surrogate unit other than U+FFFD and U+001A; anything else leaves the byte
      // unmapped.
      ucnv_reset(conv);
      const int32_t n = ucnv_toUChars(conv, out, 4, &in, 1, &status);
      if (U_SUCCESS(status) && n == 1 && !U16_IS_SURROGATE(out[0]) && out[0] != 0xFFFD && out[0] != 0x1A)
        table[b - 0x80] = out[0];
    }
    ucnv_close(conv);
  }
  // Patches run last so they win over ICU's values.
  for (const Patch& patch : kPatches)
    if (patch.encoding == name) table[patch.byte - 0x80] = patch.code_point;
  return tables.emplace(name, table).first->second;
}

// ASCII bytes are copied unchanged; each upper byte goes through the table, and a 0 entry yields
// U+FFFD, so no input makes this fail.
std::string decode_single_byte(std::string_view bytes, std::string_view name) {
  const ByteTable& table = single_byte_table(name);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) out.push_back(ch);
    else append_utf8(out, table[b - 0x80] != 0 ? table[b - 0x80] : 0xFFFD);
  }
  return out;
}

// Differs from is_http_white only by also accepting form feed: labels are trimmed of ASCII white
// space, MIME types of HTTP white space.
bool is_ascii_white(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_http_white(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

}  // namespace

// Trims leading and trailing ASCII white space, lowercases the rest and looks it up, e.g. " Latin1
// " becomes "latin1" and yields "windows-1252". The returned view points into static storage, so
// it outlives label.
std::optional<std::string_view> encoding_for_label(std::string_view label) {
  while (!label.empty() && is_ascii_white(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_white(label.back())) label.remove_suffix(1);
  const std::string key = ascii_lower(label);
  const auto& map = label_map();
  const auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

std::string decode_text(std::string input, std::string_view label) {
  // The label's name is only a default. A byte-order mark replaces it and is stripped; UTF-8's
  // mark is tested first, then FF FE, then FE FF. For example, a Shift_JIS label on input starting
  // FF FE decodes the remaining bytes as UTF-16LE.
  std::string_view name = encoding_for_label(label).value_or("UTF-8");
  std::string_view bytes = input;
  std::size_t mark = 0;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    name = "UTF-8";
    mark = 3;
  } else if (bytes.starts_with("\xFF\xFE")) {
    name = "UTF-16LE";
    mark = 2;
  } else if (bytes.starts_with("\xFE\xFF")) {
    name = "UTF-16BE";
    mark = 2;
  }
  bytes.remove_prefix(mark);
  if (name == "UTF-8") {
    // Invalid input is rebuilt by utf8_lossy; valid input is returned in the caller's own string,
    // with only the mark erased in place.
    if (!is_valid_utf8(bytes)) return utf8_lossy(bytes);
    input.erase(0, mark);
    return input;
  }
  if (name == "UTF-16LE") return decode_utf16(bytes, false, OddByte::Replaced);
  if (name == "UTF-16BE") return decode_utf16(bytes, true, OddByte::Replaced);
  // Any non-empty input becomes one U+FFFD regardless of its length; empty input stays empty.
  if (name == "replacement") return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
  // Upper bytes map by offset into U+F780–U+F7FF: 0x80 gives U+F780 and 0xFF gives U+F7FF.
  if (name == "x-user-defined") {
    std::string out;
    for (const char ch : bytes) {
      const auto b = static_cast<unsigned char>(ch);
      if (b < 0x80) out.push_back(ch);
      else append_utf8(out, 0xF780 + b - 0x80);
    }
    return out;
  }
  if (is_cjk_encoding(name)) return decode_cjk(bytes, name);
  // Every name not handled above goes through the single-byte tables.
  return decode_single_byte(bytes, name);
}

// Parses type/subtype, then each ';'-separated parameter, and returns the first acceptable charset
// value with its letter case kept. It returns nullopt when the type or subtype is not a token, or
// when no charset is found. E.g. 'text/html; Charset="utf-8"; charset=x' gives utf-8.
std::optional<std::string> mime_charset(std::string_view s) {
  // The MIME type parser of the WHATWG MIME Sniffing Standard.
  while (!s.empty() && is_http_white(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_http_white(s.back())) s.remove_suffix(1);
  const std::size_t slash = s.find('/');
  if (slash == std::string_view::npos || !is_http_token(s.substr(0, slash))) return std::nullopt;
  std::size_t p = slash + 1;
  std::size_t semi = s.find(';', p);
  // The subtype runs to the first ';' and only its trailing HTTP white space is trimmed before the
  // token check.
  std::string_view subtype = s.substr(p, semi == std::string_view::npos ? std::string_view::npos : semi - p);
  while (!subtype.empty() && is_http_white(subtype.back())) subtype.remove_suffix(1);
  if (!is_http_token(subtype)) return std::nullopt;
  p = semi == std::string_view::npos ? s.size() : semi;
  std::optional<std::string> charset;
  while (p < s.size()) {
    ++p;  // the ";"
    while (p < s.size() && is_http_white(s[p])) ++p;
    const std::size_t name_start = p;
    while (p < s.size() && s[p] != ';' && s[p] != '=') ++p;
    // Parameter names are lowercased, but values are not.
    const std::string name = ascii_lower(s.substr(name_start, p - name_start));
    if (p < s.size()) {
      // A name ended by ';' has no value and is skipped; p is left on the ';' so the next round's
      // ++p steps over it.
      if (s[p] == ';') continue;
      ++p;  // the "="
    }
    // A name whose '=' is the last byte has no value.
    if (p >= s.size()) break;
    std::string value;
    // In a quoted value, a backslash takes the next byte literally and a backslash at the very end
    // is kept as itself. Anything after the closing quote up to the next ';' is dropped, e.g.
    // "a\"b"x gives a"b.
    if (s[p] == '"') {
      ++p;
      while (p < s.size()) {
        const char c = s[p++];
        if (c == '\\') {
          if (p >= s.size()) {
            value.push_back('\\');
            break;
          }
          value.push_back(s[p++]);
        } else if (c == '"') {
          break;
        } else {
          value.push_back(c);
        }
      }
      while (p < s.size() && s[p] != ';') ++p;
    } else {
      // An unquoted value runs to the next ';' with trailing white space trimmed; an empty one is
      // skipped and p stays on the ';'.
      const std::size_t value_start = p;
      while (p < s.size() && s[p] != ';') ++p;
      std::string_view v = s.substr(value_start, p - value_start);
      while (!v.empty() && is_http_white(v.back())) v.remove_suffix(1);
      if (v.empty()) continue;
      value = std::string(v);
    }
    // A value is accepted only if every byte is a tab or lies in 0x20–0xFF other than 0x7F.
    bool value_ok = true;
    for (const char c : value) {
      const auto b = static_cast<unsigned char>(c);
      value_ok = value_ok && (b == '\t' || (b >= 0x20 && b != 0x7F));
    }
    // Only the first acceptable charset counts; later ones are parsed and ignored.
    if (name == "charset" && is_http_token(name) && value_ok && !charset) charset = value;
  }
  return charset;
}

}  // namespace vorlane
