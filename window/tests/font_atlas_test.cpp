#include "gui/font_atlas.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "gui/context.h"

namespace quenlo::gui {
namespace {

constexpr const char* kRealFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<uint8_t> real_font() {
  std::ifstream in(kRealFont, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void put_be32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (size_t k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

TEST(FontAtlas, ADamagedFontIsLeftOutAndTheOthersStillBake) {
  std::vector<uint8_t> font = real_font();
  ASSERT_GT(font.size(), 1000u);
  ASSERT_TRUE(is_usable_font(font));

  std::vector<uint8_t> cut = font;
  cut.resize(font.size() / 50);
  std::vector<uint8_t> header_only(font.begin(), font.begin() + 12);
  std::vector<uint8_t> table_past_end = font;
  put_be32(table_past_end, 12 + 8, static_cast<uint32_t>(font.size()));  // first table's offset
  std::vector<uint8_t> collection = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0xFF, 0, 0};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"cut short", cut},
      {"header only", header_only},
      {"a table past the end", table_past_end},
      {"a collection pointing past the end", collection},
      {"not a font", std::vector<uint8_t>(1000, 'A')},
      {"zeros", std::vector<uint8_t>(16, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(is_usable_font(c.bytes));
    auto defs = std::make_shared<FontDefinitions>(builtin_font_definitions());
    defs->data["ui"] = std::make_shared<const std::vector<uint8_t>>(c.bytes);
    auto& names = defs->families[FontFamily::Proportional];
    names.insert(names.begin(), "ui");
    std::shared_ptr<const BakedAtlas> baked = baked_atlas(defs, 1.0f);
    ASSERT_TRUE(baked->atlas->IsBuilt());
    ImFont* body = baked->find(kBodyFontSize, FontFamily::Proportional);
    ASSERT_NE(body, nullptr);
    EXPECT_NE(body->FindGlyphNoFallback('A'), nullptr);  // the toolkit's own font still draws
  }
}

TEST(FontAtlas, ABakedAtlasIsAnsweredWhileAnotherSetIsBaking) {
  std::shared_ptr<const BakedAtlas> builtin = baked_atlas(builtin_fonts(), 1.0f);
  auto defs = std::make_shared<FontDefinitions>(builtin_font_definitions());
  defs->data["ui"] = std::make_shared<const std::vector<uint8_t>>(real_font());
  for (auto family : {FontFamily::Proportional, FontFamily::Monospace}) {
    auto& names = defs->families[family];
    names.insert(names.begin(), "ui");
  }
  // The warm-up's bake of a real font at every size takes far longer than the head start below.
  std::atomic<bool> baked{false};
  std::thread warm_up([&] {
    (void)baked_atlas(defs, 2.0f);
    baked = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // A bake that ended within the head start (a loaded machine) leaves nothing to wait for.
  bool baking = !baked.load();
  EXPECT_EQ(baked_atlas(builtin_fonts(), 1.0f), builtin);
  if (baking) {
    EXPECT_FALSE(baked.load());  // the window's lookup did not wait for the bake
  }
  warm_up.join();
  EXPECT_TRUE(baked_atlas(defs, 2.0f)->atlas->IsBuilt());
}

TEST(FontAtlas, AnAtlasNoWindowDrawsWithGoesWhenAnotherIsBaked) {
  // A host may give every opening a scale of its own, and each atlas is large.
  struct Case {
    const char* name;
    bool held;     // a window draws with it
    bool warmed;   // baked ahead by the warm-up
    bool toolkit;  // the toolkit's own font
    bool kept;
  };
  const Case cases[] = {
      {"unused", false, false, false, false},
      {"drawn with", true, false, false, true},
      {"warmed", false, true, false, true},
      {"the toolkit's own", false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto defs = c.toolkit ? builtin_fonts()
                          : std::make_shared<const FontDefinitions>(builtin_font_definitions());
    if (c.warmed) warm_font_atlas(defs, 1.5f);
    std::shared_ptr<const BakedAtlas> held = baked_atlas(defs, 1.5f);
    std::weak_ptr<const BakedAtlas> first = held;
    uint64_t id = held->id;
    if (!c.held) held.reset();
    auto other = std::make_shared<const FontDefinitions>(builtin_font_definitions());
    (void)baked_atlas(other, 1.25f);
    std::vector<uint64_t> ids = cached_atlas_ids();
    EXPECT_EQ(std::find(ids.begin(), ids.end(), id) != ids.end(), c.kept);
    EXPECT_EQ(!first.expired(), c.kept);
    if (c.kept) {
      EXPECT_EQ(baked_atlas(defs, 1.5f)->id, id);  // answered without a new bake
    }
  }
}

}  // namespace
}  // namespace quenlo::gui
