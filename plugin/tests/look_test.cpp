/*
 * Checks the look of the plug-in without a person looking: which fonts go into each family, when
 * the finished set reaches the GUI, how drawings turn into white silhouettes, and which colours
 * the gradient disc gets. Fonts come from a fake reader where order matters and from disk where
 * readability matters. Pictures are built in memory as raw RGBA or as small encoded PNGs, then
 * passed to the decoders and to maker_silhouette. The last test opens a window, ticks it once and
 * compares pixels read back with the colour function.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <fstream>
#include <set>

#include "editor_rig.h"
#include "gui/panels.h"
#include "look/font_set.h"
#include "look/painting.h"
#include "look/pictures.h"
#include "shell/png_file.h"
#include "stb_image_write.h"

namespace quenlo {
namespace {

// Answers the bytes of the path itself as font data, so a set can be built without touching the
// disk and without a read failing.
std::optional<std::vector<uint8_t>> fake_font(const std::string& path) {
  return std::vector<uint8_t>(path.begin(), path.end());
}

// Uses at(), which throws when the family is absent, so a missing family fails the test instead of
// comparing as empty.
std::vector<std::string> family(const gui::FontDefinitions& d, gui::FontFamily f) {
  return d.families.at(f);
}

TEST(FontSet, AddsTheSystemFontsAroundTheToolkitsOwnInEachFamily) {
  gui::FontDefinitions d = build_font_set(system_fonts(), fake_font);
  const std::vector<std::string> order{"ui", "builtin", "hebrew", "symbols", "unicode"};
  EXPECT_EQ(family(d, gui::FontFamily::Proportional), order);
  EXPECT_EQ(family(d, gui::FontFamily::Monospace), order);
  // Five names but four data entries: "builtin" holds a place in the order without bytes supplied
  // by the set.
  EXPECT_EQ(d.data.size(), 4u);
  EXPECT_EQ(d.data.count("builtin"), 0u);
}

TEST(FontSet, AFontThatCantBeReadIsLeftOutAndTheRestStillWork) {
  auto without_hebrew = [](const std::string& path) -> std::optional<std::vector<uint8_t>> {
    // Matches on part of the path, so this test relies on the Hebrew entry of system_fonts()
    // having "FreeSans" in its path.
    if (path.find("FreeSans") != std::string::npos) return std::nullopt;
    return fake_font(path);
  };
  gui::FontDefinitions d = build_font_set(system_fonts(), without_hebrew);
  EXPECT_EQ(family(d, gui::FontFamily::Proportional),
            (std::vector<std::string>{"ui", "builtin", "symbols", "unicode"}));
  EXPECT_EQ(d.data.count("hebrew"), 0u);
  // A directory or a missing path is no font file.
  EXPECT_FALSE(read_font_file("/usr/share/fonts").has_value());
  EXPECT_FALSE(read_font_file("/no/such/font.ttf").has_value());
}

TEST(FontSet, TheStandInFontsOfThisMachineAreReadable) {
  for (const auto& font : system_fonts()) EXPECT_TRUE(read_font_file(font.path)) << font.path;
}

TEST(InstallFonts, AnswersFalseAtOnceUntilTheSetIsBuiltThenInstallsIt) {
  FakeClock clock;
  gui::Context gui(clock);
  int built = 0;
  FontSetCell cell([&] {
    ++built;
    return build_font_set({system_fonts()[0]});
  });
  int preload_starts = 0;
  auto start = [&] { ++preload_starts; };
  // Until the set exists, each call invokes start again. Two calls give two starts, so the
  // callback must tolerate being repeated.
  EXPECT_FALSE(install_fonts(gui, cell, start));
  EXPECT_FALSE(install_fonts(gui, cell, start));
  EXPECT_EQ(built, 0);  // the frame never builds the set itself
  EXPECT_EQ(preload_starts, 2);
  EXPECT_EQ(gui.font_definitions(), nullptr);

  auto set = cell.force();  // what the preload thread does
  EXPECT_TRUE(install_fonts(gui, cell, start));
  EXPECT_EQ(gui.font_definitions(), set);
  EXPECT_TRUE(install_fonts(gui, cell, start));  // already there: nothing to hand over
  EXPECT_EQ(built, 1);
  EXPECT_EQ(preload_starts, 2);
}

// A picture of `w` x `h` RGBA pixels, all `fill`.
gui::RgbaImage picture(int w, int h, std::array<uint8_t, 4> fill) {
  gui::RgbaImage img{w, h, {}};
  // Appends four bytes per pixel, row by row, as set_pixel expects. A zero width or height leaves
  // the pixels empty.
  for (int i = 0; i < w * h; ++i) img.pixels.insert(img.pixels.end(), fill.begin(), fill.end());
  return img;
}

// Writes at byte (y x width + x) x 4: pixel (3, 3) of a picture 10 wide starts at byte 132. The
// caller must keep x and y inside the picture.
void set_pixel(gui::RgbaImage& img, int x, int y, std::array<uint8_t, 4> p) {
  std::copy(p.begin(), p.end(), img.pixels.begin() + (y * img.width + x) * 4);
}

// The expected size is the box around the drawn pixels, both ends included: (0, 1) and (9, 4) give
// 9 - 0 + 1 = 10 by 4 - 1 + 1 = 4. A box one pixel wide or high yields no silhouette.
TEST(MakerSilhouette, KeepsTheDrawnPartAsWhiteWithTheInkAsAlpha) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> drawn;  // black opaque pixels on a transparent 10 x 8
    std::optional<std::pair<int, int>> size;
  };
  const Case cases[] = {
      {"fully transparent", {}, std::nullopt},
      {"a single drawn pixel", {{3, 3}}, std::nullopt},
      {"a line one pixel high", {{1, 2}, {5, 2}}, std::nullopt},
      {"two pixels diagonal", {{1, 1}, {2, 2}}, std::pair(2, 2)},
      {"a wide part", {{0, 1}, {9, 4}}, std::pair(10, 4)},
  };
  for (const auto& c : cases) {
    gui::RgbaImage img = picture(10, 8, {0, 0, 0, 0});
    for (auto [x, y] : c.drawn) set_pixel(img, x, y, {0, 0, 0, 255});
    auto out = maker_silhouette(img);
    // Has to be an ASSERT: the lines below read c.size, which is empty when no silhouette is
    // expected.
    ASSERT_EQ(out.has_value(), c.size.has_value()) << c.what;
    if (!out) continue;
    EXPECT_EQ(out->silhouette.width, c.size->first) << c.what;
    EXPECT_EQ(out->silhouette.height, c.size->second) << c.what;
    EXPECT_FLOAT_EQ(out->aspect,
                    static_cast<float>(c.size->first) / static_cast<float>(c.size->second));
    // The first drawn pixel is the top-left one: opaque white.
    EXPECT_EQ(
        std::vector<uint8_t>(out->silhouette.pixels.begin(), out->silhouette.pixels.begin() + 4),
        (std::vector<uint8_t>{255, 255, 255, 255}))
        << c.what;
  }
}

TEST(MakerSilhouette, InkMustExceedTheThresholdAndLightPixelsGiveTheirShare) {
  gui::RgbaImage img = picture(4, 4, {255, 255, 255, 255});  // white ground: no ink
  EXPECT_FALSE(maker_silhouette(img));
  // Luma 230 at full alpha: ink 25 x 255 = 6375 > 6374, drawn; luma 231: 6120, not drawn.
  set_pixel(img, 0, 0, {230, 230, 230, 255});
  set_pixel(img, 1, 1, {230, 230, 230, 255});
  // Placed outside the 2 x 2 box on purpose: if luma 231 counted as ink, the width would come out
  // as 4 instead of 2.
  set_pixel(img, 3, 3, {231, 231, 231, 255});
  auto out = maker_silhouette(img);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->silhouette.width, 2);
  EXPECT_EQ(out->silhouette.pixels[3], 25);  // (255 - 230) x 255 / 255
  EXPECT_EQ(out->silhouette.pixels[7], 0);   // (1, 0): white ground, no ink
}

TEST(Pictures, TheBuiltInPicturesDecode) {
  const auto& logo = service_logo();
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->width, 256);
  EXPECT_EQ(logo->height, 256);
  const auto& maker = maker_picture();
  ASSERT_TRUE(maker);
  EXPECT_GT(maker->silhouette.width, 400);
  EXPECT_NEAR(maker->aspect, 1.0f, 0.05f);
}

// A 4 x 4 PNG of `channels` channels (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA): every colour
// byte `v`, alpha `alpha`.
std::vector<uint8_t> png_of(int channels, uint8_t v, uint8_t alpha = 255) {
  // Fills colour and alpha alike with `v`; the loop then overwrites the last byte of each pixel,
  // at 1, 3, 5 for two channels or 3, 7, 11 for four. With one or three channels `alpha` has no
  // effect.
  std::vector<uint8_t> pixels(static_cast<size_t>(4 * 4 * channels), v);
  if (channels == 2 || channels == 4)
    for (size_t i = static_cast<size_t>(channels) - 1; i < pixels.size();
         i += static_cast<size_t>(channels))
      pixels[i] = alpha;
  std::vector<uint8_t> out;
  // The writer takes a plain function pointer, so the lambda captures nothing and reaches `out`
  // through the context argument. The last argument is the row stride in bytes.
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::vector<uint8_t>*>(context);
        bytes->insert(bytes->end(), static_cast<uint8_t*>(data),
                      static_cast<uint8_t*>(data) + size);
      },
      &out, 4, 4, channels, pixels.data(), 4 * channels);
  return out;
}

TEST(Pictures, OnlyRgbaAndGreyWithAlphaDecodeOthersReadAsTransparentWhite) {
  EXPECT_TRUE(decode_rgba_png(png_of(4, 20)));
  auto grey = decode_rgba_png(png_of(2, 20, 99));
  ASSERT_TRUE(grey);
  EXPECT_EQ(std::vector<uint8_t>(grey->pixels.begin(), grey->pixels.begin() + 4),
            (std::vector<uint8_t>{20, 20, 20, 99}));
  EXPECT_FALSE(decode_rgba_png(png_of(3, 20)));
  EXPECT_FALSE(decode_rgba_png(png_of(1, 20)));
  EXPECT_FALSE(decode_rgba_png(std::vector<uint8_t>{1, 2, 3}));
  // A dark RGB drawing has no alpha to read: the maker rule finds nothing drawn.
  auto rgb = decode_png_pixels(png_of(3, 0));
  ASSERT_TRUE(rgb);
  EXPECT_EQ(std::vector<uint8_t>(rgb->pixels.begin(), rgb->pixels.begin() + 4),
            (std::vector<uint8_t>{255, 255, 255, 0}));
  EXPECT_FALSE(maker_silhouette(*rgb));
  // The same drawing as grey with alpha is drawn.
  EXPECT_TRUE(maker_silhouette(*decode_png_pixels(png_of(2, 0))));
}

TEST(GradientDisc, RunsFromOrangeAtTheLowerLeftToPinkAtTheUpperRightScaledByBrightness) {
  gui::RectF r{{0, 0}, {46, 46}};
  EXPECT_EQ(gradient_disc_color(r, {0, 46}, 1.0f), (gui::Color32{240, 106, 42, 255}));
  EXPECT_EQ(gradient_disc_color(r, {46, 0}, 1.0f), (gui::Color32{230, 60, 142, 255}));
  // Brightness scales alpha along with the colour, rounded to the nearest: 106 x 0.95 = 100.7
  // gives 101, and 255 x 0.95 = 242.25 gives 242.
  gui::Color32 c = gradient_disc_color(r, {0, 46}, 0.95f);
  EXPECT_EQ(c, (gui::Color32{228, 101, 40, 242}));
}

TEST(GradientDisc, PaintsNinetyFivePercentColourAndAlpha242ReadBackFromThePixels) {
  test::EditorRig rig;  // for its data folder and fonts
  FakeClock clock;
  shell::GuiCallbacks callbacks;
  callbacks.update = [](gui::Context& gui) {
    gui::central_panel(gui, "disc", {0, {0, 0, 0, 0}}, [] {
      gradient_disc(ImGui::GetWindowDrawList(), {{10, 10}, {56, 56}}, 0.95f);
    });
  };
  // The 46-unit disc plus a margin of 10 on both sides makes 66. At scale 1.0 the drawing
  // coordinates can be used directly as pixel positions.
  auto window = shell::GuiWindow::open({66, 66}, 1.0f, clock, callbacks);
  ASSERT_TRUE(window) << window.error();
  (*window)->set_ground({0, 0, 0, 0});
  ASSERT_TRUE((*window)->tick());
  auto frame = (*window)->read_frame();
  ASSERT_TRUE(frame);
  auto at = [&](int x, int y) {
    const uint8_t* p = &frame->pixels[static_cast<size_t>((y * frame->width + x) * 4)];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  // The centre vertex: t = (23 x 0.5 + 23) / 69 = 0.5 -> (235, 83, 92) x 0.95 -> (223, 79, 87).
  auto centre = at(33, 33);
  gui::Color32 want = gradient_disc_color({{10, 10}, {56, 56}}, {33, 33}, 0.95f);
  // Colour may differ by 2 because the rasteriser interpolates between vertices, while alpha is
  // the same over the disc and must match exactly.
  EXPECT_NEAR(centre[0], want.r, 2);
  EXPECT_NEAR(centre[1], want.g, 2);
  EXPECT_NEAR(centre[2], want.b, 2);
  EXPECT_EQ(centre[3], 242);
  // Pixel (1, 1) lies about 45 from the centre at (33, 33), well beyond the radius of 23, and both
  // the ground and the panel fill are transparent.
  EXPECT_EQ(at(1, 1)[3], 0);  // outside the disc
}

}  // namespace
}  // namespace quenlo
