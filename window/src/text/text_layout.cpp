/*
 * Turns a request's text and its formatted sections into rows of glyphs with positions, bounds and
 * vertex meshes. layout_text runs the passes in a fixed order: glyphs are placed per paragraph,
 * cut into rows, elided, reordered for right-to-left runs, aligned, then stacked and meshed.
 * Horizontal positions must be final before the meshes are built, because vertices copy the
 * coordinates. Row heights travel beside the rows in a parallel vector, matched by index until the
 * stacking pass reads them.
 */
#include "text/text_layout.h"

#include <algorithm>
#include <cmath>

#include "base/unicode_text.h"
#include "text/rtl_layout.h"

namespace quenlo::win {
namespace {

// Glyph positions run on one endless line from the paragraph's own zero. cursor_x is the pen after
// the last glyph, or just the leading space when there are no glyphs.
struct Paragraph {
  std::vector<PositionedGlyph> glyphs;
  float cursor_x = 0;
  float empty_height = 0;  // the row height of an empty paragraph
  bool ends_with_newline = false;
};

struct SectionFont {
  FontMetrics metrics;
  const TextFormat* format;
};

PositionedGlyph make_glyph(FontStore& fonts, const SectionFont& f, char32_t c, float x,
                           uint32_t section) {
  GlyphInfo info = fonts.glyph(f.format->font, c);
  PositionedGlyph g;
  g.chr = c;
  g.x = x;
  g.advance_width = info.advance;
  g.line_height = f.metrics.row_height;
  g.font_ascent = f.metrics.ascent;
  g.font_height = f.metrics.row_height;
  g.face_ascent = f.metrics.ascent;
  g.face_height = f.metrics.row_height;
  g.image = info.image;
  g.section_index = section;
  return g;
}

// Step 1: every section's characters as glyphs placed left to right, cut into paragraphs.
std::vector<Paragraph> layout_sections(const LayoutRequest& req, FontStore& fonts) {
  std::vector<Paragraph> paragraphs(1);
  const std::string& text = req.text;
  for (size_t s = 0; s < req.sections.size(); ++s) {
    const LayoutSection& sec = req.sections[s];
    SectionFont f{fonts.metrics(sec.format.font), &sec.format};
    size_t end = std::min(sec.byte_end, text.size());
    size_t i = std::min(sec.byte_start, end);
    paragraphs.back().cursor_x += sec.leading_space;
    paragraphs.back().empty_height = f.metrics.row_height;
    while (i < end) {
      Utf8Step step = utf8_next(std::string_view(text).substr(0, end), i);
      i += step.length;
      Paragraph& p = paragraphs.back();
      if (step.scalar == U'\n') {
        p.ends_with_newline = true;
        // Appending can move the vector's storage, which is why p is fetched anew for every
        // character. Text ending in a newline leaves an empty last paragraph, so an "a" and a
        // newline give two rows.
        paragraphs.emplace_back().empty_height = f.metrics.row_height;
        continue;
      }
      p.glyphs.push_back(make_glyph(fonts, f, step.scalar, p.cursor_x, static_cast<uint32_t>(s)));
      // Letter spacing moves the pen but not the glyph's own width, so the space after a row's
      // last glyph counts neither for wrapping nor for the row's right edge.
      p.cursor_x += p.glyphs.back().advance_width + sec.format.extra_letter_spacing;
    }
  }
  return paragraphs;
}

Row make_row(std::vector<PositionedGlyph> glyphs, float shift, float empty_x) {
  Row row;
  for (auto& g : glyphs) g.x -= shift;
  row.rect.left = 0;
  // The right edge comes from the last glyph in logical order, which is sure to be the rightmost
  // only while no right-to-left run has been reordered.
  row.rect.right = glyphs.empty() ? empty_x : glyphs.back().x + glyphs.back().advance_width;
  row.glyphs = std::move(glyphs);
  return row;
}

// Step 2: a paragraph broken into rows at the wrap width, after white space where possible.
// White space may hang past the edge; a word wider than the width is broken anywhere.
void break_paragraph(Paragraph& p, float wrap_width, std::vector<Row>& rows,
                     std::vector<float>& heights) {
  auto& gs = p.glyphs;
  size_t first_row = rows.size();
  size_t start = 0;
  size_t after_space = 0;
  float shift = 0;
  for (size_t i = 0; i < gs.size(); ++i) {
    bool space = is_layout_white_space(gs[i].chr);
    // After a cut at the last space the glyph may still not fit: then it starts a row itself.
    while (!space && i > start && gs[i].x - shift + gs[i].advance_width > wrap_width) {
      // With glyphs 10 wide and a width of 30, "ab cd" overflows at c (30 + 10 = 40) and is cut
      // after the space, giving "ab " and "cd". "abcd" has no space, so it is cut before d. A
      // glyph wider than the whole width still gets a row, since the loop needs i > start.
      size_t cut = after_space > start ? after_space : i;
      rows.push_back(make_row({gs.begin() + long(start), gs.begin() + long(cut)}, shift, 0));
      start = cut;
      shift = gs[cut].x;
    }
    if (space) after_space = i + 1;
  }
  // cursor_x matters only for a paragraph without glyphs, since a cut leaves at least the current
  // glyph for this row.
  rows.push_back(make_row({gs.begin() + long(start), gs.end()}, shift, p.cursor_x));
  rows.back().ends_with_newline = p.ends_with_newline;
  for (size_t r = first_row; r < rows.size(); ++r) {
    float h = p.empty_height;
    for (const auto& g : rows[r].glyphs) h = std::max(h, g.line_height);
    heights.push_back(rows[r].glyphs.empty() ? p.empty_height : h);
  }
}

// Step 3: rows past the limit dropped, the last one ending in the overflow character.
void elide(const LayoutRequest& req, FontStore& fonts, std::vector<Row>& rows, Galley& galley) {
  // A limit of 0 counts as 1, so there is a row to hold the overflow character.
  size_t max_rows = std::max<size_t>(req.max_rows, 1);
  if (rows.size() <= max_rows || req.sections.empty()) return;
  rows.resize(max_rows);
  galley.elided = true;
  Row& last = rows.back();
  last.ends_with_newline = false;
  uint32_t s = last.glyphs.empty() ? 0 : last.glyphs.back().section_index;
  SectionFont f{fonts.metrics(req.sections[s].format.font), &req.sections[s].format};
  PositionedGlyph over = make_glyph(fonts, f, req.overflow_character, 0, s);
  auto right_of_last = [&] {
    return last.glyphs.empty() ? last.rect.left
                               : last.glyphs.back().x + last.glyphs.back().advance_width;
  };
  // With a width of 30, three glyphs of 10 and an overflow character of 10, one glyph goes: 20 +
  // 10 just fits. When no glyph is left the character is placed even if it is too wide.
  while (!last.glyphs.empty() && right_of_last() + over.advance_width > req.wrap_width) {
    last.glyphs.pop_back();
  }
  over.x = right_of_last();
  last.glyphs.push_back(over);
  last.rect.right = over.x + over.advance_width;
}

// The glyphs the alignment measures: without leading and trailing white space, unless the row
// holds nothing else.
std::pair<size_t, size_t> measured_range(const Row& row) {
  size_t a = 0, b = row.glyphs.size();
  while (a < b && is_layout_white_space(row.glyphs[a].chr)) ++a;
  while (b > a && is_layout_white_space(row.glyphs[b - 1].chr)) --b;
  if (a == b) return {0, row.glyphs.size()};
  return {a, b};
}

void justify_row(Row& row, size_t a, size_t b, float left, float extra) {
  size_t spaces = 0;
  for (size_t i = a; i < b; ++i) spaces += is_layout_white_space(row.glyphs[i].chr) ? 1 : 0;
  // With 12 to share and two inner spaces, each adds 6: the word after the first moves by 6, the
  // one after the second by 12. In a row without spaces the glyphs only have left subtracted.
  float per_space = spaces ? extra / float(spaces) : 0;
  float added = 0;
  for (size_t i = 0; i < row.glyphs.size(); ++i) {
    row.glyphs[i].x += added - left;
    if (i >= a && i < b && is_layout_white_space(row.glyphs[i].chr)) added += per_space;
  }
}

// Step 5: rows aligned within the target width, or justified to it.
void align_rows(const LayoutRequest& req, std::vector<Row>& rows) {
  bool finite = std::isfinite(req.wrap_width);
  bool justify = req.justify && finite;
  if (!justify && req.halign == Align::Left) return;
  float target = 0;
  if (finite) {
    target = req.wrap_width;
  } else {
    for (const auto& r : rows) target = std::max(target, r.rect.width());
  }
  float factor = req.halign == Align::Center ? 0.5f : req.halign == Align::Right ? 1.0f : 0.0f;
  for (size_t r = 0; r < rows.size(); ++r) {
    Row& row = rows[r];
    if (row.glyphs.empty()) {
      // An empty row becomes a zero-width mark at the aligned position, 50 for centred rows in a
      // target of 100.
      row.rect.left = row.rect.right = target * factor;
      continue;
    }
    auto [a, b] = measured_range(row);
    RowExtent e = measured_row_extent(row, a, b);
    float extra = target - (e.right - e.left);
    // A paragraph's final row isn't stretched; it falls back to halign. The second test catches
    // the last row of all, which has no newline.
    bool last_of_paragraph = row.ends_with_newline || r + 1 == rows.size();
    if (justify && !last_of_paragraph) {
      justify_row(row, a, b, e.left, extra);
    } else {
      // For a target of 100 and an extent of 20 to 80, extra is 40: centring moves by 20 - 20 = 0
      // and right alignment by 40 - 20 = 20.
      float shift = extra * factor - e.left;
      for (auto& g : row.glyphs) g.x += shift;
    }
    row.rect.left = 0;
    row.rect.right = target;
  }
}

void add_quad(RowMesh& mesh, Rect r, float u0, float v0, float u1, float v1, uint32_t color) {
  auto base = static_cast<uint32_t>(mesh.vertices.size());
  mesh.vertices.push_back({r.left, r.top, u0, v0, color});
  mesh.vertices.push_back({r.right, r.top, u1, v0, color});
  mesh.vertices.push_back({r.right, r.bottom, u1, v1, color});
  mesh.vertices.push_back({r.left, r.bottom, u0, v1, color});
  for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) mesh.indices.push_back(base + k);
}

void build_mesh(const LayoutRequest& req, Row& row, Vec2 white) {
  for (const auto& g : row.glyphs) {
    const TextFormat& fmt = req.sections[g.section_index].format;
    const GlyphImage& im = g.image;
    if (im.x1 > im.x0 && im.y1 > im.y0) {
      add_quad(row.mesh, {g.x + im.x0, g.y + im.y0, g.x + im.x1, g.y + im.y1}, im.u0, im.v0, im.u1,
               im.v1, fmt.color);
    }
    if (fmt.underline) {
      // One unit thick and one below the baseline: a row top of 0 and an ascent of 11 give 12 to
      // 13.
      float base = g.y + g.font_ascent + 1;
      add_quad(row.mesh, {g.x, base, g.x + g.advance_width, base + 1}, white.x, white.y, white.x,
               white.y, fmt.color);
    }
  }
  row.mesh.glyph_indices_start = 0;
}

// Step 6: rows stacked from y = 0, glyphs on their row's top, meshes built.
void place_rows(const LayoutRequest& req, std::vector<Row>& rows, const std::vector<float>& heights,
                Galley& galley) {
  float y = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    Row& row = rows[r];
    row.rect.top = y;
    row.rect.bottom = y + heights[r];
    y = row.rect.bottom;
    for (auto& g : row.glyphs) g.y = row.rect.top;
    build_mesh(req, row, galley.white_uv);
    row.mesh.bounds = row.rect;
    for (const auto& v : row.mesh.vertices) {
      row.mesh.bounds.left = std::min(row.mesh.bounds.left, v.x);
      row.mesh.bounds.right = std::max(row.mesh.bounds.right, v.x);
      row.mesh.bounds.top = std::min(row.mesh.bounds.top, v.y);
      row.mesh.bounds.bottom = std::max(row.mesh.bounds.bottom, v.y);
    }
    galley.rect.left = r == 0 ? row.rect.left : std::min(galley.rect.left, row.rect.left);
    galley.rect.right = r == 0 ? row.rect.right : std::max(galley.rect.right, row.rect.right);
  }
  galley.rect.top = 0;
  galley.rect.bottom = y;
}

}  // namespace

