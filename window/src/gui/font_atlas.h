#pragma once
// Baked font atlases, one per (font definitions, scale), shared by every window of the process.
// The warmed ones are kept for its life; another is kept while a window draws with it and until
// a bake of another one finds it unused, as each takes a hundred megabytes or more and a host
// may give every opening a scale of its own. Private to the GUI adapter.
#include <cstdint>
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
  BakedAtlas() = default;
  BakedAtlas(const BakedAtlas&) = delete;
  BakedAtlas& operator=(const BakedAtlas&) = delete;
  ~BakedAtlas();
  std::shared_ptr<const FontDefinitions> definitions;  // keeps the font data alive
  float scale = 1.0f;
  uint64_t id = 0;               // never reused in the process, unlike the atlas's address
  ImFontAtlas* atlas = nullptr;  // freed with this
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
