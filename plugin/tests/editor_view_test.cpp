// The editor as a host opens it: the bundle's view attached to an NSView of the host's AppKit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "editor_in_host.h"
#include "mac/plugin_view.h"

namespace quenlo {
namespace {

using namespace vst3;

using EditorInHost = test::EditorInHost;

std::array<int, 4> pixel(const appkit::Bitmap& b, int x, int y) {
  const uint8_t* p = &b.rgba[static_cast<size_t>((y * b.width + x) * 4)];
  return {p[0], p[1], p[2], p[3]};
}

TEST_F(EditorInHost, TheViewTakesAnNsViewParentAndTheAllowedSizes) {
  IPlugView* view = instance->controller().createView(kEditorViewType);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeNSView), kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
  EXPECT_EQ(view->attached(nullptr, kPlatformTypeNSView), kResultFalse);
  EXPECT_EQ(view->canResize(), kResultTrue);
  ViewRect size{};
  EXPECT_EQ(view->getSize(&size), kResultOk);
  EXPECT_EQ(size.width(), 560);
  EXPECT_EQ(size.height(), 680);
  ViewRect huge{10, 10, 10 + 5000, 10 + 5000};
  EXPECT_EQ(view->checkSizeConstraint(&huge), kResultTrue);
  EXPECT_EQ(huge.width(), 1600);
  EXPECT_EQ(huge.height(), 1400);
  ViewRect tiny{0, 0, 10, 10};
  view->checkSizeConstraint(&tiny);
  EXPECT_EQ(tiny.width(), 420);
  EXPECT_EQ(tiny.height(), 520);
  // Coordinates at int32's edges: sides are taken wide, the result stops at the limits, and the
  // widest rectangle is the largest size, not the smallest.
  const int32 MAX = std::numeric_limits<int32>::max(), MIN = std::numeric_limits<int32>::min();
  struct Edge {
    ViewRect rect, want;
  };
  for (const Edge& e : {Edge{{0, 0, MAX, MAX}, {0, 0, 1600, 1400}},
                        Edge{{MIN, MIN, MAX, MAX}, {MIN, MIN, MIN + 1600, MIN + 1400}},
                        Edge{{MAX - 10, MAX - 10, MAX, MAX}, {MAX - 10, MAX - 10, MAX, MAX}},
                        Edge{{MAX, MAX, MIN, MIN}, {MAX, MAX, MAX, MAX}}}) {
    ViewRect r = e.rect;
    EXPECT_EQ(view->checkSizeConstraint(&r), kResultTrue);
    EXPECT_EQ(std::tie(r.left, r.top, r.right, r.bottom),
              std::tie(e.want.left, e.want.top, e.want.right, e.want.bottom))
        << e.rect.left << " " << e.rect.right;
  }
  view->release();
}

TEST_F(EditorInHost, OpensInTheHostsAppKitAndDrawsTheThreePanelWindow) {
  auto host = open();
  ASSERT_TRUE(host);
  // The plug-in registered its view class and timer with the host's AppKit, not a copy of its own.
  ASSERT_NE(host->plugin_view(), nullptr);
  EXPECT_TRUE(host->plugin_view()->class_name().starts_with(mac::kPluginViewPrefix));
  EXPECT_EQ(appkit::class_names_with_prefix(mac::kPluginViewPrefix).size(), 1u);
  ASSERT_NE(host->drawing_view(), nullptr);
  EXPECT_EQ(host->drawing_view()->class_name(), "PassThroughOpenGLView_LyvoQuenlo1");
  EXPECT_EQ(appkit::app().run_loop().timer_count(), 1u);
  host->run_ticks(3);
  EXPECT_EQ(host->presented_frames(), 3u);
  auto picture = host->picture();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 560);
  EXPECT_EQ(picture->height, 680);
  // Panel fill in the top, central and bottom panels; the separators between them; the grip.
  EXPECT_EQ(pixel(*picture, 100, 10), (std::array<int, 4>{15, 15, 17, 255}));
  EXPECT_EQ(pixel(*picture, 100, 340), (std::array<int, 4>{15, 15, 17, 255}));
  EXPECT_EQ(pixel(*picture, 100, 670), (std::array<int, 4>{15, 15, 17, 255}));
  // One separator under the header and one over the Create panel, where their contents end.
  std::vector<int> separators;
  for (int y = 0; y < picture->height; ++y)
    if (pixel(*picture, 2, y) == std::array<int, 4>{60, 60, 60, 255}) separators.push_back(y);
  ASSERT_EQ(separators.size(), 2u);
  EXPECT_LT(separators[0], 100);
  EXPECT_GT(separators[1], 400);
  EXPECT_EQ(data.count_containing("editor: window opened"), 1u);
  EXPECT_EQ(data.count_containing("editor: first frame drawn in"), 1u);
}

