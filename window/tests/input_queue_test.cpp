/*
 * Pushes events into an input queue, then takes them out pass by pass and checks where each pass
 * ends. A pass is the leading run of queued events that can be handed over together. It stops
 * before an event that would hide one already in it, as a release would hide its press, and what
 * is left waits for the next call.
 */
#include "gui/input_queue.h"

#include <gtest/gtest.h>

namespace quenlo::gui {
namespace {

KeyEvent key(Key k, bool pressed) {
  KeyEvent e;
  e.key = k;
  e.pressed = pressed;
  return e;
}

PointerButtonEvent button(bool pressed, PointerButton b = PointerButton::Primary) {
  return PointerButtonEvent{{10, 10}, b, pressed, {}};
}

// Removes the pass it measures, so successive calls give the sizes of successive passes.
size_t pass_size(InputQueue& q) {
  return q.take_pass().size();
}

TEST(InputQueue, APressAndReleaseBetweenTwoPassesAreFedOnePassEach) {
  InputQueue q;
  q.push(PointerMoved{{10, 10}}, {});
  q.push(button(true), {});
  q.push(button(false), {});
  EXPECT_EQ(pass_size(q), 2u);  // the move and the press
  EXPECT_EQ(pass_size(q), 1u);  // the release
  EXPECT_TRUE(q.empty());
}

TEST(InputQueue, EndsAPassBeforeAnythingThatWouldHideAnEventAlreadyInIt) {
  struct Case {
    const char* what;
    std::vector<InputEvent> events;
    std::vector<size_t> passes;
  };
  // In the second case the press goes alone, then the move and the release share a pass, giving
  // {1, 2}. Enter up has to wait for the next pass after Enter down, but Tab down may join it
  // because it is another key.
  const Case cases[] = {
      {"moves merge", {PointerMoved{{1, 1}}, PointerMoved{{2, 2}}, Scroll{{0, 3}}}, {3}},
      {"a move after a press waits", {button(true), PointerMoved{{5, 5}}, button(false)}, {1, 2}},
      {"the pointer leaving after a press waits", {button(true), PointerGone{}}, {1, 1}},
      {"two buttons change one at a time",
       {button(true), button(true, PointerButton::Secondary)},
       {1, 1}},
      {"a key down and up",
       {key(Key::Enter, true), key(Key::Enter, false), key(Key::Tab, true)},
       {1, 2}},
      {"text and other keys flow",
       {key(Key::A, true), TextEvent{"a"}, key(Key::C, true), TextEvent{"c"}},
       {4}},
      {"unknown keys never split", {KeyEvent{}, KeyEvent{}, FocusEvent{true}}, {3}},
  };
  for (const auto& c : cases) {
    InputQueue q;
    for (const auto& e : c.events) q.push(e, {});
    // This ends only because a non-empty queue gives up at least one event per pass.
    std::vector<size_t> passes;
    while (!q.empty()) passes.push_back(pass_size(q));
    EXPECT_EQ(passes, c.passes) << c.what;
  }
}

TEST(InputQueue, KeepsTheOrderOfEvents) {
  InputQueue q;
  q.push(TextEvent{"a"}, {});
  q.push(button(true), {});
  q.push(TextEvent{"b"}, {});
  q.push(PointerMoved{{1, 2}}, {});
  auto first = q.take_pass();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(std::get<TextEvent>(first[0].event).text, "a");
  EXPECT_EQ(std::get<TextEvent>(first[2].event).text, "b");
  auto second = q.take_pass();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(std::get<PointerMoved>(second[0].event).pos, (Vec2{1, 2}));
}

}  // namespace
}  // namespace quenlo::gui
