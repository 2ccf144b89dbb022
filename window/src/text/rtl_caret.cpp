/*
 * Maps between text positions and places on screen for laid-out text that may hold right-to-left
 * glyphs, and paints selections into it. Glyphs are stored in text order, so in a row with
 * right-to-left glyphs x need not grow with the column. caret_x() settles where a column's caret
 * stands; column_at_x() and caret_rect() build on it, and the cursor moves build on those two.
 * paint_selection() adds its quads to the row meshes beneath the glyphs.
 */
#include "text/rtl_caret.h"

#include <algorithm>
#include <cmath>

namespace quenlo::win {
namespace {

// A row's first character within its paragraph, and the paragraph's number.
struct RowPlace {
  size_t paragraph = 0;
  size_t start_offset = 0;
};

// The newline isn't counted as a glyph. Rows of 5 glyphs, then 3 ending in a newline, then another
// row give (0, 0), (0, 5) and (1, 0) as paragraph and offset.
std::vector<RowPlace> row_places(const Galley& g) {
  std::vector<RowPlace> places;
  RowPlace p;
  for (const auto& row : g.rows) {
    places.push_back(p);
    if (row.ends_with_newline) {
      ++p.paragraph;
      p.start_offset = 0;
    } else {
      p.start_offset += row.glyphs.size();
    }
  }
  return places;
}

struct Span {
  float left, right;
};

// The selected glyphs of a row holding right-to-left glyphs, merged where they touch on screen.
std::vector<Span> rtl_spans(const Row& row, size_t s, size_t e, bool newline_marker) {
  std::vector<Span> spans;
  for (size_t i = s; i < e; ++i) {
    spans.push_back({row.glyphs[i].x, row.glyphs[i].x + row.glyphs[i].advance_width});
  }
  // Neighbours in the text may lie apart on screen, so the spans are sorted by x before merging.
  // strong_order gives floats a total order, which the sort needs even if a NaN turns up.
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return std::strong_order(a.left, b.left) < 0;
  });
  std::vector<Span> merged;
  for (const Span& sp : spans) {
    // Gaps of up to half a unit are closed: 10 to 20 and 20.3 to 30 become 10 to 30, while 40 to
    // 50 stays a span of its own.
    if (!merged.empty() && sp.left <= merged.back().right + 0.5f) {
      merged.back().right = std::max(merged.back().right, sp.right);
    } else {
      merged.push_back(sp);
    }
  }
  if (newline_marker) merged.push_back({row.rect.right, row.rect.right + row.rect.height() / 2});
  return merged;
}

std::vector<Span> row_selection(const Row& row, bool first, size_t start_col, bool last,
                                size_t end_col) {
  size_t n = row.glyphs.size();
  // The newline is marked as selected only when the selection goes on past this row.
  bool marker = !last && row.ends_with_newline;
  if (row_has_rtl(row)) {
    size_t s = first ? std::min(start_col, n) : 0;
    // Kept at or above `s`, so the range is never reversed.
    size_t e = last ? std::max(std::min(end_col, n), s) : n;
    return rtl_spans(row, s, e, marker);
  }
  float left = first ? caret_x(row, start_col) : row.rect.left;
  float right =
      last ? caret_x(row, end_col) : row.rect.right + (marker ? row.rect.height() / 2 : 0);
  return {{left, right}};
}

void add_selection_quad(Galley& g, size_t r, Span sp, uint32_t color,
                        std::vector<SelectionQuad>* quads) {
  Row& row = g.rows[r];
  RowMesh& m = row.mesh;
  // The new vertices go at the end, so the indices already in the mesh stay valid.
  auto base = static_cast<uint32_t>(m.vertices.size());
  float u = g.white_uv.x, v = g.white_uv.y;
  m.vertices.push_back({sp.left, row.rect.top, u, v, color});
  m.vertices.push_back({sp.right, row.rect.top, u, v, color});
  m.vertices.push_back({sp.right, row.rect.bottom, u, v, color});
  m.vertices.push_back({sp.left, row.rect.bottom, u, v, color});
  SelectionQuad q{r, {base, base + 1, base + 2, base, base + 2, base + 3}};
  // The quad's indices go in just ahead of the glyphs', so the text is drawn over the highlight.
  // With a start of 0, the first quad moves it to 6 and a second one to 12.
  auto at =
      m.indices.begin() + static_cast<long>(std::min(m.glyph_indices_start, m.indices.size()));
  m.indices.insert(at, q.indices.begin(), q.indices.end());
  // The insertion has already added 6 indices, so size() - 6 is the old size, the same limit as
  // used for `at`.
  m.glyph_indices_start = std::min(m.glyph_indices_start, m.indices.size() - 6) + 6;
  m.bounds.left = std::min(m.bounds.left, sp.left);
  m.bounds.right = std::max(m.bounds.right, sp.right);
  m.bounds.top = std::min(m.bounds.top, row.rect.top);
  m.bounds.bottom = std::max(m.bounds.bottom, row.rect.bottom);
  if (quads) quads->push_back(q);
}

// The cursor moved to the target row: the same column from the end of a row or when the caret
// stands right of the target row, else the column nearest the caret's x.
Cursor cursor_on_row(const Galley& g, const Cursor& cursor, size_t target) {
  // Callers make sure that there are rows and that `target` is one of them.
  const Row& own = g.rows[std::min(cursor.rcursor.row, g.rows.size() - 1)];
  size_t column = cursor.rcursor.column;
  if (column < own.glyphs.size()) {
    float x = caret_rect(g, cursor.pcursor).left;
    if (x <= g.rows[target].rect.right) column = column_at_x(g.rows[target], x);
  }
  return from_rcursor(g, {target, column});
}

}  // namespace

