/*
 * Tries the byte-level text helpers on accepted input and on near misses: UTF-8 checking, strict
 * decimal parsing and ASCII trimming.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace quenlo {
namespace {

TEST(Utf8, ValidTextPassesAndBadBytesDoNot) {
  EXPECT_TRUE(is_valid_utf8("Caf\xC3\xA9 \xE2\x80\x99 \xF0\x9F\x8E\xB5"));
  EXPECT_FALSE(is_valid_utf8("\xC3"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // an overlong form
  // The byte FF cannot occur in UTF-8, so path_text puts U+FFFD (EF BF BD) in its place and keeps
  // the rest.
  EXPECT_EQ(path_text(std::filesystem::path("/a/\xFF.cpr")), "/a/\xEF\xBF\xBD.cpr");
}

TEST(ParseU32, AcceptsDigitsWithAnOptionalPlus) {
  EXPECT_EQ(parse_u32_decimal("13"), 13u);
  EXPECT_EQ(parse_u32_decimal("+7"), 7u);
  EXPECT_EQ(parse_u32_decimal("4294967295"), 4294967295u);
  // Nothing is skipped or clamped: a leading space, a second sign or 4294967296, one above the
  // range, gives no value.
  for (const char* bad : {"", "+", "-", "-1", "4294967296", "1a", " 1", "++1"})
    EXPECT_FALSE(parse_u32_decimal(bad).has_value()) << bad;
}

TEST(TrimAscii, TrimsBothEnds) {
  EXPECT_EQ(trim_ascii(" \t13.0\r\n"), "13.0");
  EXPECT_EQ(trim_ascii("   "), "");
}

}  // namespace
}  // namespace quenlo
