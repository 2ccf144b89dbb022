/*
 * Fixes the wording and length of take labels: instrument, styles and take number, at most 128
 * characters. The take number is always kept whole, the instrument is cut to what remains, and the
 * styles get whatever room is left after that. Lengths are counted in Unicode characters, so the
 * long cases check scalar_count and not size().
 */
#include "jobs/take_label.h"

#include <gtest/gtest.h>

#include "base/unicode_text.h"

namespace quenlo {
namespace {

// Takes a string and not a char, because one emoji or accented letter is several bytes.
std::string repeat(std::string_view unit, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(InstrumentDisplayName, ReplacesOnlyTheFirstUnderscore) {
  EXPECT_EQ(instrument_display_name("Backing_Vocals"), "Backing Vocals");
  EXPECT_EQ(instrument_display_name("a_b_c"), "a b_c");
  EXPECT_EQ(instrument_display_name("Synth"), "Synth");
  EXPECT_EQ(instrument_display_name("_Lead"), " Lead");
  EXPECT_EQ(instrument_display_name(""), "");
}

struct LabelCase {
  const char* name;
  std::string instrument;
  std::string styles;
  uint32_t number;
  std::string expected;
};

TEST(TakeLabel, ShortLabelTable) {
  // Without styles the dash is left out as well, but with an empty instrument it stays, together
  // with its leading blank. White space includes Unicode blanks such as U+3000, and runs of it
  // shrink to one ordinary blank.
  const LabelCase cases[] = {
      {"no styles", "Synth", "", 1, "Synth · Take 1"},
      {"styles collapsed and trimmed", "Synth", "warm  funky ", 2, "Synth — warm funky · Take 2"},
      {"styles of white space only", "Synth", " \t\u3000\n", 3, "Synth · Take 3"},
      {"instrument white space collapsed", "  Backing \t Vocals ", "soft", 4,
       "Backing Vocals — soft · Take 4"},
      {"Unicode white space between styles", "Bass", "dark\u00A0\u2003deep", 5,
       "Bass — dark deep · Take 5"},
      {"empty instrument", "", "lofi", 6, " — lofi · Take 6"},
      {"largest number", "Pad", "", 4294967295u, "Pad · Take 4294967295"},
      {"CJK and emoji kept whole", "ギター", "明るい 🎸", 7, "ギター — 明るい 🎸 · Take 7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(take_label(c.instrument, c.styles, c.number), c.expected) << c.name;
  }
}

TEST(TakeLabel, LongInstrumentLeavesNoRoomForStyles) {
  // 120 characters and the 9-character suffix of take 1: the instrument keeps 119.
  std::string instrument = repeat("i", 120);
  std::string label = take_label(instrument, "warm funky", 1);
  // The styles disappear together with their dash, since the instrument and the take number
  // already fill all 128 characters.
  EXPECT_EQ(label, repeat("i", 119) + " · Take 1");
  EXPECT_EQ(scalar_count(label), 128u);
}

TEST(TakeLabel, LongStylesFillTheLabelToExactly128) {
  // A 10-character instrument and the 10-character suffix of take 12 leave 105 for the styles.
  std::string styles = repeat("s", 300);
  std::string label = take_label("Instrument", styles, 12);
  // The dash with its two blanks takes 3 more characters: 128 - 10 - 3 - 10 = 105.
  EXPECT_EQ(label, "Instrument — " + repeat("s", 105) + " · Take 12");
  EXPECT_EQ(scalar_count(label), 128u);
}

TEST(TakeLabel, StylesCutOnABlankLoseTheBlank) {
  // The 105th styles character is a blank: the styles part drops it, the label is 127 long.
  std::string styles = repeat("s", 104) + " tail";
  std::string label = take_label("Instrument", styles, 12);
  // The blank is trimmed after the cut and the freed place isn't filled again: 10 + 3 + 104 + 10 =
  // 127.
  EXPECT_EQ(label, "Instrument — " + repeat("s", 104) + " · Take 12");
  EXPECT_EQ(scalar_count(label), 127u);
}

TEST(TakeLabel, InstrumentCutOnABlankKeepsTheBlank) {
  // The cut after 119 characters ends on the blank between the words, which stays.
  std::string instrument = repeat("a", 118) + " bbbb";
  std::string label = take_label(instrument, "", 1);
  // Two blanks in a row: the one kept from the instrument and the one that begins the suffix. 118
  // + 1 + 9 = 128.
  EXPECT_EQ(label, repeat("a", 118) + "  · Take 1");
  EXPECT_EQ(scalar_count(label), 128u);
}

TEST(TakeLabel, CountsCharactersNotBytes) {
  // Each emoji is four bytes but one character.
  std::string label = take_label(repeat("🎸", 200), "ignored", 1);
  EXPECT_EQ(label, repeat("🎸", 119) + " · Take 1");
  EXPECT_EQ(scalar_count(label), 128u);
  // 119 emoji take 476 bytes, well over 384, so a limit in bytes would fail here.
  EXPECT_GT(label.size(), 128u * 3);

  std::string cjk = take_label("Koto", repeat("音", 300), 12);
  // 128 - 4 - 3 - 10 leaves 111 characters for the styles.
  EXPECT_EQ(cjk, "Koto — " + repeat("音", 111) + " · Take 12");
  EXPECT_EQ(scalar_count(cjk), 128u);

  std::string accents = take_label(repeat("é", 130), "", 3);
  EXPECT_EQ(accents, repeat("é", 119) + " · Take 3");
}

}  // namespace
}  // namespace quenlo
