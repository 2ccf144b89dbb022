/*
 * Checks conversion between UTF-8 and UTF-16, the replacement of ill-formed input by U+FFFD, and
 * copies into fixed-size buffers. U+FFFD appears in the expected text as the bytes EF BF BD.
 */
#include "framework/text16.h"

#include <gtest/gtest.h>

namespace quenlo::fw {
namespace {

TEST(Text16, Utf8ToUtf16DecodesEveryPlane) {
  EXPECT_EQ(utf8_to_utf16("Audio 01"), u"Audio 01");
  EXPECT_EQ(utf8_to_utf16("\xC3\xA9\xE2\x80\x94\xF0\x9F\x8E\xB5"), u"é—🎵");
}

TEST(Text16, IllFormedUtf8BecomesOneReplacementPerMaximalSubpart) {
  struct Row {
    const char* in;
    const char* out;
  };
  // The first row splits its literals because b is a hex digit and would be read as part of \xFF.
  // E2 82 could still begin a character, so it yields one mark; F0 cannot be followed by 80, so
  // three bytes yield three.
  const Row rows[] = {
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // truncated sequence: one
      {"\xF0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong start: each byte
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Row& row : rows) EXPECT_EQ(utf8_lossy(row.in), row.out) << row.in;
  EXPECT_TRUE(is_valid_utf8("plain \xE2\x80\x94 text \xEF\xBF\xBD"));
  EXPECT_FALSE(is_valid_utf8("bad \xFF"));
}

TEST(Text16, UnpairedSurrogatesBecomeReplacement) {
  std::u16string units = u"a";
  units += static_cast<char16_t>(0xD800);
  units += u"b";
  units += static_cast<char16_t>(0xDC00);
  EXPECT_EQ(utf16_to_utf8(units),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(utf16_to_utf8(u"🎵"), "\xF0\x9F\x8E\xB5");
}

TEST(Text16, FixedBuffersAreCutAndTerminated) {
  char small[4];
  copy_cut("abcdef", small, sizeof small);
  EXPECT_STREQ(small, "abc");
  char16_t units[4];
  // The size counts char16_t units, terminator included: 4 leaves room for three characters.
  copy_utf8_as_utf16("wxyz", units, 4);
  EXPECT_EQ(std::u16string(units), u"wxy");
  copy_utf8_as_utf16("", units, 4);
  EXPECT_EQ(units[0], u'\0');
  const char16_t no_nul[3] = {u'a', u'b', u'c'};
  // With no terminator in the array, the count alone must stop the read.
  EXPECT_EQ(utf16_until_nul(no_nul, 3), u"abc");
  EXPECT_EQ(utf16_until_nul(nullptr, 3), u"");
}

}  // namespace
}  // namespace quenlo::fw
