// The bundle's editor in a Linux host: quenlo-host's X11 host (a top-level window, its frame and
// run loop) on a real X server, input sent by xdotool, pictures read back from the screen.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "editor_host.h"
#include "editor_in_host.h"
#include "host.h"
#include "look/pictures.h"
#include "test_support.h"
#include "x11_host.h"
#include "x_server.h"

namespace quenlo {
namespace {

using namespace vst3;

using Pixel = std::array<int, 4>;

Pixel pixel(const gui::RgbaImage& image, int x, int y) {
  const uint8_t* p = &image.pixels[static_cast<size_t>((y * image.width + x) * 4)];
  return {p[0], p[1], p[2], p[3]};
}

size_t differing_pixels(const gui::RgbaImage& a, const gui::RgbaImage& b) {
  if (a.width != b.width || a.height != b.height) return SIZE_MAX;
  size_t n = 0;
  for (size_t i = 0; i < a.pixels.size(); i += 4)
    n += std::equal(&a.pixels[i], &a.pixels[i + 3], &b.pixels[i]) ? 0 : 1;
  return n;
}

// The first row in column x, from y0 on, that has the panels' separator colour; -1 if none.
int separator_row(const gui::RgbaImage& image, int x, int y0, int y1) {
  for (int y = y0; y < y1 && y < image.height; ++y)
    if (pixel(image, x, y) == (Pixel{60, 60, 60, 255})) return y;
  return -1;
}

// The size x size block at the bottom right corner, where the resize grip is drawn.
std::vector<Pixel> corner(const gui::RgbaImage& image, int size) {
  std::vector<Pixel> block;
  for (int y = image.height - size; y < image.height; ++y)
    for (int x = image.width - size; x < image.width; ++x) block.push_back(pixel(image, x, y));
  return block;
}

std::optional<gui::RgbaImage> read_png(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  return decode_png_pixels(bytes);
}

// Runs the host's loop until the condition holds, for up to 10 s (a busy machine draws slowly).
template <typename Pred>
void run_until(host::X11EditorHost& host, Pred done) {
  for (int i = 0; i < 200 && !done(); ++i) host.run_for(std::chrono::milliseconds(50));
}

// The stand-in's host and the X11 one, side by side in one program.
struct EditorInX11 : test::EditorInHost {
  void SetUp() override {
    REQUIRE_X_SERVER();
    test::EditorInHost::SetUp();
  }
  std::unique_ptr<host::X11EditorHost> open_x11(std::optional<float> scale = std::nullopt) {
    auto host = host::X11EditorHost::open(*instance, scale);
    EXPECT_TRUE(host.has_value()) << host.error();
    return host ? std::move(*host) : nullptr;
  }
};

TEST_F(EditorInX11, TheRealWindowShowsTheStandInsPicturePixelForPixel) {
  auto host = open_x11();
  ASSERT_TRUE(host);
  EXPECT_NE(host->child_window(), 0u);
  // The host's run loop drives the frame timer: it keeps firing (within 10 s on a busy machine).
  // The docked panels measure themselves in the first frames, so the picture settles after a few.
  host->run_for(std::chrono::milliseconds(1000));
  uint64_t fires = host->timer_fires();
  run_until(*host, [&] { return host->timer_fires() >= fires + 3; });
  EXPECT_GE(host->timer_fires(), fires + 3);
  auto shot = host->screenshot();
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->width, 560);
  ASSERT_EQ(shot->height, 680);
  // ImageMagick's own capture of the window sees the same picture.
  test::TempDir dir;
  ASSERT_EQ(test::run_program({"import", "-window", std::to_string(host->window_id()),
                               "PNG32:" + (dir.path() / "import.png").string()}),
            0);
  auto imported = read_png(dir.path() / "import.png");
  ASSERT_TRUE(imported);
  EXPECT_EQ(differing_pixels(*shot, *imported), 0u);
  host.reset();

