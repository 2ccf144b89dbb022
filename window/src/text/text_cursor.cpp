/*
 * Converts a place in laid-out text between its three forms. Each conversion walks the rows from
 * the top, summing the character index and paragraph offset at which each row starts, and builds
 * all three forms together at the row that holds the place, so they agree. A place that no row
 * accepts becomes the end of the text.
 */
#include "text/text_cursor.h"

#include <algorithm>

namespace quenlo::win {
namespace {

// Walks the rows keeping each row's first character index and its paragraph place.
struct RowWalk {
  size_t row = 0;
  size_t char_index = 0;
  size_t paragraph = 0;
  size_t offset = 0;

  // The offset restarts after a newline and otherwise runs on across wrapped rows: after a wrapped
  // row of 5 glyphs the next one starts at offset 5 of the same paragraph.
  void next(const Row& r) {
    char_index += char_count_with_newline(r);
    if (r.ends_with_newline) {
      ++paragraph;
      offset = 0;
    } else {
      offset += r.glyphs.size();
    }
    ++row;
  }
};

Cursor at(const RowWalk& w, size_t column, bool prefer_next_row) {
  return {{w.char_index + column, prefer_next_row},
          {w.row, column},
          {w.paragraph, w.offset + column, prefer_next_row}};
}

}  // namespace

Cursor end_cursor(const Galley& galley) {
  if (galley.rows.empty()) return {};
  RowWalk w;
  for (const auto& r : galley.rows) w.next(r);
  const Row& last = galley.rows.back();
  return {{w.char_index, true},
          {galley.rows.size() - 1, char_count_with_newline(last)},
          {w.paragraph, w.offset, true}};
}

Cursor from_ccursor(const Galley& galley, CCursor c) {
  RowWalk w;
  for (const auto& r : galley.rows) {
    size_t n = r.glyphs.size();
    if (w.char_index <= c.index && c.index <= w.char_index + n) {
      size_t column = c.index - w.char_index;
      // With wrapped rows of 5 and 3 glyphs, index 5 is row 0 column 5, or row 1 column 0 when the
      // next row is preferred. A row ending with a newline keeps its end, as the next row starts
      // at a later index.
      bool next_instead = c.prefer_next_row && !r.ends_with_newline && column >= n;
      if (!next_instead) return at(w, column, c.prefer_next_row);
    }
    w.next(r);
  }
  return end_cursor(galley);
}

Cursor from_rcursor(const Galley& galley, RCursor rc) {
  if (rc.row >= galley.rows.size()) return end_cursor(galley);
  RowWalk w;
  for (size_t i = 0; i < rc.row; ++i) w.next(galley.rows[i]);
  size_t n = galley.rows[rc.row].glyphs.size();
  size_t column = std::min(rc.column, n);
  // At the row's end the flag is false, so converting the result back stays on this row.
  return at(w, column, column < n);
}

Cursor from_pcursor(const Galley& galley, PCursor p) {
  RowWalk w;
  for (const auto& r : galley.rows) {
    if (w.paragraph == p.paragraph) {
      size_t n = r.glyphs.size();
      // An offset past the end of a paragraph closed by a newline is accepted on its last row and
      // cut to that row's end.
      bool inside = w.offset <= p.offset && (p.offset <= w.offset + n || r.ends_with_newline);
      if (inside) {
        size_t column = std::min(p.offset - w.offset, n);
        bool next_instead = p.prefer_next_row && !r.ends_with_newline && column >= n;
        if (!next_instead) return at(w, column, p.prefer_next_row);
      }
    }
    w.next(r);
  }
  return end_cursor(galley);
}

}  // namespace quenlo::win
