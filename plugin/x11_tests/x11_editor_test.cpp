// The bundle's editor in a Linux host: quenlo-host's X11 host (a top-level window, its frame and
// run loop) on a real X server, input sent by xdotool, pictures read back from the screen.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "editor/editor_frame.h"
#include "editor/editor_view.h"
#include "editor/panel_paint.h"
#include "editor/panel_rules.h"
#include "editor/test_hooks.h"
#include "editor_host.h"
#include "editor_in_host.h"
#include "editor_rig.h"
#include "engine/demo.h"
#include "host.h"
#include "look/pictures.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "recording_spawner.h"
#include "shell/png_file.h"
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

Pixel pixel_of(gui::Color32 c) {
  return {c.r, c.g, c.b, c.a};
}

std::optional<gui::RgbaImage> read_png(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  return decode_png_pixels(bytes);
}

// Runs the host's loop until the condition holds, for up to 30 s (a busy machine draws slowly);
// answers whether it holds.
template <typename Pred>
bool run_until(host::X11EditorHost& host, Pred done) {
  for (int i = 0; i < 600 && !done(); ++i) host.run_for(std::chrono::milliseconds(50));
  return done();
}

// Drags the resize grip from the window's first size to 700 x 800 with the real pointer, once the
// first frames are drawn; false when the pointer could not be driven.
bool drag_grip(host::X11EditorHost& host) {
  host.run_for(std::chrono::milliseconds(1000));
  // The grip is laid out once the first frames are drawn, which a busy machine makes late.
  uint64_t fires = host.timer_fires();
  if (!run_until(host, [&] { return host.timer_fires() >= fires + 3; })) return false;
  std::string child = std::to_string(host.child_window());
  bool moved = true;
  for (std::vector<std::string> step :
       {std::vector<std::string>{"mousemove", "--window", child, "551", "671", "mousedown", "1"},
        {"mousemove", "--window", child, "640", "760"},
        {"mousemove", "--window", child, "700", "800"}}) {
    if (!(moved = test::xdotool(step))) break;
    host.run_for(std::chrono::milliseconds(60));
  }
  // Released even when a step failed (a window gone mid-drag): a button left down on the
  // process's X server would swallow the next test's click.
  return test::xdotool({"mouseup", "1"}) && moved;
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
  // The host's run loop drives the frame timer: it keeps firing (within 30 s on a busy machine).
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
  ASSERT_TRUE(drag_grip(*host));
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
  uint64_t host_errors = host::X11EditorHost::x_errors_seen();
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
  EXPECT_EQ(host::X11EditorHost::x_errors_seen(), host_errors);
}

TEST_F(EditorInX11, AHostThatDestroysItsWindowBeforeRemovingTheViewHearsNoXErrorOfThePlugins) {
  auto host = open_x11();
  ASSERT_TRUE(host);
  uint64_t fires = host->timer_fires();
  ASSERT_TRUE(run_until(*host, [&] { return host->timer_fires() >= fires + 3; }));
  uint64_t host_errors = host::X11EditorHost::x_errors_seen();
  host->destroy_window();  // the plug-in's window goes with it
  // The resize fails on the server; its error comes back with the events the frame timer reads.
  ViewRect r{0, 0, 700, 800};
  ASSERT_EQ(host->view().onSize(&r), kResultOk);
  fires = host->timer_fires();
  run_until(*host, [&] { return host->timer_fires() >= fires + 5; });
  EXPECT_GE(data.count_containing("plugin window: X error"), 1u);
  host->close_view();
  EXPECT_EQ(host->timers_registered(), 0u);
  EXPECT_EQ(host->event_handlers_registered(), 0u);
  EXPECT_EQ(host::X11EditorHost::x_errors_seen(), host_errors);
}

TEST_F(EditorInX11, AHostThatClosesTheViewInsideItsResizeRequestLeavesNothingRunning) {
  auto host = open_x11();
  ASSERT_TRUE(host);
  host->close_view_on_resize_request();
  // The view, asked to resize from its own frame timer, is removed and let go inside the request;
  // the rest of the drag finds its window gone.
  (void)drag_grip(*host);
  ASSERT_TRUE(run_until(*host, [&] { return !host->resize_requests().empty(); }));
  host->run_for(std::chrono::milliseconds(200));
  EXPECT_EQ(host->timers_registered(), 0u);
  EXPECT_EQ(host->event_handlers_registered(), 0u);
  EXPECT_EQ(host->child_window(), 0u);
  EXPECT_EQ(data.count_containing("X error"), 0u);
}

