/*
 * Checks two byte-level predicates for header values against one table. no_control_but_tab accepts
 * bytes of 0x80 and above but refuses DEL and every control byte except tab;
 * only_tab_or_visible_ascii also refuses every non-ASCII byte.
 */
#include <gtest/gtest.h>

#include <string>

#include "text/ascii.h"

namespace vorlane {
namespace {

using namespace std::string_literals;

TEST(HeaderValues, EachRuleRefusesItsOwnBytes) {
  struct Case {
    std::string value;
    bool sendable;  // no_control_but_tab
    bool shown;     // only_tab_or_visible_ascii
  };
  // The "\0"s literal needs the string suffix so the NUL stays a one-byte value instead of ending
  // the literal as an empty string.
  const Case cases[] = {
      {"", true, true},          {"a\tb ~", true, true},  {"caf\xC3\xA9", true, false},
      {"\x80\xFF", true, false}, {"a\x7F", false, false}, {"a\nb", false, false},
      {"a\rb", false, false},    {"\0"s, false, false},   {"\x1F", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(no_control_but_tab(c.value), c.sendable) << testing::PrintToString(c.value);
    EXPECT_EQ(only_tab_or_visible_ascii(c.value), c.shown) << testing::PrintToString(c.value);
  }
}

}  // namespace
}  // namespace vorlane
