/*
 * Checks the fader arithmetic, the pointer fraction and the grip's size clamp as plain calls, then
 * the widgets inside a running editor. The drag tests pass one optional state through successive
 * fader_logic calls, which fill and clear it, so the order of calls is the gesture. The window
 * tests open and settle a rig, send input, and run frames before reading click counters, the
 * widget record or the requested size.
 */
#include "editor/widgets.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>

#include "editor/resize_grip.h"
#include "editor_rig.h"
#include "gui/interact.h"
#include "gui/panels.h"
#include "shell/png_file.h"

namespace quenlo {
namespace {

// The caller supplies the current value on every call, as the drag state holds the anchor and not
// the latest answer.
FaderSettings volume(float value, bool jump = false) {
  FaderSettings s;
  s.jump_to_click = jump;
  s.track_start_x = 100;
  s.track_end_x = 200;  // 100 points for the range
  s.value = value;
  s.minimum = -40;
  s.maximum = 6;
  s.step = 1;
  s.fine_step = 0.1f;
  s.double_click_value = 0;
  return s;
}

// Pointer held down without a double click: the first flag is the double click, the second the
// button.
FaderPointer down_at(float x, bool shift = false) {
  return FaderPointer{false, true, x, shift};
}

TEST(FaderDrag, LessThanHalfAStepIsNoChangeAndAPressReanchorsWhereTheValueIs) {
  std::optional<FaderDragState> state;
  EXPECT_EQ(fader_logic(state, down_at(150), volume(0)), std::pair(false, 0.0f));
  // 46 dB over 100 points: 1 point is 0.46 dB, rounded to a whole step: no change.
  EXPECT_EQ(fader_logic(state, down_at(151), volume(0)), std::pair(false, 0.0f));
  // 10 points: 4.6 dB -> 5 steps.
  EXPECT_EQ(fader_logic(state, down_at(160), volume(0)), std::pair(true, 5.0f));
  // A pointer that is not down ends the drag: the state is cleared and the value passed in comes
  // back unchanged.
  EXPECT_EQ(fader_logic(state, FaderPointer{}, volume(5)), std::pair(false, 5.0f));
  EXPECT_FALSE(state.has_value());
  // A new press anchors at the value reached, wherever the pointer is.
  EXPECT_EQ(fader_logic(state, down_at(120), volume(5)), std::pair(false, 5.0f));
  EXPECT_FLOAT_EQ(state->anchor_value, 5.0f);
  EXPECT_FLOAT_EQ(fader_logic(state, down_at(118), volume(5)).second, 4.0f);  // -0.92 -> -1
}

TEST(FaderDrag, ShiftMidDragReanchorsAndGoesOnInFineStepsAtATenthOfTheSpeed) {
  std::optional<FaderDragState> state;
  fader_logic(state, down_at(100), volume(-20));
  auto [changed, value] = fader_logic(state, down_at(120), volume(-20));  // +9.2 -> +9
  EXPECT_TRUE(changed);
  EXPECT_FLOAT_EQ(value, -11.0f);
  // Shift: no jump, the anchor moves to the current value and pointer.
  auto fine = fader_logic(state, down_at(120, true), volume(-11));
  EXPECT_FALSE(fine.first);
  EXPECT_FLOAT_EQ(fine.second, -11.0f);
  EXPECT_TRUE(state->fine);
  // 10 points at a tenth of the speed: 0.46 dB -> 0.5 in steps of 0.1.
  auto after = fader_logic(state, down_at(130, true), volume(-11));
  EXPECT_TRUE(after.first);
  // Compared with a tolerance, as steps of 0.1 are not exact in float.
  EXPECT_NEAR(after.second, -10.5f, 1e-4);
  // Shift let go: re-anchored again, whole steps at full speed.
  EXPECT_FALSE(fader_logic(state, down_at(130), volume(-10.5f)).first);
  EXPECT_FALSE(state->fine);
}

TEST(FaderDrag, JumpToClickAnchorsAtThePressAndDoubleClickAlwaysAnswersItsValue) {
  std::optional<FaderDragState> state;
  auto jumped = fader_logic(state, down_at(150), volume(0, true));  // middle of -40..6
  EXPECT_TRUE(jumped.first);
  EXPECT_FLOAT_EQ(jumped.second, -17.0f);
  // 850 points past the anchor would add 391 dB to -17, so the maximum of 6 answers.
  EXPECT_FLOAT_EQ(fader_logic(state, down_at(1000), volume(-17, true)).second, 6.0f);  // clamped
  FaderPointer twice{true, true, 150.0f, false};
  // The double click reports a change even when the value is the same, and it leaves no drag
  // behind although the button is down.
  EXPECT_EQ(fader_logic(state, twice, volume(0)), std::pair(true, 0.0f));  // already 0: still
  EXPECT_FALSE(state.has_value());
}

TEST(PointerFraction, UsesTheHeldPointerElseTheHoveringOneClamped) {
  gui::Response r;
  r.rect = {{100, 0}, {200, 20}};
  // Neither held nor hovering: there is no fraction at all, rather than 0.
  EXPECT_FALSE(pointer_fraction(r));
  r.hovered = true;
  r.hover_pos = gui::Vec2{125, 5};
  EXPECT_FLOAT_EQ(*pointer_fraction(r), 0.25f);
  // The hover position is still set, so this also shows that the held pointer wins: (260 - 100) /
  // 100 = 1.6, clamped to 1.
  r.interact_pointer_pos = gui::Vec2{260, 5};
  EXPECT_FLOAT_EQ(*pointer_fraction(r), 1.0f);
}

TEST(ResizeGrip, ClampsTheSizeTheDragAsksFor) {
  struct Case {
    gui::Vec2 pointer;
    WindowSize size;
  };
  // The size is the pointer plus 9 points on each axis, rounded, then held within 420 x 520 and
  // 1600 x 1400. So 600.4 gives 609.4 and 609, and 700.6 gives 709.6 and 710. Each axis is clamped
  // on its own.
  const Case cases[] = {
      {{5000, 5000}, {1600, 1400}}, {{0, 0}, {420, 520}},         {{600.4f, 700.6f}, {609, 710}},
      {{-50, 900}, {420, 909}},     {{1590.6f, 20}, {1600, 520}},
  };
  for (const auto& c : cases) EXPECT_EQ(grip_size(c.pointer), c.size) << c.pointer.x;
}

// The editor with a gallery of the widgets in its central panel.
struct Gallery : test::EditorRig {
  bool on = false;
  int icon_clicks = 0, disabled_clicks = 0, busy_clicks = 0, link_clicks = 0, create_clicks = 0;
  Gallery() {
    // Replaced before the window opens, so even the first frame draws the gallery and not the
    // editor's own panels.
    editor->panels() = {};  // the gallery alone
    // The closure keeps a pointer to this Gallery and runs on every frame, so the object must stay
    // where it was built.
    editor->panels().central = [this](gui::Context& gui, EditorUiState&, ChannelEditor&,
                                      const FrameSnapshot&) {
      if (icon_button(gui, "+", "Add", true, false).clicked) ++icon_clicks;
      ImGui::SameLine();
      icon_button(gui, "\u2699", "Settings", true, true);
      ImGui::SameLine();
      if (icon_button(gui, "\u00d7", "Close", false, false).clicked) ++disabled_clicks;
      if (link_button(gui, "Open Lyvo").clicked) ++link_clicks;
      light_button(gui, "Sign in");
      toggle_switch(gui, on, "Auto insert");
      take_pill(gui, "import", "Import to this channel", false, false);
      ImGui::SameLine();
      take_pill(gui, "\u2261 WAV", "Drag onto a track", true, false);
      ImGui::SameLine();
      if (take_pill(gui, "busy", "Working", false, true).clicked) ++busy_clicks;
      if (create_disc_button(gui, true).clicked) ++create_clicks;
      ImGui::SameLine();
      create_disc_button(gui, false);
      gui::RectF spin = gui::allocate({30, 30});
      spinner(gui, look::kAccent, spin.center(), 10);
    };
    open({360, 420});
    settle();
  }
};

TEST(Widgets, APersonClicksThemByTheirLabels) {
  Gallery g;
  g.click("Auto insert");
  // The switch writes through the reference it was given, so the flag changes in a later frame and
  // not at the click call.
  g.frames_in(3);
  EXPECT_TRUE(g.on);
  g.click("Add");
  g.click("Close");  // disabled
  g.click("busy");   // busy pill
  g.click("Open Lyvo");
  g.click("Create");  // the enabled one is recorded first
  g.frames_in(12);
  EXPECT_EQ(g.icon_clicks, 1);
  EXPECT_EQ(g.disabled_clicks, 0);
  EXPECT_EQ(g.busy_clicks, 0);
  EXPECT_EQ(g.link_clicks, 1);
  EXPECT_EQ(g.create_clicks, 1);
  const auto& record = g.window->context().widgets();
  EXPECT_FALSE(record.find("Close")->enabled);
  // A disabled or busy widget is still recorded, but senses hover alone; that is why its counter
  // stayed at 0.
  EXPECT_EQ(record.find("Close")->sense, gui::Sense::Hover);
  EXPECT_EQ(record.find("\u2261 WAV")->sense, gui::Sense::ClickAndDrag);
  EXPECT_EQ(record.find("busy")->sense, gui::Sense::Hover);
  // Both discs share one label, so the index picks the second, disabled one.
  EXPECT_EQ(record.find("Create", 1)->sense, gui::Sense::Hover);
  EXPECT_EQ(record.find("Auto insert")->rect.width(), 40.0f);
  EXPECT_EQ(record.find("import")->rect.height(), 22.0f);
}

TEST(Widgets, HoverShowsTheirCursorsAndASpinnerKeepsFramesComing) {
  Gallery g;
  g.move(g.centre_of("\u2261 WAV"));
  g.frames_in(2);
  EXPECT_EQ(g.window->context().cursor(), gui::Cursor::Grab);
  g.move(g.centre_of("Add"));
  g.frames_in(2);
  EXPECT_EQ(g.window->context().cursor(), gui::Cursor::PointingHand);
  g.frames_in(50);  // input is 0.7 s old, but the spinners turn
  // Every frame asked for was drawn, though no new input came.
  EXPECT_EQ(g.frames_in(10), 10);

  std::filesystem::create_directories(QUENLO_TEST_PICTURES);
  auto frame = g.window->read_frame();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(shell::write_png(std::string(QUENLO_TEST_PICTURES) + "/widgets.png", *frame));
}

TEST(Widgets, DraggingTheGripAsksForTheClampedSizeOnlyWhenItChanges) {
  test::EditorRig rig;
  rig.open();
  rig.settle();
  gui::Vec2 grip = rig.centre_of("Drag to resize");
  // The grip's centre lies 9 points inside the 560 x 680 corner, the same 9 that grip_size adds
  // back. Pressing there therefore asks for the present size.
  EXPECT_EQ(grip, (gui::Vec2{551, 671}));
  rig.move(grip);
  rig.press(grip, true);
  rig.frames_in(2);
  EXPECT_FALSE(rig.window_state->requested_size());  // 560 x 680 is the size it has
  // The held grip keeps following the pointer outside the window.
  rig.move({3000, 3000});
  rig.frames_in(2);
  EXPECT_EQ(rig.window_state->requested_size(), (WindowSize{1600, 1400}));
  // Cleared so that the next check can pass on a new request alone.
  rig.window_state->set_requested_size(std::nullopt);
  rig.move({-100, -100});
  rig.frames_in(2);
  EXPECT_EQ(rig.window_state->requested_size(), (WindowSize{420, 520}));
  rig.press({-100, -100}, false);
  rig.frames_in(2);
}

}  // namespace
}  // namespace quenlo
