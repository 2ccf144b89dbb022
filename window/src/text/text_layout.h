#pragma once
// Laid-out text: rows of positioned glyphs, one glyph per character, in logical order. The
// layout places glyphs left to right, breaks rows at the wrap width, reorders right-to-left
// runs (rtl_layout.h), aligns, places rows vertically and builds each row's mesh. Nothing here
// knows the painter; a font store answers metrics and glyph images.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace quenlo::win {

struct Vec2 {
  float x = 0;
  float y = 0;
};

struct Rect {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
  float width() const { return right - left; }
  float height() const { return bottom - top; }
};

// Where a glyph's image sits relative to its pen position (x, row top), and its place in the
// font atlas.
struct GlyphImage {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  bool operator==(const GlyphImage&) const = default;
};

struct FontId {
  std::string family;
  float size = 14;
  bool operator==(const FontId&) const = default;
};

struct FontMetrics {
  float ascent = 0;
  float row_height = 0;
};

struct GlyphInfo {
  float advance = 0;
  GlyphImage image;
};

// The painter's fonts. `glyph` answers the font's replacement glyph for a character no face
// of the font holds.
class FontStore {
 public:
  virtual ~FontStore() = default;
  virtual FontMetrics metrics(const FontId& font) = 0;
  virtual GlyphInfo glyph(const FontId& font, char32_t c) = 0;
  // A point of the atlas that is opaque white, for solid rectangles.
  virtual Vec2 white_uv() = 0;
};

// Colours are packed as the painter takes them (ImGui's IM_COL32 order: 0xAABBGGRR).
struct TextFormat {
  FontId font;
  uint32_t color = 0xFFFFFFFF;
  float extra_letter_spacing = 0;
  bool underline = false;  // input-method composition
};

struct LayoutSection {
  size_t byte_start = 0;
  size_t byte_end = 0;
  float leading_space = 0;
  TextFormat format;
};

enum class Align { Left, Center, Right };

struct LayoutRequest {
  std::string text;
  std::vector<LayoutSection> sections;
  float wrap_width = std::numeric_limits<float>::infinity();
  size_t max_rows = std::numeric_limits<size_t>::max();
  char32_t overflow_character = U'\u2026';
  Align halign = Align::Left;
  bool justify = false;
};

struct PositionedGlyph {
  char32_t chr = 0;
  float x = 0;
  float y = std::numeric_limits<float>::quiet_NaN();  // set by the vertical pass
  float advance_width = 0;
  float line_height = 0;
  float font_ascent = 0;
  float font_height = 0;
  float face_ascent = 0;
  float face_height = 0;
  GlyphImage image;
  uint32_t section_index = 0;
  bool is_rtl = false;  // placed as part of a right-to-left run
};

struct MeshVertex {
  float x, y, u, v;
  uint32_t color;
};

// Glyph quads, and the selection rectangles put before them so glyphs draw on top.
struct RowMesh {
  std::vector<MeshVertex> vertices;
  std::vector<uint32_t> indices;
  size_t glyph_indices_start = 0;
  Rect bounds;
};

struct Row {
  std::vector<PositionedGlyph> glyphs;
  Rect rect;
  bool ends_with_newline = false;
  RowMesh mesh;
};

struct Galley {
  std::vector<Row> rows;
  Rect rect;
  bool elided = false;
  Vec2 white_uv;  // for selection rectangles added after layout
};

// Lays out the request's text. Invalid UTF-8 shows as U+FFFD glyphs, one per ill-formed part.
Galley layout_text(const LayoutRequest& request, FontStore& fonts);

// A request with one section over the whole text.
LayoutRequest simple_request(std::string text, const TextFormat& format, float wrap_width);

// The row's share of the text's characters: its glyphs and the newline that ends it.
inline size_t char_count_with_newline(const Row& row) {
  return row.glyphs.size() + (row.ends_with_newline ? 1 : 0);
}

bool is_layout_white_space(char32_t c);

}  // namespace quenlo::win