TEST_F(EditorInHost, DraggingTheGripAsksTheHostToResizeAndTheWindowFollows) {
  auto host = open();
  ASSERT_TRUE(host);
  host->run_ticks(2);
  host->mouse(appkit::EventType::LeftMouseDown, 551, 671);
  host->run_ticks(2);
  host->mouse(appkit::EventType::LeftMouseDragged, 700, 800);
  host->run_ticks(2);
  host->mouse(appkit::EventType::LeftMouseUp, 700, 800);
  host->run_ticks(3);
  ASSERT_FALSE(host->resize_requests().empty());
  EXPECT_EQ(host->resize_requests().back().width(), 709);
  EXPECT_EQ(host->resize_requests().back().height(), 809);
  ViewRect size{};
  host->view().getSize(&size);
  EXPECT_EQ(size.width(), 709);
  auto picture = host->picture();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 709);
  EXPECT_EQ(picture->height, 809);
  EXPECT_EQ(appkit::app().cursor(), appkit::CursorKind::ResizeNorthWestSouthEast);
}

TEST_F(EditorInHost, AScaleGivenBeforeOpeningIsTakenAndOneWhileOpenIsRefused) {
  auto host = open(2.0f);
  ASSERT_TRUE(host);
  host->run_ticks(1);
  auto picture = host->picture();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 1120);
  auto support = vst3host::query<IPlugViewContentScaleSupport>(&host->view());
  ASSERT_TRUE(support);
  EXPECT_EQ(support->setContentScaleFactor(1.0f), kResultFalse);
  IPlugView* closed = instance->controller().createView(kEditorViewType);
  auto closed_support = vst3host::query<IPlugViewContentScaleSupport>(closed);
  EXPECT_EQ(closed_support->setContentScaleFactor(0.0f), kResultFalse);
  EXPECT_EQ(closed_support->setContentScaleFactor(std::nanf("")), kResultFalse);
  // At 100 the window alone would need 15 GB of pixels.
  EXPECT_EQ(closed_support->setContentScaleFactor(100.0f), kResultFalse);
  EXPECT_EQ(closed_support->setContentScaleFactor(8.0f), kResultOk);
  EXPECT_EQ(closed_support->setContentScaleFactor(1.5f), kResultOk);
  closed_support.reset();
  closed->release();
}

// Some hosts let go of the plug-in before its editor view: the view keeps the plug-in object
// alive, so its window goes on drawing and closes cleanly when the host releases it last.
TEST_F(EditorInHost, AViewReleasedAfterItsPlugInKeepsThePlugInUntilItGoes) {
  auto host = open();
  ASSERT_TRUE(host);
  host->run_ticks(2);
  IComponent* component = &instance->component();
  component->addRef();
  instance.reset();  // terminate and release, as the host does, with the window still open
  EXPECT_EQ(component->release(), 1u);  // the view's reference is the one left
  host->run_ticks(2);
  EXPECT_EQ(host->presented_frames(), 4u);
  ViewRect size{};
  EXPECT_EQ(host->view().getSize(&size), kResultOk);
  EXPECT_EQ(size.width(), 560);
  EXPECT_EQ(size.height(), 680);
  host.reset();  // removed, no frame, released: the plug-in object goes with the view
  EXPECT_EQ(appkit::app().run_loop().timer_count(), 0u);
  EXPECT_TRUE(appkit::app().windows().empty());
}

TEST_F(EditorInHost, OpeningAndClosingAHundredTimesLeavesNoViewClassTimerOrWindow) {
  for (int i = 0; i < 100; ++i) {
    auto host = open();
    ASSERT_TRUE(host) << i;
    host->run_ticks(1);
    ASSERT_EQ(host->presented_frames(), 1u) << i;
    host.reset();
    ASSERT_EQ(appkit::app().run_loop().timer_count(), 0u) << i;
  }
  EXPECT_TRUE(appkit::class_names_with_prefix(mac::kPluginViewPrefix).empty());
  EXPECT_EQ(appkit::class_names_with_prefix("PassThroughOpenGLView_LyvoQuenlo1").size(), 1u);
  EXPECT_TRUE(appkit::app().windows().empty());
  EXPECT_EQ(appkit::app().notifications().observer_count(), 0u);
  EXPECT_EQ(data.count_containing("editor: window opened"), 100u);
}

}  // namespace
}  // namespace quenlo
