#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "main/host_config.h"

namespace vorlane {
namespace {

TEST(Pattern, SearchesWithoutBacktrackingAndRefusesWhatWouldNeedIt) {
  const Pattern scheme("^(https?|mailto):");
  const std::pair<std::string, bool> cases[] = {{"https://x", true}, {"http://x", true},    {"mailto:a@b", true},
                                                {"ftp://x", false},  {" https://x", false}, {"", false}};
  for (const auto& [text, matches] : cases) EXPECT_EQ(scheme.search(text), matches) << text;
  // The whole text is searched, past a NUL byte too.
  EXPECT_TRUE(Pattern("b$").search(std::string("a\0b", 3)));
  EXPECT_FALSE(Pattern().search("anything"));
  for (const char* text : {"(a)\\1", "(", "a{2,1}"}) EXPECT_THROW(Pattern{text}, std::invalid_argument) << text;
  EXPECT_NO_THROW(Pattern{"a\\\\1"});  // an escaped backslash, then a digit
}

}  // namespace
}  // namespace vorlane
