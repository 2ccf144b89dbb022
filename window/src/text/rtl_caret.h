#pragma once
// Caret geometry on reordered rows: where the caret stands, which place a point hits, where the
// caret lands one row up or down, and which rectangles show a selection. Rows without
// right-to-left glyphs behave as plain left-to-right text.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "text/text_cursor.h"
#include "text/text_layout.h"

namespace quenlo::win {

bool row_has_rtl(const Row& row);

float caret_x(const Row& row, size_t column);
float end_of_row_caret_x(const Row& row);
size_t column_at_x(const Row& row, float x);

// Zero width, from the row's top to its bottom.
Rect caret_rect(const Galley& galley, PCursor cursor);
Cursor cursor_at_point(const Galley& galley, Vec2 point);
Cursor cursor_row_up(const Galley& galley, const Cursor& cursor);
Cursor cursor_row_down(const Galley& galley, const Cursor& cursor);

struct SelectionQuad {
  size_t row = 0;
  std::array<uint32_t, 6> indices{};
};

// Adds the selection between a and b to the rows' meshes, under the glyphs. A galley shared
// with others (a layout cache) is copied first so they keep their meshes.
void paint_selection(std::shared_ptr<Galley>& galley, uint32_t color, const Cursor& a,
                     const Cursor& b, std::vector<SelectionQuad>* quads);

}  // namespace quenlo::win
