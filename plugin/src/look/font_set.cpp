#include "look/font_set.h"

#include <algorithm>

#include "base/record_json.h"
#include "gui/context.h"
#include "lib/startup.h"

namespace quenlo {
namespace {

// No font file is this large; a bigger one is not a font.
constexpr size_t kMaxFontFileBytes = 64u << 20;
// The displays hosts run on: standard ones and high-density ones at twice the pixels.
constexpr float kWarmScales[] = {1.0f, 2.0f};

}  // namespace

const std::vector<SystemFont>& system_fonts() {
  static const auto* fonts = new std::vector<SystemFont>{
      {"ui", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", true},
      {"hebrew", "/usr/share/fonts/truetype/freefont/FreeSans.ttf", false},
      {"symbols", "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf", false},
      {"unicode", "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", false},
  };
  return *fonts;
}

std::optional<std::vector<uint8_t>> read_font_file(const std::string& path) {
  std::optional<std::string> bytes = read_whole_file(path);
  if (!bytes || bytes->empty() || bytes->size() > kMaxFontFileBytes) return std::nullopt;
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

gui::FontDefinitions build_font_set(const std::vector<SystemFont>& fonts,
                                    const FontFileReader& reader) {
  gui::FontDefinitions defs = gui::builtin_font_definitions();
  for (const auto& font : fonts) {
    std::optional<std::vector<uint8_t>> bytes = reader(font.path);
    if (!bytes) continue;  // a missing font is left out; the others fall back to the rest
    defs.data[font.name] = std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
    for (auto family : {gui::FontFamily::Proportional, gui::FontFamily::Monospace}) {
      auto& names = defs.families[family];
      std::erase(names, font.name);
      if (font.first)
        names.insert(names.begin(), font.name);
      else
        names.push_back(font.name);
    }
  }
  return defs;
}

FontSetCell::FontSetCell(std::function<gui::FontDefinitions()> build) : build_(std::move(build)) {}

std::shared_ptr<const gui::FontDefinitions> FontSetCell::force() {
  std::call_once(once_, [this] {
    auto built = std::make_shared<const gui::FontDefinitions>(build_());
    // So no window waits for the glyphs: a window at a scale not baked yet would bake its atlas
    // in its first pass, which holds that pass (and the layout after it) for about a second.
    for (float scale : kWarmScales) gui::warm_font_atlas(built, scale);
    std::lock_guard lock(mutex_);
    value_ = std::move(built);
  });
  return ready();
}

std::shared_ptr<const gui::FontDefinitions> FontSetCell::ready() const {
  std::lock_guard lock(mutex_);
  return value_;
}

FontSetCell& font_set_cell() {
  static auto* cell = new FontSetCell([] { return build_font_set(system_fonts()); });
  return *cell;
}

bool install_fonts(gui::Context& gui, FontSetCell& cell, const std::function<void()>& start) {
  std::shared_ptr<const gui::FontDefinitions> set = cell.ready();
  if (!set) {
    if (start) start();
    return false;
  }
  if (gui.font_definitions() != set) gui.set_font_definitions(set);
  return true;
}

bool install_fonts(gui::Context& gui, const Seams& seams) {
  return install_fonts(gui, font_set_cell(), [&seams] { start_preload(seams); });
}

}  // namespace quenlo
