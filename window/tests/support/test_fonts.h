#pragma once
// A font store with fixed metrics for layout tests. Advances: 'i' and 'l' 4, 'm' and 'w' 14,
// a space 5, everything else 10. A glyph's image records its character in u0, so a test can
// read which image a glyph shows. Rows are 16 high.
#include <string>
#include <string_view>

#include "text/text_layout.h"

namespace quenlo::win::test {

class TestFonts : public FontStore {
 public:
  FontMetrics metrics(const FontId& font) override;
  GlyphInfo glyph(const FontId& font, char32_t c) override;
  Vec2 white_uv() override { return {-1, -1}; }
};

// Test notation: A..F stand for Hebrew letters (U+05D0..), P..S for Arabic letters; the rest
// is taken as it stands.
std::string notation_to_utf8(std::string_view notation);
std::u32string notation_to_chars(std::string_view notation);
char32_t notation_char(char c);
std::string chars_to_notation(std::u32string_view chars);

// Lays out text in the test font (size 14) with the given wrap width.
Galley lay(std::string_view notation, float wrap_width = 1e9f, Align align = Align::Left);
Galley lay_request(LayoutRequest request);
TextFormat test_format();

// A row's characters sorted by x (visual order), in notation.
std::string visual(const Row& row);
// The images the row shows from left to right, in notation.
std::string visual_images(const Row& row);
// "r" for each right-to-left glyph, "." otherwise, in logical order.
std::string rtl_flags(const Row& row);

}  // namespace quenlo::win::test
