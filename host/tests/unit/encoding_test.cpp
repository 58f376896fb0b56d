#include <gtest/gtest.h>

#include <string>

#include "text/encoding.h"
#include "text/utf8.h"

namespace vorlane {
namespace {

using namespace std::string_literals;

TEST(EncodingLabels, MapToTheirEncodingIgnoringCaseAndWhiteSpace) {
  const std::pair<const char*, const char*> cases[] = {
      {"utf-8", "UTF-8"},
      {" \tUTF8\n", "UTF-8"},
      {"unicode-1-1-utf-8", "UTF-8"},
      {"ISO-8859-1", "windows-1252"},
      {"latin1", "windows-1252"},
      {"US-ASCII", "windows-1252"},
      {"iso-8859-9", "windows-1254"},
      {"tis-620", "windows-874"},
      {"iso-8859-11", "windows-874"},
      {"gb2312", "GBK"},
      {"GB18030", "gb18030"},
      {"big5-hkscs", "Big5"},
      {"x-sjis", "Shift_JIS"},
      {"ks_c_5601-1987", "EUC-KR"},
      {"iso-2022-kr", "replacement"},
      {"utf-16", "UTF-16LE"},
      {"unicodefffe", "UTF-16BE"},
      {"koi8-ru", "KOI8-U"},
      {"logical", "ISO-8859-8-I"},
      {"x-user-defined", "x-user-defined"},
      {"mac", "macintosh"},
  };
  for (const auto& [label, name] : cases) EXPECT_EQ(encoding_for_label(label), name) << label;
  for (const char* unknown : {"", "utf-7", "utf 8", "latin-1", "\xC2\xA0utf-8", "utf-32"})
    EXPECT_EQ(encoding_for_label(unknown), std::nullopt) << unknown;
}

TEST(TextDecoding, FollowsTheLabelTheMarkAndReplacesMalformedInput) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"iso-8859-1", "\xE9", "\xC3\xA9"},
      {"windows-1252", "\x80\x81\x9F", "\xE2\x82\xAC\xC2\x81\xC5\xB8"},
      {"windows-1253", "\xAA", "\xEF\xBF\xBD"},
      {"windows-1255", "\xCA", "\xD6\xBA"},
      {"windows-874", "\xDB", "\xEF\xBF\xBD"},
      {"koi8-u", "\xAE\xBE", "\xD1\x9E\xD0\x8E"},
      {"iso-8859-16", "\xA4\xAA\xFE", "\xE2\x82\xAC\xC8\x98\xC8\x9B"},
      {"utf-8",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"utf-8", "\xE2\x82", "\xEF\xBF\xBD"},
      {"utf-8", "\xF0\x80\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"no-such-label", "\xC3\xA9", "\xC3\xA9"},
      // A byte-order mark wins over the label and is removed.
      {"utf-8",
       "\xFF\xFE"
       "A\0"s,
       "A"},
      {"iso-8859-1", "\xEF\xBB\xBF\xC3\xA9", "\xC3\xA9"},
      {"utf-16le", "\xFE\xFF\0A"s, "A"},
      {"utf-16be", "\0A\xD8\x3D\xDE\x00"s, "A\xF0\x9F\x98\x80"},
      {"utf-16le",
       "A\0\x00\xD8"
       "B\0"s,
       "A\xEF\xBF\xBD"
       "B"},                                   // a lone lead surrogate
      {"utf-16le", "A\0B"s, "A\xEF\xBF\xBD"},  // an odd last byte
      {"replacement", "abc", "\xEF\xBF\xBD"},
      {"replacement", "", ""},
      {"x-user-defined", "a\x80\xFF", "a\xEF\x9E\x80\xEF\x9F\xBF"},
      {"shift_jis", "\x82\xA0", "\xE3\x81\x82"},
      {"gbk", "\xC4\xE3", "\xE4\xBD\xA0"},
      {"big5", "\xA4\x40", "\xE4\xB8\x80"},
      {"euc-kr", "\xB0\xA1", "\xEA\xB0\x80"},
      {"euc-jp", "\xA4\xA2", "\xE3\x81\x82"},
      {"iso-2022-jp", "\x1B$B$\"\x1B(B", "\xE3\x81\x82"},
      {"shift_jis", "\x82", "\xEF\xBF\xBD"},
      {"utf-8", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_text(c.bytes, c.label), c.text) << c.label << " [" << c.bytes << "]";
    EXPECT_TRUE(is_valid_utf8(decode_text(c.bytes, c.label)));
  }
}

