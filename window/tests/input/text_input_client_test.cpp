/*
 * Checks the client that stands between the system's input method and the field. It keeps a caret
 * position and the current composition in UTF-16 units, and turns each insert, mark or unmark call
 * into at most one event to send on. The input method names text to replace by position, which the
 * client converts into a number of units before the caret. Texts are made well-formed before they
 * are counted, so the caret moves by what the field receives. The last tests cover string
 * conversion, repeated key events and the caret rectangle.
 */
#include "input/text_input_client.h"

#include <gtest/gtest.h>

namespace quenlo::win {
namespace {

// The caret starts well above zero, which leaves room for replacement ranges that begin before it.
// Positions are meaningful relative to this start, not as offsets into the field's text.
constexpr uint64_t kStart = kStartCaretUtf16;
const std::string kEmoji = "\xF0\x9F\x8E\xB8";  // U+1F3B8, two UTF-16 units

TEST(TextInputClient, CountsUtf16UnitsFromUtf8Bytes) {
  struct Case {
    std::string text;
    uint64_t units;
  };
  // Units follow the character, not its byte count: two or three UTF-8 bytes can be one unit,
  // while the four-byte emoji is a surrogate pair. So "a", the emoji and "b" make 1 + 2 + 1 = 4.
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xC3\xA9", 1},      // é
      {"\xE9\x9F\xB3", 1},  // 音
      {kEmoji, 2},
      {"a" + kEmoji + "b", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_length(c.text), c.units) << c.text;
}

TEST(TextInputClient, ReplaceCountsFromTheReplacementRange) {
  struct Case {
    Utf16Range replacement;
    uint64_t count;
  };
  // The count is the caret minus the range's location, kept between 0 and 64. A location 100
  // before the caret gives 64, and one at or after the caret gives 0.
  const Case cases[] = {
      {{kStart - 1, 1}, 1},     // an accent chosen for the letter before the caret
      {{kStart - 2, 0}, 2},     // the length is not used
      {{kStart - 100, 5}, 64},  // capped
      {{kStart, 0}, 0},         // at the caret
      {{kStart + 3, 1}, 0},     // after it
      {{kNotFound, 0}, 0},
  };
  for (const auto& c : cases) {
    TextInputClient client;
    auto ev = client.insert_text("\xC3\xA9", c.replacement);
    ASSERT_TRUE(ev) << c.replacement.location;
    EXPECT_EQ(*ev, (TextInputEvent{TextInputKind::Commit, c.count, "\xC3\xA9"}));
    // The caret goes back by the replaced count and forward by the one unit inserted: for the
    // capped case, kStart - 64 + 1.
    EXPECT_EQ(client.snapshot().caret_utf16, kStart - c.count + 1);
  }
}

TEST(TextInputClient, EmptyCommitWithoutCompositionSendsNothing) {
  TextInputClient client;
  EXPECT_FALSE(client.insert_text("", {kNotFound, 0}));
  EXPECT_EQ(client.snapshot().caret_utf16, kStart);
  // Sending nothing still counts as having handled the text, so the caller need not take the key
  // for one that the input method left alone.
  EXPECT_TRUE(client.text_handled());
  // An empty text that replaces something is sent: it deletes.
  auto ev = client.insert_text("", {kStart - 1, 1});
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->replace_count, 1u);
  EXPECT_EQ(client.snapshot().caret_utf16, kStart - 1);
}

TEST(TextInputClient, EmojiMovesTheCaretByTwoUnits) {
  TextInputClient client;
  client.insert_text(kEmoji, {kNotFound, 0});
  EXPECT_EQ(client.selected_range(), (Utf16Range{kStart + 2, 0}));
}

TEST(TextInputClient, CompositionRangesAndCommit) {
  TextInputClient client;
  EXPECT_FALSE(client.has_marked_text());
  EXPECT_EQ(client.marked_range(), (Utf16Range{kNotFound, 0}));
  EXPECT_EQ(client.selected_range(), (Utf16Range{kStart, 0}));

  // Holding e and choosing an accent: the base letter first becomes a composition replacing it.
  client.insert_text("e", {kNotFound, 0});
  // The caret is at kStart + 1 after the "e", so a replacement at kStart reaches back one unit and
  // the composition begins there. The selection {1, 0} is relative to the composition, which puts
  // it at kStart + 1.
  TextInputEvent marked = client.set_marked_text("e", {1, 0}, {kStart, 1});
  EXPECT_EQ(marked, (TextInputEvent{TextInputKind::Marked, 1, "e"}));
  EXPECT_EQ(client.marked_range(), (Utf16Range{kStart, 1}));
  EXPECT_EQ(client.selected_range(), (Utf16Range{kStart + 1, 0}));

  // While composing the replacement range is not looked at.
  EXPECT_EQ(client.set_marked_text("\xC3\xA9" + kEmoji, {0, 1}, {kStart - 5, 2}).replace_count, 0u);
  // One unit for the accented letter and two for the emoji; the start of the composition has not
  // moved.
  EXPECT_EQ(client.marked_range(), (Utf16Range{kStart, 3}));
  auto commit = client.insert_text("\xC3\xA8", {kStart - 5, 2});
  ASSERT_TRUE(commit);
  // The commit takes the place of the composition itself, so there is nothing before it to delete
  // and the count is 0.
  EXPECT_EQ(*commit, (TextInputEvent{TextInputKind::Commit, 0, "\xC3\xA8"}));
  EXPECT_FALSE(client.has_marked_text());
  EXPECT_EQ(client.snapshot().caret_utf16, kStart + 1);
}

TEST(TextInputClient, EmptyCompositionEndsItAndIsSent) {
  TextInputClient client;
  client.set_marked_text("ni", {2, 0}, {kNotFound, 0});
  TextInputEvent ev = client.set_marked_text("", {0, 0}, {kNotFound, 0});
  // The empty event has to go out: it is what lets the adapter clear the composition shown in the
  // field and close it.
  EXPECT_EQ(ev, (TextInputEvent{TextInputKind::Marked, 0, ""}));
  EXPECT_FALSE(client.has_marked_text());
  EXPECT_EQ(client.snapshot().caret_utf16, kStart);
}

TEST(TextInputClient, UnmarkCommitsTheComposition) {
  TextInputClient client;
  EXPECT_FALSE(client.unmark_text());
  client.set_marked_text("\xE4\xBD\xA0" + kEmoji, {3, 0}, {kNotFound, 0});
  auto ev = client.unmark_text();
  ASSERT_TRUE(ev);
  EXPECT_EQ(*ev, (TextInputEvent{TextInputKind::Commit, 0, "\xE4\xBD\xA0" + kEmoji}));
  EXPECT_EQ(client.snapshot().caret_utf16, kStart + 3);
  EXPECT_FALSE(client.unmark_text());
}

TEST(TextInputClient, MarkedTextReplacingNearTheStartNeverGoesBelowZero) {
  TextInputClient client;
  client.insert_text("", {0, 0});  // replaces 64 before the caret
  // With the call above, 20001 calls of 64 units ask for 1280064 in total, more than the starting
  // position, so the caret must stop at 0 and not wrap around as an unsigned number.
  for (int i = 0; i < 20000; ++i) client.insert_text("", {0, 0});
  EXPECT_EQ(client.snapshot().caret_utf16, 0u);
  EXPECT_EQ(client.set_marked_text("a", {0, 0}, {0, 0}).replace_count, 0u);
  EXPECT_EQ(client.snapshot().caret_utf16, 0u);
}

TEST(TextInputClient, IllFormedTextFromTheInputMethodBecomesReplacementCharacters) {
  TextInputClient client;
  // The literal is split because "\xC3b" would be read as one longer hex escape. A cut-off
  // two-byte sequence gives one replacement character, and the three bytes of an encoded surrogate
  // give one each, so the result has 6 characters.
  auto ev = client.insert_text(std::string("a\xC3") + "b\xED\xA0\x80", {kNotFound, 0});
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->text,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  // The caret moves by what the field receives: one unit per character here.
  EXPECT_EQ(client.snapshot().caret_utf16, kStart + 6);
  EXPECT_EQ(client.set_marked_text("\xF0\x9F", {0, 0}, {kNotFound, 0}).text, "\xEF\xBF\xBD");
}

TEST(TextInputClient, StringArgumentsAsText) {
  EXPECT_EQ(text_of_utf8(std::nullopt), "");
  EXPECT_EQ(text_of_utf16(std::nullopt), "");
  EXPECT_EQ(text_of_utf16(u"a\U0001F3B8"), "a" + kEmoji);
  // Half a surrogate pair becomes one replacement character, and the "b" after it must not be
  // swallowed as its other half. The trailing 0 ends the string.
  const char16_t lone_high[] = {u'a', 0xD83C, u'b', 0};
  const char16_t lone_low[] = {0xDFB8, 0};
  EXPECT_EQ(text_of_utf16(lone_high),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(text_of_utf16(lone_low), "\xEF\xBF\xBD");
  EXPECT_EQ(text_of_utf8(std::string_view("\xFF")), "\xEF\xBF\xBD");
}

TEST(TextInputClient, SecondDeliveryOfAKeyEventIsNotNew) {
  TextInputClient client;
  int object = 0;
  KeyEventIdentity a{&object, 12.5, 10, 14};
  EXPECT_TRUE(client.is_new_key_event(a));
  EXPECT_FALSE(client.is_new_key_event(a));
  // Each identity differs from the one checked just before it: the first in the object, the third
  // in the type and the last in the key code. A difference in one part is enough to make an event
  // new.
  for (KeyEventIdentity other :
       {KeyEventIdentity{nullptr, 12.5, 10, 14}, KeyEventIdentity{&object, 12.6, 10, 14},
        KeyEventIdentity{&object, 12.6, 11, 14}, KeyEventIdentity{&object, 12.6, 11, 15}}) {
    EXPECT_TRUE(client.is_new_key_event(other));
  }
}

TEST(TextInputClient, InputMethodCaretRectangle) {
  EXPECT_EQ(input_method_caret_rect({}), (ViewRect{0, 0, 1, 16}));
  EXPECT_EQ(input_method_caret_rect({true, 40, 12, 0, 17}), (ViewRect{40, 12, 1, 17}));
  // Width and height are each raised to at least 1, so the input method is not given an empty
  // rectangle.
  EXPECT_EQ(input_method_caret_rect({true, 4, 5, 2, 0.5f}), (ViewRect{4, 5, 2, 1}));
  ImeRectSlot slot;
  EXPECT_FALSE(slot.get().valid);
  slot.set({true, 1, 2, 3, 4});
  EXPECT_EQ(slot.get(), (ImeRect{true, 1, 2, 3, 4}));
  // Repeated calls must give the same object, since a value set through one call has to be visible
  // through the next.
  EXPECT_EQ(&text_input_state(), &text_input_state());
  EXPECT_EQ(&ime_rect(), &ime_rect());
}

}  // namespace
}  // namespace quenlo::win
