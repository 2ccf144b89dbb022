/*
 * Checks white space, trimming, splitting, counting and suffix removal on text beyond ASCII, where
 * one character may take several bytes.
 */
#include "base/unicode_text.h"

#include <gtest/gtest.h>

namespace quenlo {
namespace {

TEST(UnicodeText, WhiteSpaceFollowsTheUnicodeProperty) {
  for (char32_t c : {U' ', U'\t', U'\n', U'\u00A0', U'\u2003', U'\u3000', U'\u0085', U'\u2028'})
    EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
  // The zero-width space U+200B and U+FEFF show nothing on screen but lack the White_Space
  // property, so trimming must leave them.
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
  // Characters of 1, 2, 3 and 4 bytes: ten bytes, four scalars.
  EXPECT_EQ(scalar_count("a\xC3\xA9\xE9\x9F\xB3\xF0\x9F\x8E\xB8"), 4u);
  EXPECT_EQ(first_scalars("\xE9\x9F\xB3\xE6\xA5\xBD", 1), "\xE9\x9F\xB3");
  EXPECT_EQ(first_scalars("ab", 5), "ab");
  EXPECT_EQ(first_scalars("ab", 0), "");
}

TEST(UnicodeText, TrimTrailingMatchesRemovesEveryRepeat) {
  EXPECT_EQ(trim_trailing_matches("Song.cpr.cpr", ".cpr"), "Song");
  // Only matches at the very end go; here " *" follows the suffix, so nothing is cut.
  EXPECT_EQ(trim_trailing_matches("Song.cpr *", ".cpr"), "Song.cpr *");
  EXPECT_EQ(trim_trailing_matches(".cpr", ".cpr"), "");
  EXPECT_EQ(trim_trailing_matches("Song", ""), "Song");
}

}  // namespace
}  // namespace quenlo
