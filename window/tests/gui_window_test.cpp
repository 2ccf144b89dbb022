/*
 * Checks that a GUI window turns laid-out panels into the right pixels and that repaint requests
 * come due at the right time. The window tests open a window on a fake clock with the same three
 * coloured panels, tick it so that there is a frame, then read the framebuffer back and sample
 * single pixels. Panel sizes are in points and samples in pixels, so the backing scale decides
 * which row belongs to which panel. The shading-language and scheduler tests need no window.
 */
#include "shell/gui_window.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "fake_clock.h"
#include "gui/interact.h"
#include "gui/panels.h"
#include "gui/repaint.h"
#include "shell/gl_surface.h"

namespace quenlo::shell {
namespace {

// The image is packed RGBA, row by row from the top: in a frame 400 pixels wide, (10, 100) starts
// at byte (100 * 400 + 10) * 4 = 160040. There is no bounds check, so x and y must lie inside the
// image.
gui::Color32 pixel(const gui::RgbaImage& image, int x, int y) {
  size_t at =
      (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 4;
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

TEST(GlslVersion, FollowsTheContextsShadingLanguage) {
  EXPECT_EQ(glsl_version_for("4.50"), "#version 150");
  EXPECT_EQ(glsl_version_for("1.50 NVIDIA"), "#version 150");
  EXPECT_EQ(glsl_version_for("1.30"), "#version 130");
  EXPECT_EQ(glsl_version_for("1.20"), "#version 120");
  EXPECT_EQ(glsl_version_for(""), "#version 120");
}

// The build callback keeps a reference to `builds`, so the counter must outlive the window; the
// tests declare it first. The central panel comes last and fills what the docked ones leave.
GuiCallbacks three_panels(int& builds) {
  GuiCallbacks callbacks;
  callbacks.build = [&builds](gui::Context&) { ++builds; };
  callbacks.update = [](gui::Context& gui) {
    gui::top_panel(gui, "top", {12, gui::rgb(200, 0, 0)}, [] {});
    gui::bottom_panel(gui, "bottom", {12, gui::rgb(0, 200, 0)}, [] {});
    gui::central_panel(gui, "central", {12, gui::rgb(0, 0, 200)}, [] {});
  };
  return callbacks;
}

TEST(GuiWindow, DrawsPanelsIntoItsFramebufferAtTheBackingScale) {
  FakeClock clock;
  int builds = 0;
  auto window = GuiWindow::open({200, 100}, 2.0f, clock, three_panels(builds));
  ASSERT_TRUE(window) << window.error();
  EXPECT_EQ(builds, 1);
  EXPECT_TRUE((*window)->tick());   // the first tick always draws
  EXPECT_FALSE((*window)->tick());  // nothing asked for another
  auto frame = (*window)->read_frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 400);
  EXPECT_EQ(frame->height, 200);
  // Empty docked panels are two margins high: 24 points, 48 pixels.
  EXPECT_EQ(pixel(*frame, 10, 10), (gui::Color32{200, 0, 0, 255}));
  EXPECT_EQ(pixel(*frame, 10, 100), (gui::Color32{0, 0, 200, 255}));
  EXPECT_EQ(pixel(*frame, 10, 190), (gui::Color32{0, 200, 0, 255}));
}

TEST(GuiWindow, DockedPanelsDrawASeparatorOnTheirInnerEdge) {
  FakeClock clock;
  int builds = 0;
  auto window = GuiWindow::open({200, 100}, 1.0f, clock, three_panels(builds));
  ASSERT_TRUE(window) << window.error();
  ASSERT_TRUE((*window)->tick());
  auto frame = (*window)->read_frame();
  ASSERT_TRUE(frame);
  // At scale 1 the top panel takes rows 0 to 23 and its line is the last of them; the bottom panel
  // starts at row 100 - 24 = 76, with its line first.
  EXPECT_EQ(pixel(*frame, 10, 22), (gui::Color32{200, 0, 0, 255}));
  EXPECT_EQ(pixel(*frame, 10, 23), (gui::Color32{60, 60, 60, 255}));
  EXPECT_EQ(pixel(*frame, 10, 24), (gui::Color32{0, 0, 200, 255}));
  EXPECT_EQ(pixel(*frame, 10, 76), (gui::Color32{60, 60, 60, 255}));
  EXPECT_EQ(pixel(*frame, 10, 77), (gui::Color32{0, 200, 0, 255}));
}

TEST(GuiWindow, APaintLeftForTheReadGivesTheSamePixels) {
  FakeClock clock;
  int builds = 0;
  auto eager = GuiWindow::open({200, 100}, 1.0f, clock, three_panels(builds));
  auto lazy = GuiWindow::open({200, 100}, 1.0f, clock, three_panels(builds));
  ASSERT_TRUE(eager && lazy);
  (*lazy)->paint_only_when_read(true);
  ASSERT_TRUE((*eager)->tick());
  ASSERT_TRUE((*lazy)->tick());
  auto painted = (*eager)->read_frame();
  auto later = (*lazy)->read_frame();
  ASSERT_TRUE(painted && later);
  EXPECT_EQ(later->pixels, painted->pixels);
  EXPECT_EQ(pixel(*later, 10, 50), (gui::Color32{0, 0, 200, 255}));
  EXPECT_EQ((*lazy)->read_frame()->pixels, painted->pixels);  // read twice: painted once
}

TEST(RepaintScheduler, AnimationsAreDueButNoChangeIs) {
  gui::RepaintScheduler s;
  MonoTime t0{};
  s.request_now(t0 + std::chrono::milliseconds(5), gui::RepaintReason::Animation);
  s.request_after(t0, std::chrono::milliseconds(150));
  ASSERT_TRUE(s.due_at());
  EXPECT_EQ(*s.due_at(), t0 + std::chrono::milliseconds(5));  // the earliest, whatever the reason
  EXPECT_TRUE(s.due(t0 + std::chrono::milliseconds(5)));
  EXPECT_EQ(s.change_due_at(), t0 + std::chrono::milliseconds(150));
  // An earlier request wins: the change due time moves from 150 ms to 1 ms. The animation at 5 ms
  // did not count towards it.
  s.request_now(t0 + std::chrono::milliseconds(1));
  EXPECT_EQ(s.change_due_at(), t0 + std::chrono::milliseconds(1));
  s.clear();
  EXPECT_FALSE(s.due_at());
  EXPECT_FALSE(s.change_due_at());
}

}  // namespace
}  // namespace quenlo::shell