bool is_layout_white_space(char32_t c) {
  return is_white_space(c);
}

Galley layout_text(const LayoutRequest& req, FontStore& fonts) {
  Galley galley;
  galley.white_uv = fonts.white_uv();
  // Without sections no character has a format, so the result has no rows even when text is given.
  if (req.sections.empty()) return galley;
  std::vector<Paragraph> paragraphs = layout_sections(req, fonts);
  std::vector<Row> rows;
  std::vector<float> heights;
  for (auto& p : paragraphs) break_paragraph(p, req.wrap_width, rows, heights);
  elide(req, fonts, rows, galley);
  // Elision may have dropped rows; the heights follow so both vectors match by index again.
  heights.resize(rows.size());
  // Comes after wrapping and elision, which measure with x rising in logical order, and before
  // alignment, which moves the glyphs from their final order on screen.
  reorder_rtl_rows(fonts, req.sections, rows);
  align_rows(req, rows);
  place_rows(req, rows, heights, galley);
  galley.rows = std::move(rows);
  return galley;
}

LayoutRequest simple_request(std::string text, const TextFormat& format, float wrap_width) {
  LayoutRequest req;
  // Taken before the move, which leaves the length of text unspecified.
  size_t size = text.size();
  req.text = std::move(text);
  req.sections.push_back({0, size, 0, format});
  req.wrap_width = wrap_width;
  return req;
}

}  // namespace quenlo::win
