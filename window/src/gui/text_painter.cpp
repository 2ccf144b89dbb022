/*
 * Supplies the text layout with measurements from ImGui's baked fonts and draws the rows it
 * produced. Positions and advances are scaled from the baked size to the requested one, while
 * texture coordinates stay as they are because they address the atlas. `paint_galley` only offsets
 * the finished meshes, so they must come from the same atlas that is bound when painting.
 */
#include "gui/text_painter.h"

#include <imgui.h>

namespace quenlo::gui {
namespace {

constexpr const char* kMonospace = "monospace";

ImFont* font_of(const Context& context, const win::FontId& id) {
  return context.font(id.size,
                      id.family == kMonospace ? FontFamily::Monospace : FontFamily::Proportional);
}

float scale_of(const ImFont& font, const win::FontId& id) {
  // A request for 18 on a font baked at 24 gives 0.75.
  return font.FontSize > 0 ? id.size / font.FontSize : 1.0f;
}

}  // namespace

win::FontId font_id(float size, FontFamily family) {
  return win::FontId{family == FontFamily::Monospace ? kMonospace : "proportional", size};
}

win::FontMetrics AtlasFontStore::metrics(const win::FontId& id) {
  ImFont* font = font_of(context_, id);
  // Without a font, rows still get a height, equal to the requested size.
  if (font == nullptr) return {id.size, id.size};
  float s = scale_of(*font, id);
  return {font->Ascent * s, font->FontSize * s};
}

win::GlyphInfo AtlasFontStore::glyph(const win::FontId& id, char32_t c) {
  ImFont* font = font_of(context_, id);
  if (font == nullptr) return {};
  // The atlas holds the Basic Multilingual Plane only; other characters show the fallback.
  const ImFontGlyph* g =
      c <= 0xFFFF ? font->FindGlyph(static_cast<ImWchar>(c)) : font->FallbackGlyph;
  if (g == nullptr) return {};
  float s = scale_of(*font, id);
  win::GlyphInfo info;
  info.advance = g->AdvanceX * s;
  // A glyph with nothing to draw, such as a space, keeps its advance but gets no image.
  if (g->Visible)
    info.image = {g->X0 * s, g->Y0 * s, g->X1 * s, g->Y1 * s, g->U0, g->V0, g->U1, g->V1};
  return info;
}

win::Vec2 AtlasFontStore::white_uv() {
  ImFont* font = context_.font(kBodyFontSize);
  if (font == nullptr || font->ContainerAtlas == nullptr) return {};
  ImVec2 uv = font->ContainerAtlas->TexUvWhitePixel;
  return {uv.x, uv.y};
}

void paint_galley(ImDrawList& painter, const win::Galley& galley, Vec2 origin) {
  for (const win::Row& row : galley.rows) {
    const win::RowMesh& mesh = row.mesh;
    if (mesh.indices.empty()) continue;
    painter.PrimReserve(static_cast<int>(mesh.indices.size()),
                        static_cast<int>(mesh.vertices.size()));
    // Must be read after PrimReserve, which may restart the numbering, and before the vertices are
    // written, which advances it. Mesh indices start at 0 in each row: with base 100, index 2
    // becomes 102.
    auto base = static_cast<ImDrawIdx>(painter._VtxCurrentIdx);
    for (const win::MeshVertex& v : mesh.vertices)
      painter.PrimWriteVtx(ImVec2(origin.x + v.x, origin.y + v.y), ImVec2(v.u, v.v), v.color);
    for (uint32_t i : mesh.indices) painter.PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
  }
}

}  // namespace quenlo::gui