// The `full` demo scenario in an editor of this process, its engine's jobs kept rather than run.
// Where the editor placed its widgets is read from its own record of them.
struct FullDemoRig : test::EditorRig {
  RecordingSpawner workers{RecordingSpawner::Mode::Keep};
  std::vector<gui::WidgetEntry> widgets;  // the last finished pass's, copied every frame

  FullDemoRig() {
    env.set(TEST_LOG_INPUT_VAR, "1");
    EngineDeps deps =
        engine_deps_for(Seams{seams.clock, seams.sleeper, seams.env, workers, seams.tools,
                              seams.opener, seams.sockets, seams.waiter});
    test::replace_engine(*engine, build_demo_engine(deps, "full"));
    PanelContents header = editor->panels().header;
    editor->panels().header = [this, header](gui::Context& gui, EditorUiState& ui,
                                             ChannelEditor& ed, const FrameSnapshot& s) {
      widgets = gui.widgets().last_pass();
      header(gui, ui, ed, s);
    };
  }
  // A copy: the record is replaced every frame.
  std::optional<gui::WidgetEntry> widget(const std::string& label) const {
    for (const auto& w : widgets)
      if (w.label == label) return w;
    return std::nullopt;
  }
  // The account badge is recorded under its hover text.
  std::string badge_label() {
    std::lock_guard lock(engine->mutex);
    FrameSnapshot s = take_frame_snapshot(engine->engine);
    EXPECT_TRUE(s.signed_in);
    return badge_hover_text(s.account_display, s.credits);
  }
};

gui::Vec2 point(const gui::WidgetEntry& w, float dx, float dy) {
  return {w.rect.center().x + dx, w.rect.center().y + dy};
}

// Points aimed at what the panels draw, found from where the editor laid out the full demo: the
// panels' margin beside the logo, the margins of the tempo card around its controls icon, the
// logo and the account badge. `fill` is the colour the point must have, when it is a plain fill.
struct Probe {
  std::string what;
  int x, y;
  std::optional<gui::Color32> fill;
};

std::vector<Probe> panel_probes(FullDemoRig& rig) {
  rig.open();
  rig.settle();
  rig.widgets = rig.window->context().widgets().last_pass();
  auto logo = rig.widget("Lyvo");
  auto controls = rig.widget("Controls");
  auto badge = rig.widget(rig.badge_label());
  EXPECT_TRUE(logo && controls && badge) << "the full demo's header or tempo card is missing";
  if (!logo || !controls || !badge) return {};
  auto at = [](std::string what, gui::Vec2 p, std::optional<gui::Color32> fill = std::nullopt) {
    return Probe{std::move(what), static_cast<int>(p.x), static_cast<int>(p.y), fill};
  };
  float h = controls->rect.height();
  return {
      at("panel fill left of the logo",
         {logo->rect.min.x - kPanelMargin / 2, logo->rect.center().y}, kPanelFill),
      at("card fill right of the controls icon",
         point(*controls, controls->rect.width() / 2 + 5, 0), look::kCardFill),
      at("card fill above the controls icon", point(*controls, 0, -h / 2 - 5), look::kCardFill),
      at("logo centre", logo->rect.center()),
      at("logo, upper left", point(*logo, -logo->rect.width() / 4, -logo->rect.height() / 4)),
      at("logo, lower right", point(*logo, logo->rect.width() / 4, logo->rect.height() / 4)),
      at("badge centre", badge->rect.center()),
  };
}

// Each probe shows the same in both pictures; a fill probe shows its fill, and the logo and the
// badge are drawn (not the panel's fill where they stand).
void expect_probes_agree(const std::vector<Probe>& probes, const gui::RgbaImage& shot,
                         const gui::RgbaImage& drawn) {
  ASSERT_FALSE(probes.empty());
  for (const Probe& p : probes) {
    ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.x < shot.width && p.y < shot.height) << p.what;
    EXPECT_EQ(pixel(shot, p.x, p.y), pixel(drawn, p.x, p.y)) << p.what;
    if (p.fill)
      EXPECT_EQ(pixel(shot, p.x, p.y), pixel_of(*p.fill)) << p.what;
    else
      EXPECT_NE(pixel(shot, p.x, p.y), pixel_of(kPanelFill)) << p.what;
  }
}

