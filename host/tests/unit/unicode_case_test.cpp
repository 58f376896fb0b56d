#include <gtest/gtest.h>

#include "text/unicode_case.h"

namespace vorlane {
namespace {

TEST(UnicodeCase, UpperCasesWithTheFullMapping) {
  EXPECT_EQ(unicode_upper("po\xC5\xBFt"), "POST");  // long s
  EXPECT_EQ(unicode_upper("stra\xC3\x9F"
                          "e"),
            "STRASSE");  // full mapping
  EXPECT_EQ(unicode_upper("get"), "GET");
  EXPECT_EQ(unicode_upper("g\xFF"
                          "et"),
            "G\xEF\xBF\xBD"
            "ET");  // invalid bytes replaced first
}

}  // namespace
}  // namespace vorlane
