#include <gtest/gtest.h>

#include <string>

#include "text/utf8.h"

namespace vorlane {
namespace {

using namespace std::string_literals;

TEST(Utf8, ReadsOneSequenceOrTheMaximalInvalidSubpart) {
  struct Case {
    std::string bytes;
    char32_t code_point;  // of a valid sequence
    std::size_t length;
    bool valid;
  };
  const Case cases[] = {
      {"a", U'a', 1, true},
      {"\0"s, 0, 1, true},
      {"\xC3\xA9", 0xE9, 2, true},
      {"\xE2\x82\xAC", 0x20AC, 3, true},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"\xE2\x82", 0, 2, false},  // cut short at the end
      {"\xE2\x82"
       "a",
       0, 2, false},
      {"\xC3(", 0, 1, false},
      {"\xC0\x80", 0, 1, false},  // an over-long form
      {"\xE0\x9F\xBF", 0, 1, false},
      {"\xED\xA0\x80", 0, 1, false},  // a surrogate
      {"\xF0\x80\x80\x80", 0, 1, false},
      {"\xF4\x90\x80\x80", 0, 1, false},  // past U+10FFFF
      {"\xF5", 0, 1, false},
      {"\xFF", 0, 1, false},
      {"\x80", 0, 1, false},
  };
  for (const Case& c : cases) {
    const std::string text = "x" + c.bytes;
    const Utf8Sequence sequence = read_utf8(text, 1);
    EXPECT_EQ(sequence.valid, c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(sequence.length, c.length) << testing::PrintToString(c.bytes);
    if (c.valid) {
      EXPECT_EQ(sequence.code_point, c.code_point) << testing::PrintToString(c.bytes);
    }
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode_white_space("\xE3\x80\x80 \t a b\xC2\xA0\xE2\x80\xA8"), "a b");
  EXPECT_EQ(trim_unicode_white_space("\xC2\xA0"), "");
  EXPECT_EQ(trim_unicode_white_space("x\xC2"), "x\xC2");
}

}  // namespace
}  // namespace vorlane
