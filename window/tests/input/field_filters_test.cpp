/*
 * Checks the filters that rewrite toolkit events before a text field sees them. One makes pasted
 * and typed text fit a single line and reports an Enter press through a separate flag. The other
 * exchanges the left and right arrow keys when the text around the caret runs right to left. Both
 * edit the events in place, so each case starts from a fresh copy and compares what is left.
 */
#include "input/field_filters.h"

#include <gtest/gtest.h>

#include "support/event_print.h"
#include "support/test_fonts.h"

namespace quenlo::win {
namespace {

using Events = std::vector<ToolkitEvent>;

KeyEvent press(Key k, bool pressed = true) {
  return KeyEvent{k, pressed, {}, false, std::nullopt};
}

TEST(FieldFilters, LineBreaksBecomeSingleSpaces) {
  // A carriage return followed by a line feed is one break, and either alone is one too. So
  // "\r\r\n" is a lone return and then a pair, which gives two spaces.
  const std::pair<const char*, const char*> cases[] = {
      {"one\r\ntwo\nthree", "one two three"},
      {"\r\n", " "},
      {"\n\n", "  "},
      {"\r\r\n", "  "},
      {"a\rb", "a b"},
      {"plain", "plain"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(replace_line_breaks(in), out) << in;
  EXPECT_TRUE(has_line_break("a\rb"));
  EXPECT_TRUE(has_line_break("a\n"));
  EXPECT_FALSE(has_line_break("a b"));
}

TEST(FieldFilters, SingleLineFilter) {
  struct Case {
    const char* name;
    ToolkitEvent in;
    bool keep;
    ToolkitEvent out;
    bool enter;
  };
  // Enter is dropped on press and on release, but only the press raises the flag, so one keystroke
  // submits once. Input method events pass unchanged, even with a line break inside.
  const Case cases[] = {
      {"paste of three lines", PasteEvent{"one\r\ntwo\nthree"}, true, PasteEvent{"one two three"},
       false},
      {"paste of a line break", PasteEvent{"\r\n"}, true, PasteEvent{" "}, false},
      {"empty paste", PasteEvent{""}, false, PasteEvent{""}, false},
      {"typed line feed", TextEvent{"\n"}, true, TextEvent{" "}, false},
      {"empty text", TextEvent{""}, false, TextEvent{""}, false},
      {"Enter press", press(Key::Enter), false, press(Key::Enter), true},
      {"Enter release", press(Key::Enter, false), false, press(Key::Enter, false), false},
      {"other key", press(Key::ArrowLeft), true, press(Key::ArrowLeft), false},
      {"input method", ImeEvent{ImeKind::Commit, "a\nb"}, true, ImeEvent{ImeKind::Commit, "a\nb"},
       false},
  };
  for (const auto& c : cases) {
    ToolkitEvent e = c.in;
    bool enter = false;
    EXPECT_EQ(single_line_event_filter(e, enter), c.keep) << c.name;
    if (c.keep) {
      EXPECT_EQ(e, c.out) << c.name;
    }
    EXPECT_EQ(enter, c.enter) << c.name;
  }
}

TEST(FieldFilters, ArrowsSwapWhereTheCaretSitsInRightToLeftText) {
  struct Case {
    const char* name;
    const char* text;  // test notation: A..F Hebrew, P..S Arabic
    std::optional<size_t> caret;
    bool swapped;
  };
  // The caret counts characters, not bytes: 7 in "ABC abc" is the end, though the UTF-8 text has
  // 10 bytes. On a space the letter before it decides, so B decides in "AB cd" at 2. In "ab 12 CD"
  // at 4 the caret has a digit on both sides, and C, the first letter after, decides rather than
  // b.
  const Case cases[] = {
      {"between Hebrew letters", "ABC", 1, true},
      {"after a Latin word", "ABC abc", 7, false},
      {"at the end of Hebrew", "abc ABC", 7, true},
      {"on a space after Hebrew", "AB cd", 2, true},
      {"on a space after Latin", "ab CD", 2, false},
      {"only digits around: the first letter after", "ab 12 CD", 4, true},
      {"before Latin at the start", "ab CD", 0, false},
      {"Arabic", "PQ", 2, true},
      {"no focus or caret", "ABC", std::nullopt, false},
      {"no right-to-left character", "abc", 1, false},
      {"no letter at all", "\xD9\xA1\xD9\xA2", 1, false},  // Arabic-Indic digits
  };
  for (const auto& c : cases) {
    // A press and a release are both in the list because both must swap; a field would otherwise
    // see one key go down and another come up. Text and Home must keep their places.
    Events events{press(Key::ArrowLeft), press(Key::ArrowRight, false), TextEvent{"x"},
                  press(Key::Home)};
    swap_arrows_in_rtl_text(c.caret, test::notation_to_utf8(c.text), events);
    Events want = c.swapped ? Events{press(Key::ArrowRight), press(Key::ArrowLeft, false),
                                     TextEvent{"x"}, press(Key::Home)}
                            : Events{press(Key::ArrowLeft), press(Key::ArrowRight, false),
                                     TextEvent{"x"}, press(Key::Home)};
    EXPECT_EQ(events, want) << c.name;
  }
}

TEST(FieldFilters, CaretRuleLooksAtThreeRangesOnly) {
  EXPECT_TRUE(is_rtl_caret_char(0x05D0));
  EXPECT_TRUE(is_rtl_caret_char(0xFB1D));
  EXPECT_TRUE(is_rtl_caret_char(0xFEFF));
  EXPECT_FALSE(is_rtl_caret_char(0x10900));  // Phoenician: laid out right to left, not swapped
  Events events{press(Key::ArrowLeft)};
  // Two Phoenician letters with the caret between them: both neighbours are right-to-left letters
  // outside the three ranges, so the arrow stays as it is.
  swap_arrows_in_rtl_text(1, "\xF0\x90\xA4\x80\xF0\x90\xA4\x81", events);
  EXPECT_EQ(events, Events{press(Key::ArrowLeft)});
}

}  // namespace
}  // namespace quenlo::win
