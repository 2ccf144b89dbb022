#pragma once
// Baked font atlases, one per (font definitions, scale), shared by every window of the process
// and kept for its life (there are only a few: the toolkit's font, the installed set, perhaps
// at a second scale). Private to the GUI adapter.
#include <memory>
#include <vector>

#include "gui/fonts.h"

struct ImFont;
struct ImFontAtlas;

namespace quenlo::gui {

struct BakedFont {
  FontFamily family;
  float size;
  ImFont* font;
};

struct BakedAtlas {
  std::shared_ptr<const FontDefinitions> definitions;  // keeps the font data alive
  float scale = 1.0f;
  ImFontAtlas* atlas = nullptr;  // never freed while the process runs
  std::vector<BakedFont> fonts;
  ImFont* find(float size, FontFamily family) const;
};

// The atlas for these definitions at this scale, baked on first use. Bakes run one at a time and
// callers of an atlas not baked yet wait for them; an atlas already baked is answered at once.
std::shared_ptr<const BakedAtlas> baked_atlas(const std::shared_ptr<const FontDefinitions>& defs,
                                              float scale);
// The process's copy of the toolkit's own definitions.
const std::shared_ptr<const FontDefinitions>& builtin_fonts();

}  // namespace quenlo::gui