TEST(FullDemoInX11, TheScenarioOpenedByTheToolShowsThePanelsAsTheStandInDrawsThem) {
  REQUIRE_X_SERVER();
  test::TempDir dir;
  auto run = [&](const std::string& data_dir, std::vector<std::string> args) {
    std::vector<std::string> argv{QUENLO_HOST_TOOL, QUENLO_BUNDLE};
    argv.insert(argv.end(), args.begin(), args.end());
    // The tool under AddressSanitizer on a loaded machine has taken over a minute for one run.
    return test::run_program(argv,
                             {{"LYVO_CUBASE_QUENLO_DATA", (dir.path() / data_dir).string()},
                              {"LYVO_QUENLO_DEMO", "full"}},
                             std::chrono::seconds(120));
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
  ASSERT_EQ(shot->width, drawn->width);
  ASSERT_EQ(shot->height, drawn->height);
  for (auto [x, y] : {std::pair{100, 10}, {100, 340}, {100, 670}, {100, 23}, {550, 670}})
    EXPECT_EQ(pixel(*shot, x, y), pixel(*drawn, x, y)) << x << "," << y;
  FullDemoRig rig;
  expect_probes_agree(panel_probes(rig), *shot, *drawn);
  EXPECT_EQ(differing_pixels(*shot, *drawn), 0u);
}

TEST(FullDemoInX11, ARealClickOnTheAccountBadgeOpensTheAccountMenu) {
  REQUIRE_X_SERVER();
  FullDemoRig rig;
  rig.editor->set_timing_clock(system_clock());  // the window runs in real time here
  auto opened = host::X11EditorHost::open_view(create_editor_view(*rig.editor));
  ASSERT_TRUE(opened.has_value()) << opened.error();
  host::X11EditorHost& host = **opened;
  std::string badge_label = rig.badge_label();
  // A few frames after the badge is first drawn, the header has settled where it stays.
  ASSERT_TRUE(run_until(host, [&] { return rig.widget(badge_label).has_value(); }));
  uint64_t fires = host.timer_fires();
  ASSERT_TRUE(run_until(host, [&] { return host.timer_fires() >= fires + 3; }));
  auto badge = rig.widget(badge_label);
  ASSERT_TRUE(badge);
  EXPECT_FALSE(rig.ui().account_menu_open);
  EXPECT_FALSE(rig.widget("Sign out"));
  int x = static_cast<int>(badge->rect.center().x), y = static_cast<int>(badge->rect.center().y);
  std::string child = std::to_string(host.child_window());
  ASSERT_TRUE(test::xdotool(
      {"mousemove", "--window", child, std::to_string(x), std::to_string(y), "click", "1"}));
  // The editor's own record: the press and release it read at the badge, the menu it opened
  // and the menu's widgets in its last frame.
  ASSERT_TRUE(run_until(host, [&] { return rig.widget("Sign out").has_value(); }));
  std::string at = fmt::format("at ({}, {})", x, y);
  EXPECT_EQ(rig.data.count_containing("pointer button 0 pressed " + at), 1u);
  EXPECT_EQ(rig.data.count_containing("pointer button 0 released " + at), 1u);
  EXPECT_TRUE(rig.ui().account_menu_open);
  EXPECT_TRUE(rig.widget("Open your Lyvo account"));
  // The menu stays open (one click toggles it once) and is on the screen, under the header.
  host.run_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(rig.ui().account_menu_open);
  auto sign_out = rig.widget("Sign out");
  ASSERT_TRUE(sign_out);
  EXPECT_GT(sign_out->rect.min.y, badge->rect.max.y);
  auto shot = host.screenshot();
  ASSERT_TRUE(shot);
  std::filesystem::create_directories(QUENLO_TEST_PICTURES);
  EXPECT_TRUE(shell::write_png(std::string(QUENLO_TEST_PICTURES) + "/x11-account-menu.png", *shot));
  // The menu's card is drawn where the editor put its widgets.
  EXPECT_NE(pixel(*shot, static_cast<int>(sign_out->rect.min.x) - 2,
                  static_cast<int>(sign_out->rect.center().y)),
            pixel_of(kPanelFill));
}

}  // namespace
}  // namespace quenlo
