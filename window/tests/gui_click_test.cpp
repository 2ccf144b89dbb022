#include <gtest/gtest.h>
#include <imgui.h>

#include "fake_clock.h"
#include "gui/interact.h"
#include "gui/panels.h"
#include "shell/gui_window.h"

namespace quenlo::shell {
namespace {

// A window with two buttons in its central panel that counts their clicks and drags.
struct ButtonsWindow {
  FakeClock clock;
  int clicks_a = 0, clicks_b = 0, double_clicks = 0;
  gui::Vec2 dragged;
  bool b_was_dragged = false;
  std::unique_ptr<GuiWindow> window;

  explicit ButtonsWindow(double max_click_s = 3.0) {
    GuiCallbacks callbacks;
    callbacks.build = [max_click_s](gui::Context& gui) {
      gui.click_tolerance = {max_click_s, 14.0f};
    };
    callbacks.update = [this](gui::Context& gui) {
      gui::central_panel(gui, "central", {12, gui::rgb(15, 15, 17)}, [&] {
        if (gui::allocate_and_interact(gui, "A", {60, 22}, gui::Sense::Click).clicked) ++clicks_a;
        auto b = gui::allocate_and_interact(gui, "B", {60, 22}, gui::Sense::ClickAndDrag);
        if (b.clicked) ++clicks_b;
        if (b.double_clicked) ++double_clicks;
        if (b.dragged) dragged = {dragged.x + b.drag_delta.x, dragged.y + b.drag_delta.y};
        b_was_dragged = b_was_dragged || b.dragged;
      });
    };
    window = std::move(*GuiWindow::open({300, 200}, 1.0f, clock, callbacks));
    step();
  }
  // One 15 ms tick.
  void step() {
    clock.advance(std::chrono::milliseconds(15));
    window->tick();
  }
  gui::Vec2 centre(const char* label) {
    const auto* w = window->context().widgets().find(label);
    EXPECT_NE(w, nullptr) << label;
    return w != nullptr ? w->rect.center() : gui::Vec2{};
  }
  void press(gui::Vec2 at, bool down) {
    window->push_event(gui::PointerButtonEvent{at, gui::PointerButton::Primary, down, {}});
  }
};

TEST(GuiClicks, APressAndReleaseBetweenTwoFramesIsOneClickOnTheLabelledWidget) {
  ButtonsWindow w;
  gui::Vec2 a = w.centre("A");
  w.window->push_event(gui::PointerMoved{a});
  w.press(a, true);
  w.press(a, false);
  for (int i = 0; i < 4; ++i) w.step();
  EXPECT_EQ(w.clicks_a, 1);
  EXPECT_EQ(w.clicks_b, 0);
  EXPECT_EQ(w.window->context().widgets().find("A")->sense, gui::Sense::Click);
  EXPECT_EQ(w.window->context().widgets().find("nothing"), nullptr);
}

TEST(GuiClicks, APressLongerThanTheToleranceOrMovedTooFarIsNoClick) {
  ButtonsWindow w(0.5);
  gui::Vec2 a = w.centre("A");
  w.press(a, true);
  w.step();
  w.clock.advance(std::chrono::milliseconds(600));
  w.press(a, false);
  w.step();
  EXPECT_EQ(w.clicks_a, 0);
  // Held 0.3 s: a click.
  w.press(a, true);
  w.step();
  w.clock.advance(std::chrono::milliseconds(300));
  w.press(a, false);
  w.step();
  EXPECT_EQ(w.clicks_a, 1);
  // Dragged 20 points away and back before the release: no click, but B was dragged.
  gui::Vec2 b = w.centre("B");
  w.press(b, true);
  w.step();
  w.window->push_event(gui::PointerMoved{{b.x + 20, b.y}});
  w.step();
  w.window->push_event(gui::PointerMoved{b});
  w.step();
  w.press(b, false);
  w.step();
  EXPECT_EQ(w.clicks_b, 0);
  EXPECT_FLOAT_EQ(w.dragged.x, 0.0f);  // +20, then -20
}

TEST(GuiClicks, AQuickClickCountsEvenWhenTheReleaseIsDeliveredBySlowPass) {
  ButtonsWindow w(0.5);
  gui::Vec2 a = w.centre("A");
  // Pressed and released 0.1 s apart, but the pass that hands over the release comes 2 s later
  // (a busy machine): the hold lasted 0.1 s.
  w.press(a, true);
  w.clock.advance(std::chrono::milliseconds(100));
  w.press(a, false);
  w.step();
  w.clock.advance(std::chrono::seconds(2));
  w.step();
  EXPECT_EQ(w.clicks_a, 1);
  // A press still held past the tolerance by the clock is a drag, not a click, though the
  // pointer moved only a point (well within the distance).
  gui::Vec2 b = w.centre("B");
  w.press(b, true);
  w.step();
  EXPECT_FALSE(w.b_was_dragged);
  w.clock.advance(std::chrono::seconds(1));
  w.window->push_event(gui::PointerMoved{{b.x + 1, b.y}});
  w.step();
  EXPECT_TRUE(w.b_was_dragged);
  w.press(b, false);
  w.step();
  EXPECT_EQ(w.clicks_b, 0);
}

TEST(GuiClicks, TwoQuickClicksAreADoubleClickAndInputMakesPassesDue) {
  ButtonsWindow w;
  gui::Vec2 b = w.centre("B");
  EXPECT_FALSE(w.window->context().pass_due());
  w.press(b, true);
  EXPECT_TRUE(w.window->context().pass_due());
  w.press(b, false);
  w.press(b, true);
  w.press(b, false);
  for (int i = 0; i < 6; ++i) w.step();
  EXPECT_EQ(w.clicks_b, 2);
  EXPECT_EQ(w.double_clicks, 1);
}

}  // namespace
}  // namespace quenlo::shell
