#pragma once
// Laid-out text on the toolkit's painter: a font store over the window's baked fonts, and the
// rows' meshes (glyphs, selection, composition underline) added to a draw list.
#include "gui/context.h"
#include "text/text_layout.h"

struct ImDrawList;

namespace quenlo::gui {

// The fonts of one window's current atlas. Sizes pick the nearest baked font, scaled.
class AtlasFontStore final : public win::FontStore {
 public:
  explicit AtlasFontStore(const Context& context) : context_(context) {}
  win::FontMetrics metrics(const win::FontId& font) override;
  win::GlyphInfo glyph(const win::FontId& font, char32_t c) override;
  win::Vec2 white_uv() override;

 private:
  const Context& context_;
};

win::FontId font_id(float size, FontFamily family = FontFamily::Proportional);

// Adds every row's mesh, offset by `origin`, to the draw list (with the font atlas bound).
void paint_galley(ImDrawList& painter, const win::Galley& galley, Vec2 origin);

}  // namespace quenlo::gui