  auto stand_in = open();
  ASSERT_TRUE(stand_in);
  stand_in->run_ticks(30);  // settled, as the window is
  auto picture = stand_in->picture();
  ASSERT_TRUE(picture);
  gui::RgbaImage drawn{picture->width, picture->height, std::move(picture->rgba)};
  // The central panel's fill, and the separators under the header and over the bottom panel.
  EXPECT_EQ(pixel(*shot, 100, 340), (Pixel{15, 15, 17, 255}));
  int header_line = separator_row(*shot, 100, 0, 200);
  EXPECT_GT(header_line, 0);
  EXPECT_GT(separator_row(*shot, 100, header_line + 1, shot->height), header_line + 100);
  EXPECT_EQ(differing_pixels(*shot, drawn), 0u);
}

TEST_F(EditorInX11, DraggingTheGripWithARealPointerAsksTheHostToResize) {
  auto host = open_x11();
  ASSERT_TRUE(host);
  host->run_for(std::chrono::milliseconds(1000));
  std::string child = std::to_string(host->child_window());
  ASSERT_TRUE(test::xdotool({"mousemove", "--window", child, "551", "671", "mousedown", "1"}));
  host->run_for(std::chrono::milliseconds(60));
  ASSERT_TRUE(test::xdotool({"mousemove", "--window", child, "640", "760"}));
  host->run_for(std::chrono::milliseconds(60));
  ASSERT_TRUE(test::xdotool({"mousemove", "--window", child, "700", "800"}));
  host->run_for(std::chrono::milliseconds(60));
  ASSERT_TRUE(test::xdotool({"mouseup", "1"}));
  run_until(*host, [&] {
    return !host->resize_requests().empty() && host->resize_requests().back().width() >= 709;
  });
  host->run_for(std::chrono::milliseconds(60));
  // The editor's own answer to the drag: a request to its host's frame.
  ASSERT_FALSE(host->resize_requests().empty());
  EXPECT_EQ(host->resize_requests().back().width(), 709);
  EXPECT_EQ(host->resize_requests().back().height(), 809);
  ViewRect size{};
  host->view().getSize(&size);
  EXPECT_EQ(size.width(), 709);
  EXPECT_EQ(host->window_size(), (std::pair{709, 809}));
  auto shot = host->screenshot();
  ASSERT_TRUE(shot);
  // The grip is drawn again in the new corner.
  EXPECT_NE(corner(*shot, 14), std::vector<Pixel>(14 * 14, pixel(*shot, 100, 340)));
}

TEST_F(EditorInX11, AScaleFromTheHostSizesTheWindowInPixelsAndDrawsAsTheStandInAtThatScale) {
  auto host = open_x11(2.0f);
  ASSERT_TRUE(host);
  ViewRect size{};
  host->view().getSize(&size);
  EXPECT_EQ(size.width(), 1120);
  EXPECT_EQ(size.height(), 1360);
  host->run_for(std::chrono::milliseconds(1000));
  // A slow first pass holds the run loop; a few timer fires after it, the panels have settled.
  uint64_t fires = host->timer_fires();
  run_until(*host, [&] { return host->timer_fires() >= fires + 5; });
  auto shot = host->screenshot();
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 1120);
  EXPECT_EQ(shot->height, 1360);
  host.reset();
  auto stand_in = open(2.0f);
  ASSERT_TRUE(stand_in);
  stand_in->run_ticks(30);  // settled, as the window is
  auto picture = stand_in->picture();
  ASSERT_TRUE(picture);
  gui::RgbaImage drawn{picture->width, picture->height, std::move(picture->rgba)};
  EXPECT_EQ(pixel(*shot, 200, 680), (Pixel{15, 15, 17, 255}));
  EXPECT_EQ(differing_pixels(*shot, drawn), 0u);
}

TEST_F(EditorInX11, WithoutARunLoopTheViewRefusesToAttachAndSaysWhy) {
  auto host = host::X11EditorHost::open(*instance, std::nullopt, true);
  ASSERT_FALSE(host.has_value());
  EXPECT_EQ(host.error(), "The editor view refused to attach.");
  EXPECT_EQ(data.count_containing("the host offers no run loop"), 1u);
}

TEST_F(EditorInX11, OpeningResizingAndClosingFiftyTimesLeavesNothingRegisteredOrOpen) {
  for (int i = 0; i < 50; ++i) {
    auto host = open_x11();
    ASSERT_TRUE(host) << i;
    ASSERT_EQ(host->timers_registered(), 1u) << i;
    ASSERT_EQ(host->event_handlers_registered(), 1u) << i;
    host->run_for(std::chrono::milliseconds(20));
    ViewRect r{0, 0, 600 + i, 700};
    ASSERT_EQ(host->view().onSize(&r), kResultOk) << i;
    host->run_for(std::chrono::milliseconds(20));
    host->close_view();
    ASSERT_EQ(host->timers_registered(), 0u) << i;
    ASSERT_EQ(host->event_handlers_registered(), 0u) << i;
    ASSERT_EQ(host->child_window(), 0u) << i;
  }
  EXPECT_EQ(data.count_containing("editor: window opened"), 50u);
  EXPECT_EQ(data.count_containing("X error"), 0u);
}

TEST_F(EditorInX11, TheFullDemoScenarioOpenedByTheToolMatchesTheStandInsPicture) {
  test::TempDir dir;
  auto run = [&](const std::string& data_dir, std::vector<std::string> args) {
    std::vector<std::string> argv{QUENLO_HOST_TOOL, QUENLO_BUNDLE};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run_program(argv, {{"LYVO_CUBASE_QUENLO_DATA", (dir.path() / data_dir).string()},
                                    {"LYVO_QUENLO_DEMO", "full"}});
  };
  auto shot_path = dir.path() / "window-x11.png";
  // Long enough for the docked panels to settle on a busy machine.
  ASSERT_EQ(run("x11", {"--x11", "2000", "--screenshot", shot_path.string()}), 0);
  ASSERT_EQ(run("stand-in", {"--editor-frames", "20", "--png", (dir.path() / "frames").string()}),
            0);
  auto shot = read_png(shot_path);
  ASSERT_TRUE(shot);
  std::filesystem::path last;
  for (const auto& f : std::filesystem::directory_iterator(dir.path() / "frames"))
    last = std::max(last, f.path());
  auto drawn = read_png(last);
  ASSERT_TRUE(drawn);
  for (auto [x, y] : {std::pair{100, 10}, {100, 340}, {100, 670}, {100, 23}, {550, 670}})
    EXPECT_EQ(pixel(*shot, x, y), pixel(*drawn, x, y)) << x << "," << y;
  EXPECT_EQ(differing_pixels(*shot, *drawn), 0u);
}

}  // namespace
}  // namespace quenlo