// Long UTF-8 texts: a bad byte anywhere, a sequence cut by the end or split
// over the validator's 64-byte blocks, each decoded as the lossy reader does;
// valid text comes back in the memory it came in.
TEST(TextDecoding, LongUtf8TextsKeepTheirBytesOrReplaceTheBadOnes) {
  const std::string valid = std::string(61, 'a') + "\xE2\x82\xAC\xF0\x9F\x98\x80" + std::string(200, 'b');
  const std::string bad[] = {
      std::string(63, 'a') + "\xE2" + std::string(100, 'b'),
      std::string(62, 'a') + "\xE2\x82" + "b" + std::string(100, 'b'),
      std::string(100, 'a') + "\xED\xA0\x80",
      std::string(100, 'a') + "\xF0\x9F\x98",
      std::string(64, 'a') + "\xC0\x80" + std::string(64, 'b'),
      "\xEF\xBB\xBF" + std::string(70, 'a') + "\xFF",
  };
  for (const std::string& text : bad) {
    const std::string_view after_mark =
        std::string_view(text).starts_with("\xEF\xBB\xBF") ? std::string_view(text).substr(3) : std::string_view(text);
    EXPECT_EQ(decode_text(text, "utf-8"), utf8_lossy(after_mark)) << testing::PrintToString(text);
    EXPECT_NE(decode_text(text, "utf-8"), after_mark) << testing::PrintToString(text);
  }
  EXPECT_EQ(decode_text("\xEF\xBB\xBF" + valid, "latin1"), valid);
  std::string body = valid;
  const char* const memory = body.data();
  const std::string text = decode_text(std::move(body), "utf-8");
  EXPECT_EQ(text, valid);
  EXPECT_EQ(text.data(), memory);
}

// How many bytes the CJK decoders take for an error, and their special
// pointers, after the WHATWG Encoding Standard.
TEST(TextDecoding, CjkDecodersConsumeBytesAsTheStandardSays) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    const char* label;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      // gb18030: four bytes, a broken four-byte sequence read again from its
      // second byte, a truncated one at the end, the euro sign byte.
      {"gb18030", "\x81\x30\x81\x30", "\xC2\x80"},
      {"gb18030", "\x81\x30\x81\x20", r + "0" + r + " "},
      {"gb18030", "\x81\x30\x81", r},
      {"gbk", "\x80\xFF", "\xE2\x82\xAC" + r},
      {"gbk", "\xA6\xD9", "\xEF\xB8\x90"},  // GB18030-2022: U+FE10, no longer private use
      {"gb18030", "\x84\x31\xA4\x39", "\xEF\xBF\xBF"},
      {"gb18030", "\x84\x31\xA5\x30", r},  // past the last four-byte pointer below U+10000
      {"gb18030", "\xE3\x32\x9A\x35", "\xF4\x8F\xBF\xBF"},
      // Big5: an ASCII trail is read again, the others are taken; two code
      // points for one pointer.
      {"big5", "\x81\x41", r + "A"},
      {"big5", "\xA4\x80", r},
      {"big5", "\x88\x62\x88\x64", "\xC3\x8A\xCC\x84\xC3\x8A\xCC\x8C"},
      {"big5", "\x87\x40", "\xE4\x8F\xB0"},
      // EUC-JP: half-width katakana, JIS X 0212, a refused trail.
      {"euc-jp", "\x8E\xA1", "\xEF\xBD\xA1"},
      {"euc-jp", "\x8F\xB0\xA1", "\xE4\xB8\x82"},
      {"euc-jp", "\x8F\xA1\x41", r + "A"},
      {"euc-jp", "\x8E\xE0", r},
      // Shift_JIS: 0x80 as itself, the user-defined area, a refused trail.
      {"shift_jis", "\x80", "\xC2\x80"},
      {"shift_jis", "\xF0\x40", "\xEE\x80\x80"},
      {"shift_jis", "\x81\x7F", r + "\x7F"},
      {"shift_jis", "\xA0", r},
      // EUC-KR: no user-defined area.
      {"euc-kr", "\xC9\xA1", r},
      {"euc-kr", "\x81\x41", "\xEA\xB0\x82"},
      // ISO-2022-JP: Roman, katakana, a refused escape whose bytes are read
      // again, two escapes in a row, ESC in a pair.
      {"iso-2022-jp", "\x1B(J\x5C\x7E", "\xC2\xA5\xE2\x80\xBE"},
      {"iso-2022-jp", "\x1B(I\x21", "\xEF\xBD\xA1"},
      {"iso-2022-jp", "\x1B$\x80", r + "$" + r},
      {"iso-2022-jp", "\x1B$", r + "$"},
      {"iso-2022-jp", "\x1B(B\x1B(Ba", r + "a"},
      {"iso-2022-jp", "\x1B$B\x30\x1B(Ba", r + "a"},
      {"iso-2022-jp", "\x1B$B\x30", r},
      {"iso-2022-jp", "\x0E", r},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decode_text(c.bytes, c.label), c.text) << c.label << " " << testing::PrintToString(c.bytes);
}

TEST(MimeCharset, ReadsTheFirstCharsetOfAValidMimeType) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"text/html; charset=ISO-8859-1", "ISO-8859-1"},
      {"text/html;charset=\"utf-8\"", "utf-8"},
      {"text/html; CHARSET=Shift_JIS ; x=y", "Shift_JIS"},
      {"text/html; charset=\"a\\\"b\"junk; q=1", "a\"b"},
      {"text/html; charset=a; charset=b", "a"},
      {"text/html; charset=; charset=b", "b"},
      {" text/plain ", std::nullopt},
      {"text/plain; format=flowed", std::nullopt},
      {"charset=utf-8", std::nullopt},
      {"text/; charset=utf-8", std::nullopt},
      {"te xt/plain; charset=utf-8", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [type, charset] : cases) EXPECT_EQ(mime_charset(type), charset) << type;
}

}  // namespace
}  // namespace vorlane
