/*
 * Checks how text-input events become the events a field receives, pass by pass. Queuing an event
 * appends to the pending list of the current pass or, when a composition must follow deletions,
 * holds events back in the adapter state. Finishing a pass moves those held-back events into the
 * next pending list, says whether another pass is needed, and publishes the caret rectangle for
 * the input method. The same state must therefore be carried from pass to pass, and the order of
 * events must survive the delay.
 */
#include "input/text_input_adapter.h"

#include <gtest/gtest.h>

#include "support/event_print.h"

namespace quenlo::win {
namespace {

using Events = std::vector<ToolkitEvent>;

// Text is replaced by deleting it first, and a deletion reaches the field as a Backspace press
// followed by its release. Each replaced character thus costs two events.
const ToolkitEvent kBackDown = KeyEvent{Key::Backspace, true, {}, false, std::nullopt};
const ToolkitEvent kBackUp = KeyEvent{Key::Backspace, false, {}, false, std::nullopt};
ToolkitEvent ime(ImeKind k, std::string t = {}) {
  return ImeEvent{k, std::move(t)};
}
// `n` is the number of characters before the caret that the new text replaces; 0 replaces nothing.
TextInputEvent marked(uint64_t n, std::string t) {
  return {TextInputKind::Marked, n, std::move(t)};
}
TextInputEvent commit(uint64_t n, std::string t) {
  return {TextInputKind::Commit, n, std::move(t)};
}

// Runs a sequence of text-input events, one pass after each group, and gives what each pass
// received.
std::vector<Events> passes(AdapterImeState& st,
                           const std::vector<std::vector<TextInputEvent>>& groups,
                           size_t extra_passes = 1) {
  // `pending` is what the next pass will receive. It is cleared after the move because a
  // moved-from vector has no promised content, and then finish_pass fills it with whatever the
  // state held back.
  std::vector<Events> out;
  Events pending;
  ImeRectSlot slot;
  auto pass = [&] {
    out.push_back(std::move(pending));
    pending.clear();
    finish_pass(st, pending, std::nullopt, slot);
  };
  for (const auto& g : groups) {
    for (const auto& e : g) queue_text_input(st, e, pending);
    pass();
  }
  // Held-back events need one more pass to come out, so the result has one entry for each group
  // and one for each extra pass. An empty last entry shows that nothing was held back.
  for (size_t i = 0; i < extra_passes; ++i) pass();
  return out;
}

TEST(TextInputAdapter, AccentMenuDeletesInOnePassAndComposesInTheNext) {
  AdapterImeState st;
  auto got = passes(st, {{marked(1, "e")}});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (Events{kBackDown, kBackUp}));
  EXPECT_EQ(got[1], (Events{ime(ImeKind::Enabled), ime(ImeKind::Preedit, "e")}));
  EXPECT_TRUE(st.ime_active);
}

TEST(TextInputAdapter, EventSequences) {
  struct Case {
    const char* name;
    std::vector<std::vector<TextInputEvent>> groups;
    std::vector<Events> passes;
    bool ime_active_after;
  };
  // Once something is held back, later events must queue behind it. In the last case the first
  // deletion goes out at once, while the second commit's Backspace waits until the composition has
  // been opened and closed; sent early, it would delete before its turn.
  const Case cases[] = {
      {"composition without deletion goes straight in",
       {{marked(0, "n"), marked(0, "ni")}},
       {{ime(ImeKind::Enabled), ime(ImeKind::Preedit, "n"), ime(ImeKind::Preedit, "ni")}, {}},
       true},
      {"composition ending empty",
       {{marked(0, "n"), marked(0, "")}},
       {{ime(ImeKind::Enabled), ime(ImeKind::Preedit, "n"), ime(ImeKind::Preedit, ""),
         ime(ImeKind::Disabled)},
        {}},
       false},
      {"commit while composing: commit then disabled, no Backspace",
       {{marked(0, "ni")}, {commit(0, "\xE4\xBD\xA0")}},
       {{ime(ImeKind::Enabled), ime(ImeKind::Preedit, "ni")},
        {ime(ImeKind::Commit, "\xE4\xBD\xA0"), ime(ImeKind::Disabled)},
        {}},
       false},
      {"empty commit while composing clears the composition",
       {{marked(0, "ni")}, {commit(0, "")}},
       {{ime(ImeKind::Enabled), ime(ImeKind::Preedit, "ni")},
        {ime(ImeKind::Preedit, ""), ime(ImeKind::Disabled)},
        {}},
       false},
      {"commit replacing two outside a composition",
       {{commit(2, "ab")}},
       {{kBackDown, kBackUp, kBackDown, kBackUp, TextEvent{"ab"}}, {}},
       false},
      {"plain commit", {{commit(0, "x")}}, {{TextEvent{"x"}}, {}}, false},
      {"commit behind a held-back composition waits for it",
       {{marked(1, "e"), commit(0, "\xC3\xA9")}},
       {{kBackDown, kBackUp},
        {ime(ImeKind::Enabled), ime(ImeKind::Preedit, "e"), ime(ImeKind::Commit, "\xC3\xA9"),
         ime(ImeKind::Disabled)}},
       false},
      {"a replacing commit behind held-back events keeps its deletions in order",
       {{marked(1, ""), commit(1, "\xC3\xA9")}},
       {{kBackDown, kBackUp},
        {ime(ImeKind::Enabled), ime(ImeKind::Preedit, ""), ime(ImeKind::Disabled), kBackDown,
         kBackUp, TextEvent{"\xC3\xA9"}}},
       false},
  };
  for (const auto& c : cases) {
    AdapterImeState st;
    auto got = passes(st, c.groups);
    EXPECT_EQ(got, c.passes) << c.name;
    EXPECT_EQ(st.ime_active, c.ime_active_after) << c.name;
    EXPECT_TRUE(st.deferred_events.empty()) << c.name;
  }
}

TEST(TextInputAdapter, ReplaceCountIsBounded) {
  AdapterImeState st;
  Events pending;
  // The text is empty, so deletions are all that is queued: a count of 1000 is cut to the limit,
  // with two events for each deletion.
  queue_text_input(st, commit(1000, ""), pending);
  ASSERT_EQ(pending.size(), 2 * kMaxReplaceCount);
  for (size_t i = 0; i < pending.size(); ++i) EXPECT_EQ(pending[i], i % 2 ? kBackUp : kBackDown);
}

TEST(TextInputAdapter, FinishPassMovesHeldBackEventsAndAsksForAPass) {
  AdapterImeState st;
  Events pending;
  ImeRectSlot slot;
  // The Backspace pair lands in `pending` now; the start of the composition and its text stay in
  // the state.
  queue_text_input(st, marked(1, "e"), pending);
  Events first = std::move(pending);
  pending.clear();
  EXPECT_TRUE(finish_pass(st, pending, std::nullopt, slot));
  // Enabled and Preedit, moved over together. The second call finds nothing left and asks for no
  // pass.
  EXPECT_EQ(pending.size(), 2u);
  Events none;
  EXPECT_FALSE(finish_pass(st, none, std::nullopt, slot));
  EXPECT_TRUE(none.empty());
}

TEST(TextInputAdapter, PublishesTheFocusedFieldsCaret) {
  AdapterImeState st;
  Events pending;
  ImeRectSlot slot;
  // The rectangle is given by its corners and published as position and size: the height is 29 -
  // 12 = 17, and the zero width is raised to 1.
  finish_pass(st, pending, Rect{40, 12, 40, 29}, slot);  // a caret of zero width
  EXPECT_EQ(slot.get(), (ImeRect{true, 40, 12, 1, 17}));
  finish_pass(st, pending, Rect{10, 2, 13, 20}, slot);
  EXPECT_EQ(slot.get(), (ImeRect{true, 10, 2, 3, 18}));
  finish_pass(st, pending, std::nullopt, slot);
  EXPECT_FALSE(slot.get().valid);
  EXPECT_EQ(input_method_caret_rect(slot.get()), (ViewRect{0, 0, 1, 16}));
}

TEST(TextInputAdapter, KeysInsertNoTextDuringAComposition) {
  AdapterImeState st;
  EXPECT_TRUE(key_press_gives_text(st, {}));
  EXPECT_FALSE(key_press_gives_text(st, {.ctrl = true}));
  EXPECT_FALSE(key_press_gives_text(st, {.command = true}));
  // Shift and Alt may take part in typing a character, so they do not suppress text as Control and
  // Command do.
  EXPECT_TRUE(key_press_gives_text(st, {.shift = true, .alt = true}));
  st.ime_active = true;
  EXPECT_FALSE(key_press_gives_text(st, {}));
}

}  // namespace
}  // namespace quenlo::win
