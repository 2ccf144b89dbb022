/*
 * Checks utf8_next, which decodes one scalar and reports the bytes it used, and the helpers that
 * repair or build whole strings.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

namespace quenlo {
namespace {

TEST(Utf8, DecodesScalarsAndMarksInvalidSequences) {
  struct Case {
    std::string bytes;
    char32_t scalar;
    size_t length;
    bool valid;
  };
  // An invalid step still has a length of at least 1, so a loop over the text moves on. F0 9F 8E
  // before "a" has length 3, which leaves the "a" for the next step.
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

TEST(Utf8, LossyConversionReplacesEachInvalidSubpartOnce) {
  EXPECT_EQ(to_valid_utf8("ok \xC3\xA9"), "ok \xC3\xA9");
  const std::string replacement = "\xEF\xBF\xBD";
  // Joining two strings keeps the b out of the \x9F escape.
  EXPECT_EQ(to_valid_utf8(std::string("a\xE9\x9F") + "b\xFF"),
            "a" + replacement + "b" + replacement);
  std::string round;
  // One scalar of each encoded length, 1 to 4 bytes, makes 10 bytes.
  for (char32_t c : {U'A', U'\u00B7', U'\u2014', U'\U0001F600'}) append_utf8(round, c);
  EXPECT_EQ(round, "A\xC2\xB7\xE2\x80\x94\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace quenlo
