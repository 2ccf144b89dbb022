#pragma once
// Right-to-left runs in visual order. After rows are broken, each paragraph holding a
// right-to-left character is analysed by the Unicode Bidirectional Algorithm (ICU's ubidi) and
// its glyphs are moved sideways within their rows; each glyph records whether it was placed in
// a right-to-left run. Glyph lists stay in logical order and rows keep their rectangles.
#include <optional>
#include <span>
#include <vector>

#include "text/text_layout.h"

namespace quenlo::win {

// Whether c lies in the ranges that start the analysis (Hebrew to Arabic Extended, the
// presentation forms, and the right-to-left blocks above U+FFFF).
bool is_rtl_char(char32_t c);

// The character whose image a glyph of a right-to-left run shows: the six bracket pairs only.
std::optional<char32_t> mirrored_character(char32_t c);

// Reorders every paragraph of the rows that holds a right-to-left character.
void reorder_rtl_rows(FontStore& fonts, const std::vector<LayoutSection>& sections,
                      std::vector<Row>& rows);

// Reorders the rows of one paragraph (rows cut where a row ends with a newline).
void reorder_rtl_paragraph(FontStore& fonts, const std::vector<LayoutSection>& sections,
                           std::span<Row> rows);

struct RowExtent {
  float left = 0;
  float right = 0;
};

// The row's extent over glyphs [first, last) as the alignment step measures it: leftmost to
// rightmost when any glyph of the row is right-to-left, else first to last in logical order.
RowExtent measured_row_extent(const Row& row, size_t first, size_t last);

}  // namespace quenlo::win
