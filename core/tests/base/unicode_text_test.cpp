#include "base/unicode_text.h"

#include <gtest/gtest.h>

namespace quenlo {
namespace {

TEST(UnicodeText, DecodesScalarsAndMarksInvalidSequences) {
  struct Case {
    std::string bytes;
    char32_t scalar;
    size_t length;
    bool valid;
  };
  const Case cases[] = {
      {"a", U'a', 1, true},
      {"\xC3\xA9", U'\u00E9', 2, true},
      {"\xE9\x9F\xB3", U'\u97F3', 3, true},
      {"\xF0\x9F\x8E\xB8", U'\U0001F3B8', 4, true},
      {"\xC0\xAF", U'\uFFFD', 1, false},          // overlong lead byte
      {"\xE0\x80\x80", U'\uFFFD', 1, false},      // overlong three-byte form
      {"\xED\xA0\x80", U'\uFFFD', 1, false},      // surrogate
      {"\xF4\x90\x80\x80", U'\uFFFD', 1, false},  // above U+10FFFF
      {"\xE9\x9F", U'\uFFFD', 2, false},          // cut short: the maximal subpart
      {std::string("\xF0\x9F\x8E") + "a", U'\uFFFD', 3, false},
      {"\x80", U'\uFFFD', 1, false},
  };
  for (const auto& c : cases) {
    Utf8Step step = utf8_next(c.bytes, 0);
    EXPECT_EQ(step.scalar, c.scalar) << c.bytes;
    EXPECT_EQ(step.length, c.length) << c.bytes;
    EXPECT_EQ(step.valid, c.valid) << c.bytes;
  }
}

TEST(UnicodeText, LossyConversionReplacesEachInvalidSubpartOnce) {
  EXPECT_EQ(to_valid_utf8("ok \xC3\xA9"), "ok \xC3\xA9");
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_EQ(to_valid_utf8(std::string("a\xE9\x9F") + "b\xFF"),
            "a" + replacement + "b" + replacement);
  std::string round;
  for (char32_t c : {U'A', U'\u00B7', U'\u2014', U'\U0001F600'}) append_utf8(round, c);
  EXPECT_EQ(round, "A\xC2\xB7\xE2\x80\x94\xF0\x9F\x98\x80");
}

TEST(UnicodeText, WhiteSpaceFollowsTheUnicodeProperty) {
  for (char32_t c : {U' ', U'\t', U'\n', U'\u00A0', U'\u2003', U'\u3000', U'\u0085', U'\u2028'})
    EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
  for (char32_t c : {U'a', U'_', U'\u200B', U'\uFEFF', U'\u00B7'})
    EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
  EXPECT_EQ(trim_white_space("\u3000 a  b\u00A0\n"), "a  b");
  EXPECT_EQ(trim_end_white_space("  a \u2003"), "  a");
  EXPECT_EQ(trim_white_space(" \t "), "");
  EXPECT_EQ(split_white_space("  warm \u3000 funky\t"),
            (std::vector<std::string_view>{"warm", "funky"}));
  EXPECT_TRUE(split_white_space(" \n ").empty());
}

TEST(UnicodeText, CountsAndCutsByScalars) {
  EXPECT_EQ(scalar_count(""), 0u);
  EXPECT_EQ(scalar_count("a\xC3\xA9\xE9\x9F\xB3\xF0\x9F\x8E\xB8"), 4u);
  EXPECT_EQ(first_scalars("\xE9\x9F\xB3\xE6\xA5\xBD", 1), "\xE9\x9F\xB3");
  EXPECT_EQ(first_scalars("ab", 5), "ab");
  EXPECT_EQ(first_scalars("ab", 0), "");
}

TEST(UnicodeText, TrimTrailingMatchesRemovesEveryRepeat) {
  EXPECT_EQ(trim_trailing_matches("Song.cpr.cpr", ".cpr"), "Song");
  EXPECT_EQ(trim_trailing_matches("Song.cpr *", ".cpr"), "Song.cpr *");
  EXPECT_EQ(trim_trailing_matches(".cpr", ".cpr"), "");
  EXPECT_EQ(trim_trailing_matches("Song", ""), "Song");
}

}  // namespace
}  // namespace quenlo
