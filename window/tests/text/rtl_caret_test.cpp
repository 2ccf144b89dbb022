/*
 * Checks where carets, pointer hits and selection rectangles fall in laid-out rows, above all
 * where text runs right to left. Tests lay out short strings of letters 10 wide, spaces 5 wide and
 * rows 16 high, so each expected position can be added up by hand; rows with gaps are built or
 * shifted directly. Positions move between a character index, a paragraph with an offset, and a
 * row with a column. At a wrap point a flag must say which of the two rows is meant.
 */
#include "text/rtl_caret.h"

#include <gtest/gtest.h>

#include "support/test_fonts.h"

namespace quenlo::win {
namespace {

using test::lay;

// Takes glyphs in logical order, each with its left edge and direction, so a test can leave gaps
// that laid-out text would not have. The right edge is stored as given, not worked out from the
// glyphs.
Row hand_row(std::vector<std::pair<float, bool>> glyphs, float right) {
  Row row;
  for (auto [x, rtl] : glyphs) {
    PositionedGlyph g;
    g.chr = U'x';
    g.x = x;
    g.advance_width = 10;
    g.is_rtl = rtl;
    row.glyphs.push_back(g);
  }
  row.rect = {0, 0, right, 16};
  return row;
}

// A column stands before its logical glyph, which in right-to-left text is the glyph's right edge.
// A covers 20 to 30, so column 0 is at 30; column 3 follows C and takes its left edge, 0.
TEST(RtlCaret, CaretInRightToLeftRow) {
  Row row = lay("ABC").rows[0];  // C at 0, B at 10, A at 20
  const float expected[] = {30, 20, 10, 0};
  for (size_t c = 0; c <= 3; ++c) EXPECT_FLOAT_EQ(caret_x(row, c), expected[c]) << c;
  EXPECT_FLOAT_EQ(caret_x(row, 9), 0);  // past the end: the end of the row
}

TEST(RtlCaret, EndOfRowCaret) {
  // Hebrew word, last logical glyph Latin: the Latin glyph's right edge, not the row's.
  Row mixed = lay("ABC d").rows[0];  // visual: d ' ' C B A
  EXPECT_FLOAT_EQ(mixed.rect.right, 45);
  // The d covers 0 to 10, while the row's right edge at 45 is where the Hebrew word begins.
  EXPECT_FLOAT_EQ(end_of_row_caret_x(mixed), 10);
  Row empty = hand_row({}, 42);
  EXPECT_FLOAT_EQ(end_of_row_caret_x(empty), 42);
  Row latin = lay("abc ").rows[0];
  EXPECT_FLOAT_EQ(end_of_row_caret_x(latin), latin.rect.right);
  EXPECT_FLOAT_EQ(caret_x(latin, 1), 10);
}

// A hit takes the left edge of the glyph it finds, whatever the direction. For x 11 in the Hebrew
// row that glyph is B, with its centre at 15, and its left edge is column 2. For x 25 no centre
// lies further right, so the row's right end, column 0, is taken.
TEST(RtlCaret, ColumnAtX) {
  Row rtl = lay("ABC").rows[0];  // carets: 30, 20, 10, 0
  Row ltr = lay("abc").rows[0];
  struct Case {
    const Row* row;
    float x;
    size_t column;
  };
  const Case cases[] = {
      {&rtl, -5, 3},                                // left of the row: its end
      {&rtl, 50, 0},                                // right of it: its start
      {&rtl, 25, 0},                                // halfway: the smaller column
      {&rtl, 15, 1}, {&rtl, 11, 2}, {&ltr, 14, 1},  // the first glyph whose centre lies right of x
      {&ltr, 15, 2},                                // a centre exactly at x is not right of it
      {&ltr, 99, 3}, {&ltr, -9, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(column_at_x(*c.row, c.x), c.column) << c.x;
}

TEST(RtlCaret, CaretRectFindsTheRowByParagraphAndOffset) {
  Galley g = lay("abc\nABC");
  struct Case {
    PCursor cursor;
    Rect rect;
  };
  // A caret rectangle has no width and spans the height of its row, so left and right are equal in
  // each case.
  const Case cases[] = {
      {{0, 1, false}, {10, 0, 10, 16}},  {{0, 3, false}, {30, 0, 30, 16}},
      {{1, 0, false}, {30, 16, 30, 32}}, {{1, 3, false}, {0, 16, 0, 32}},
      {{7, 0, false}, {0, 16, 0, 32}},  // not found: the end of the last row
  };
  for (const auto& c : cases) {
    Rect r = caret_rect(g, c.cursor);
    EXPECT_FLOAT_EQ(r.left, c.rect.left) << c.cursor.paragraph << "," << c.cursor.offset;
    EXPECT_FLOAT_EQ(r.right, c.rect.right);
    EXPECT_FLOAT_EQ(r.top, c.rect.top);
    EXPECT_FLOAT_EQ(r.bottom, c.rect.bottom);
  }
  EXPECT_FLOAT_EQ(caret_rect(Galley{}, {}).bottom, 0);
}

TEST(RtlCaret, CaretAtAWrapPointFollowsThePreferredRow) {
  Galley g = lay("abc def", 30);  // rows "abc " and "def"
  ASSERT_EQ(g.rows.size(), 2u);
  // Offset 4 is both the end of "abc ", which is 35 wide, and the start of "def"; the flag alone
  // picks the row.
  Rect end_of_first = caret_rect(g, {0, 4, false});
  EXPECT_FLOAT_EQ(end_of_first.left, 35);
  EXPECT_FLOAT_EQ(end_of_first.top, 0);
  Rect start_of_second = caret_rect(g, {0, 4, true});
  EXPECT_FLOAT_EQ(start_of_second.left, 0);
  EXPECT_FLOAT_EQ(start_of_second.top, 16);
}

TEST(RtlCaret, CursorAtPoint) {
  Galley g = lay("abc\nABC");
  EXPECT_EQ(cursor_at_point(g, {10, -1}), Cursor{});
  EXPECT_EQ(cursor_at_point(g, {10, 40}), end_cursor(g));
  // Row 1 holds indices 4 to 7. Its left side is the end of its text, index 7, and its right side
  // the start, index 4.
  Cursor left_of_rtl = cursor_at_point(g, {-5, 20});
  EXPECT_EQ(left_of_rtl.ccursor, (CCursor{7, false}));
  EXPECT_EQ(left_of_rtl.pcursor, (PCursor{1, 3, false}));
  Cursor right_of_rtl = cursor_at_point(g, {50, 20});
  EXPECT_EQ(right_of_rtl.ccursor, (CCursor{4, true}));
  EXPECT_EQ(right_of_rtl.rcursor, (RCursor{1, 0}));
  EXPECT_EQ(cursor_at_point(g, {14, 5}).ccursor.index, 1u);
  EXPECT_EQ(Cursor{}, cursor_at_point(Galley{}, {3, 3}));
}

TEST(RtlCaret, PointBetweenRowsTakesTheNearestRowFirstOnTies) {
  Galley g = lay("abc\ndef");
  g.rows[1].rect.top = 30;  // a gap from 16 to 30
  g.rows[1].rect.bottom = 46;
  EXPECT_EQ(cursor_at_point(g, {0, 20}).rcursor.row, 0u);
  EXPECT_EQ(cursor_at_point(g, {0, 23}).rcursor.row, 0u);  // 7 from each
  // 24 is 8 below row 0 but 6 above row 1.
  EXPECT_EQ(cursor_at_point(g, {0, 24}).rcursor.row, 1u);
}

TEST(RtlCaret, VerticalMovement) {
  Galley g = lay("abc\nABC");
  auto at = [&](size_t index) { return from_ccursor(g, {index, false}); };
  // Row 1 column 0 stands at A's right edge (30): the end of "abc".
  EXPECT_EQ(cursor_row_up(g, from_ccursor(g, {4, true})).ccursor.index, 3u);
  // Row 0 column 1 (x 10) lands between B and C.
  EXPECT_EQ(cursor_row_down(g, at(1)).ccursor.index, 6u);
  // At the end of its row the column is kept.
  EXPECT_EQ(cursor_row_up(g, at(7)).rcursor, (RCursor{0, 3}));
  // There is no row above the first or below the last, so the caret goes to the start or end of
  // the text.
  EXPECT_EQ(cursor_row_up(g, at(2)), Cursor{});
  EXPECT_EQ(cursor_row_down(g, from_ccursor(g, {5, false})), end_cursor(g));
}

TEST(RtlCaret, VerticalMovementRightOfTheTargetRowKeepsTheColumn) {
  Galley g = lay("abcdef\nab");
  Cursor down = cursor_row_down(g, from_ccursor(g, {5, false}));  // x 50, row 1 ends at 20
  // The row below has two glyphs, so column 5 ends up as column 2. Index 9 counts six letters, the
  // newline and two more letters.
  EXPECT_EQ(down.rcursor, (RCursor{1, 2}));
  EXPECT_EQ(down.ccursor.index, 9u);
}

// Paints the selection between two character indices and reads its rectangles back from the mesh.
// The pointer is passed by reference because painting may replace the galley, and the quads refer
// to the new one. The first and third indices of a quad are its top left and bottom right corners.
std::vector<Rect> selection_rects(std::shared_ptr<Galley>& g, size_t a, size_t b) {
  std::vector<SelectionQuad> quads;
  paint_selection(g, 0xFF0000FF, from_ccursor(*g, {a, false}), from_ccursor(*g, {b, false}),
                  &quads);
  std::vector<Rect> rects;
  for (const auto& q : quads) {
    const auto& v = g->rows[q.row].mesh.vertices;
    rects.push_back({v[q.indices[0]].x, v[q.indices[0]].y, v[q.indices[2]].x, v[q.indices[2]].y});
  }
  return rects;
}

void expect_rects(const std::vector<Rect>& got, const std::vector<Rect>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_FLOAT_EQ(got[i].left, want[i].left) << i;
    EXPECT_FLOAT_EQ(got[i].right, want[i].right) << i;
    EXPECT_FLOAT_EQ(got[i].top, want[i].top) << i;
    EXPECT_FLOAT_EQ(got[i].bottom, want[i].bottom) << i;
  }
}

TEST(RtlCaret, SelectionRectangles) {
  struct Case {
    const char* text;
    size_t a, b;
    std::vector<Rect> rects;
  };
  // In "abc DEF" the glyphs stand as abc, space, F, E, D. Indices 2 to 6 take c and the space, 20
  // to 35, then E and D, 45 to 65; F between them stays unselected. A selected newline adds 8 to
  // the right of its row, as a rectangle of its own after Hebrew text.
  const Case cases[] = {
      {"abc DEF", 0, 7, {{0, 0, 65, 16}}},                    // a whole mixed row: one
      {"abc DEF", 2, 6, {{20, 0, 35, 16}, {45, 0, 65, 16}}},  // across the direction change
      {"abc DEF", 6, 2, {{20, 0, 35, 16}, {45, 0, 65, 16}}},  // either order
      {"ABC\ndef", 0, 6, {{0, 0, 30, 16}, {30, 0, 38, 16}, {0, 16, 20, 32}}},  // newline marker
      {"abc\ndef", 1, 6, {{10, 0, 38, 16}, {0, 16, 20, 32}}},
      {"abc", 1, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto g = std::make_shared<Galley>(lay(c.text));
    expect_rects(selection_rects(g, c.a, c.b), c.rects);
  }
}

TEST(RtlCaret, GlyphsAtMostHalfAPointApartShareOneRectangle) {
  // The first glyph ends at 10, so the second starts exactly 0.5 or 0.6 after it; 0.5 still joins.
  for (auto [gap, count] : {std::pair{0.5f, 1u}, std::pair{0.6f, 2u}}) {
    auto g = std::make_shared<Galley>();
    g->rows.push_back(hand_row({{0, true}, {10 + gap, true}}, 30));
    Cursor a = from_ccursor(*g, {0, false}), b = from_ccursor(*g, {2, false});
    std::vector<SelectionQuad> quads;
    paint_selection(g, 0xFFFFFFFF, a, b, &quads);
    EXPECT_EQ(quads.size(), count) << gap;
  }
}

TEST(RtlCaret, SelectionGoesUnderTheGlyphsAndLeavesSharedTextAlone) {
  auto g = std::make_shared<Galley>(lay("ABC"));
  // A second owner of the galley, so painting has to work on a copy.
  auto cached = g;
  size_t glyph_indices = g->rows[0].mesh.indices.size();
  ASSERT_EQ(glyph_indices, 18u);
  std::vector<SelectionQuad> quads;
  paint_selection(g, 0x80FF0000, from_ccursor(*g, {0, false}), from_ccursor(*g, {2, false}),
                  &quads);
  ASSERT_NE(g, cached);
  EXPECT_EQ(cached->rows[0].mesh.indices.size(), 18u);
  const RowMesh& m = g->rows[0].mesh;
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(m.indices.size(), 24u);
  // Triangles are drawn in index order, so the selection's six indices must precede the glyphs' 18
  // for the text to stay on top.
  EXPECT_EQ(m.glyph_indices_start, 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(m.indices[i], quads[0].indices[i]);
  EXPECT_EQ(m.vertices[quads[0].indices[0]].color, 0x80FF0000u);
  EXPECT_FLOAT_EQ(m.vertices[quads[0].indices[0]].u, -1);  // the white pixel
  // Ends that coincide paint nothing and copy nothing.
  auto before = g;
  paint_selection(g, 0, from_ccursor(*g, {1, false}), from_ccursor(*g, {1, true}), nullptr);
  EXPECT_EQ(g, before);
  EXPECT_EQ(g->rows[0].mesh.indices.size(), 24u);
}

TEST(RtlCaret, CursorFormsAgree) {
  Galley g = lay("ab cd\nABC", 30);  // rows "ab ", "cd" + newline, "ABC"
  ASSERT_EQ(g.rows.size(), 3u);
  for (size_t i = 0; i <= 9; ++i) {
    for (bool next : {false, true}) {
      Cursor c = from_ccursor(g, {i, next});
      // The index alone is compared, since the row flag matters at the wrap point, index 3, which
      // the checks below cover.
      EXPECT_EQ(from_pcursor(g, c.pcursor).ccursor.index, i) << i << next;
      EXPECT_EQ(from_rcursor(g, c.rcursor).ccursor.index, i) << i << next;
    }
  }
  EXPECT_EQ(from_ccursor(g, {3, true}).rcursor, (RCursor{1, 0}));
  EXPECT_EQ(from_ccursor(g, {3, false}).rcursor, (RCursor{0, 3}));
  EXPECT_EQ(end_cursor(g).ccursor.index, 9u);
  EXPECT_EQ(from_rcursor(g, {7, 0}), end_cursor(g));
}

}  // namespace
}  // namespace quenlo::win
