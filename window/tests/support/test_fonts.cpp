/*
 * Supplies a font with fixed sizes and a compact letter notation, so layout tests can state exact
 * positions and write right-to-left text in plain ASCII. Notation is turned into real characters,
 * laid out, and the rows are read back from left to right as notation. Each glyph's image carries
 * its character, which lets a test compare the image shown with the character stored.
 */
#include "support/test_fonts.h"

#include <algorithm>
#include <vector>

#include "base/unicode_text.h"

namespace quenlo::win::test {
namespace {

constexpr char32_t kHebrew[] = {0x05D0, 0x05D1, 0x05D2, 0x05D3, 0x05D4, 0x05D5};  // A..F
constexpr char32_t kArabic[] = {0x0627, 0x0628, 0x062A, 0x062B};                  // P..S

float advance_of(char32_t c) {
  if (c == U'i' || c == U'l') return 4;
  if (c == U'm' || c == U'w') return 14;
  if (c == U' ') return 5;
  return 10;
}

}  // namespace

FontMetrics TestFonts::metrics(const FontId&) {
  return {12, 16};
}

GlyphInfo TestFonts::glyph(const FontId&, char32_t c) {
  float a = advance_of(c);
  // The character goes into u0 as a float, which holds every code point exactly. A space gets an
  // image of no width but still advances by 5.
  GlyphImage im{0, 0, c == U' ' ? 0 : a, 16, float(c), 0, float(c) + 1, 1};
  return {a, im};
}

char32_t notation_char(char c) {
  // The arrays are indexed by distance from the first letter, so 'C' gives entry 2, U+05D2. These
  // capitals therefore cannot stand for themselves in a test string.
  if (c >= 'A' && c <= 'F') return kHebrew[c - 'A'];
  if (c >= 'P' && c <= 'S') return kArabic[c - 'P'];
  return static_cast<unsigned char>(c);
}

std::u32string notation_to_chars(std::string_view notation) {
  std::u32string out;
  for (size_t i = 0; i < notation.size();) {
    // Bytes from 0x80 up belong to a longer UTF-8 sequence, so the index moves by the whole
    // sequence and not by one byte.
    if (static_cast<unsigned char>(notation[i]) >= 0x80) {  // UTF-8 passes through
      Utf8Step s = utf8_next(notation, i);
      out.push_back(s.scalar);
      i += s.length;
    } else {
      out.push_back(notation_char(notation[i++]));
    }
  }
  return out;
}

std::string notation_to_utf8(std::string_view notation) {
  std::string out;
  for (char32_t c : notation_to_chars(notation)) append_utf8(out, c);
  return out;
}

std::string chars_to_notation(std::u32string_view chars) {
  std::string out;
  for (char32_t c : chars) {
    auto h = std::find(std::begin(kHebrew), std::end(kHebrew), c);
    auto a = std::find(std::begin(kArabic), std::end(kArabic), c);
    if (h != std::end(kHebrew)) {
      out.push_back(char('A' + (h - std::begin(kHebrew))));
    } else if (a != std::end(kArabic)) {
      out.push_back(char('P' + (a - std::begin(kArabic))));
    } else {
      // Anything outside the two tables is written as UTF-8, so a result can mix notation with
      // real characters.
      append_utf8(out, c);
    }
  }
  return out;
}

TextFormat test_format() {
  TextFormat f;
  f.font = {"test", 14};
  return f;
}

Galley lay_request(LayoutRequest request) {
  TestFonts fonts;
  return layout_text(request, fonts);
}

Galley lay(std::string_view notation, float wrap_width, Align align) {
  LayoutRequest req = simple_request(notation_to_utf8(notation), test_format(), wrap_width);
  req.halign = align;
  return lay_request(std::move(req));
}

namespace {

std::vector<const PositionedGlyph*> by_x(const Row& row) {
  std::vector<const PositionedGlyph*> gs;
  for (const auto& g : row.glyphs) gs.push_back(&g);
  // The sort is stable, so glyphs at the same x keep their logical order and the result does not
  // vary.
  std::stable_sort(gs.begin(), gs.end(), [](auto* a, auto* b) { return a->x < b->x; });
  return gs;
}

}  // namespace

std::string visual(const Row& row) {
  std::u32string s;
  for (auto* g : by_x(row)) s.push_back(g->chr);
  return chars_to_notation(s);
}

std::string visual_images(const Row& row) {
  std::u32string s;
  // Reads the character back from where TestFonts::glyph put it. This differs from visual() when a
  // glyph shows another character's image.
  for (auto* g : by_x(row)) s.push_back(static_cast<char32_t>(g->image.u0));
  return chars_to_notation(s);
}

std::string rtl_flags(const Row& row) {
  std::string s;
  for (const auto& g : row.glyphs) s.push_back(g.is_rtl ? 'r' : '.');
  return s;
}

}  // namespace quenlo::win::test