bool row_has_rtl(const Row& row) {
  return std::any_of(row.glyphs.begin(), row.glyphs.end(),
                     [](const PositionedGlyph& g) { return g.is_rtl; });
}

// The caret stands at the edge where the glyph begins in reading order: for one at x 10 with width
// 8, that is 10 left to right and 18 right to left.
float caret_x(const Row& row, size_t column) {
  if (column >= row.glyphs.size()) return end_of_row_caret_x(row);
  const PositionedGlyph& g = row.glyphs[column];
  return g.is_rtl ? g.x + g.advance_width : g.x;
}

float end_of_row_caret_x(const Row& row) {
  if (row.glyphs.empty()) return row.rect.right;
  const PositionedGlyph& last = row.glyphs.back();
  if (last.is_rtl) return last.x;
  // In a mixed row the last glyph of the text need not be the rightmost, so the caret follows that
  // glyph and not the row's edge.
  if (row_has_rtl(row)) return last.x + last.advance_width;
  return row.rect.right;
}

// Without right-to-left glyphs, the first glyph whose middle lies right of x decides: for two
// glyphs of width 10 from x 0, 4 gives column 0 and 5 gives column 1. Otherwise each caret
// position, the row's end included, is compared, and the lower column wins a tie.
size_t column_at_x(const Row& row, float x) {
  size_t n = row.glyphs.size();
  if (!row_has_rtl(row)) {
    for (size_t i = 0; i < n; ++i) {
      if (row.glyphs[i].x + row.glyphs[i].advance_width / 2 > x) return i;
    }
    return n;
  }
  size_t best = 0;
  float best_distance = std::numeric_limits<float>::infinity();
  for (size_t c = 0; c <= n; ++c) {
    float d = std::fabs(caret_x(row, c) - x);
    if (d < best_distance) {
      best = c;
      best_distance = d;
    }
  }
  return best;
}

Rect caret_rect(const Galley& g, PCursor cursor) {
  if (g.rows.empty()) return {};
  std::vector<RowPlace> places = row_places(g);
  for (size_t r = 0; r < g.rows.size(); ++r) {
    const Row& row = g.rows[r];
    const RowPlace& p = places[r];
    size_t n = row.glyphs.size();
    if (p.paragraph != cursor.paragraph || p.start_offset > cursor.offset) continue;
    size_t column = cursor.offset - p.start_offset;
    // Past the end of a wrapped row the offset belongs to a later one. In a row ending with a
    // newline, a too large offset stays at its end.
    if (column > n && !row.ends_with_newline) continue;
    // At a wrap one offset has two places: after a row of 5 glyphs, offset 5 is that row's end, or
    // with prefer_next_row the start of the next row.
    if (cursor.prefer_next_row && !row.ends_with_newline && column >= n) continue;
    float x = caret_x(row, column);
    return {x, row.rect.top, x, row.rect.bottom};
  }
  // No row took the cursor, so the caret goes to the end of the text.
  const Row& last = g.rows.back();
  float x = end_of_row_caret_x(last);
  return {x, last.rect.top, x, last.rect.bottom};
}

// A point in a gap between rows takes the row with the nearest edge; on an edge shared by two rows
// the upper one wins.
Cursor cursor_at_point(const Galley& g, Vec2 point) {
  if (g.rows.empty()) return {};
  if (point.y < g.rows.front().rect.top) return {};
  if (point.y > g.rows.back().rect.bottom) return end_cursor(g);
  size_t taken = 0;
  float best = std::numeric_limits<float>::infinity();
  for (size_t r = 0; r < g.rows.size(); ++r) {
    const Rect& rc = g.rows[r].rect;
    if (rc.top <= point.y && rc.bottom >= point.y) {
      taken = r;
      break;
    }
    float d = std::min(std::fabs(point.y - rc.top), std::fabs(point.y - rc.bottom));
    if (d < best) {
      best = d;
      taken = r;
    }
  }
  return from_rcursor(g, {taken, column_at_x(g.rows[taken], point.x)});
}

Cursor cursor_row_up(const Galley& g, const Cursor& cursor) {
  if (cursor.rcursor.row == 0 || g.rows.empty()) return {};
  return cursor_on_row(g, cursor, std::min(cursor.rcursor.row, g.rows.size()) - 1);
}

Cursor cursor_row_down(const Galley& g, const Cursor& cursor) {
  if (g.rows.empty() || cursor.rcursor.row + 1 >= g.rows.size()) return end_cursor(g);
  return cursor_on_row(g, cursor, cursor.rcursor.row + 1);
}

// The cursors may come in either order.
void paint_selection(std::shared_ptr<Galley>& galley, uint32_t color, const Cursor& a,
                     const Cursor& b, std::vector<SelectionQuad>* quads) {
  if (!galley || a.ccursor.index == b.ccursor.index) return;
  // A galley that others hold is copied first, so their meshes stay as they were; the caller's
  // pointer then leads to the copy.
  if (galley.use_count() > 1) galley = std::make_shared<Galley>(*galley);
  Galley& g = *galley;
  const Cursor& lo = a.ccursor.index < b.ccursor.index ? a : b;
  const Cursor& hi = a.ccursor.index < b.ccursor.index ? b : a;
  if (g.rows.empty()) return;
  size_t last_row = std::min(hi.rcursor.row, g.rows.size() - 1);
  for (size_t r = lo.rcursor.row; r <= last_row; ++r) {
    // `last` uses the unclamped row, so if the selection ends beyond the rows, the final row is
    // filled to its full width.
    bool first = r == lo.rcursor.row, last = r == hi.rcursor.row;
    for (Span sp : row_selection(g.rows[r], first, lo.rcursor.column, last, hi.rcursor.column)) {
      add_selection_quad(g, r, sp, color, quads);
    }
  }
}

}  // namespace quenlo::win
