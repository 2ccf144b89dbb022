#include "text/rtl_layout.h"

#include <gtest/gtest.h>
#include <unicode/ubidi.h>

#include <cmath>

#include "support/test_fonts.h"

namespace quenlo::win {
namespace {

using test::lay;
using test::notation_to_chars;
using test::rtl_flags;
using test::visual;

// ICU's own visual order of a one-line paragraph (Basic Multilingual Plane text), taken through
// its visual map rather than the per-line runs the layout uses.
std::string icu_visual(std::string_view notation) {
  std::u32string chars = notation_to_chars(notation);
  std::u16string units(chars.begin(), chars.end());
  UErrorCode err = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_open();
  ubidi_setPara(bidi, units.data(), int32_t(units.size()), UBIDI_DEFAULT_LTR, nullptr, &err);
  std::vector<int32_t> map(units.size());
  ubidi_getVisualMap(bidi, map.data(), &err);
  ubidi_close(bidi);
  EXPECT_TRUE(U_SUCCESS(err));
  std::u32string out;
  for (int32_t logical : map) out.push_back(chars[size_t(logical)]);
  return test::chars_to_notation(out);
}

TEST(RtlLayout, TriggerRangesAreInclusive) {
  struct Case {
    char32_t c;
    bool rtl;
  };
  const Case cases[] = {
      {0x058F, false},  {0x0590, true},   {0x05D0, true},   {0x08FF, true},   {0x0900, false},
      {0xFB1C, false},  {0xFB1D, true},   {0xFDFF, true},   {0xFE00, false},  {0xFE6F, false},
      {0xFE70, true},   {0xFEFF, true},   {0xFF00, false},  {0x107FF, false}, {0x10800, true},
      {0x10FFF, true},  {0x11000, false}, {0x1E7FF, false}, {0x1E800, true},  {0x1EFFF, true},
      {0x1F000, false}, {U'a', false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_rtl_char(c.c), c.rtl) << std::hex << uint32_t(c.c);
}

TEST(RtlLayout, MirrorsOnlyTheSixBracketPairs) {
  const std::pair<char32_t, char32_t> pairs[] = {
      {U'(', U')'}, {U'<', U'>'},           {U'[', U']'},
      {U'{', U'}'}, {U'\u00AB', U'\u00BB'}, {U'\u2039', U'\u203A'},
  };
  for (auto [a, b] : pairs) {
    EXPECT_EQ(mirrored_character(a), b);
    EXPECT_EQ(mirrored_character(b), a);
  }
  // Characters the standard mirrors but this layout does not.
  for (char32_t c : {U'\u2264', U'\u2208', U'\u2018', U'\u201C', U'\u0F3A', U'a'}) {
    EXPECT_FALSE(mirrored_character(c).has_value()) << std::hex << uint32_t(c);
  }
}

// One-row paragraphs: visual order, right-to-left flags, and ICU's own reordering of the same
// string.
TEST(RtlLayout, ReordersRunsAsTheBidiAlgorithmDoes) {
  struct Case {
    const char* text;
    const char* visual;
    const char* flags;
  };
  const Case cases[] = {
      {"abc", "abc", "..."},
      {"ABC", "CBA", "rrr"},
      {"PQR", "RQP", "rrr"},
      {"abc DEF ghi", "abc FED ghi", "....rrr...."},  // left-to-right paragraph
      {"ABC def DEF", "FED def CBA", "rrrr...rrrr"},  // right-to-left paragraph
      {"ABC 123", "123 CBA", "rrrr..."},
      {"PQ 12 R", "R 12 QP", "rrr..rr"},  // digits after Arabic letters are Arabic numbers
      {"123 ABC", "CBA 123", "...rrrr"},  // digits do not decide the paragraph's direction
      {"A(B)", ")B(A", "rrrr"},
      {"abc (DEF)", "abc (FED)", ".....rrr."},  // brackets take the paragraph's direction
      {"ABC  ", "  CBA", "rrrrr"},              // trailing spaces take the paragraph level
      {"abc \xD9\xA1\xD9\xA2", "abc \xD9\xA1\xD9\xA2", "......"},  // Arabic-Indic digits
      {"ab\xEF\xBB\xBF"
       "c",
       "ab\xEF\xBB\xBF"
       "c",
       "...."},  // U+FEFF
      {"A-1 b", "b 1-A", "rr.r."},
      {"PQ A b", "b A QP", "rrrrr."},
  };
  for (const auto& c : cases) {
    Galley g = lay(c.text);
    ASSERT_EQ(g.rows.size(), 1u) << c.text;
    EXPECT_EQ(visual(g.rows[0]), c.visual) << c.text;
    EXPECT_EQ(rtl_flags(g.rows[0]), c.flags) << c.text;
    EXPECT_EQ(visual(g.rows[0]), icu_visual(c.text)) << c.text;
  }
}

TEST(RtlLayout, RightToLeftGlyphsShowMirroredBracketImages) {
  // Each bracket pair inside Hebrew, and the same brackets in Latin text, which keep their own.
  struct Case {
    const char* text;
    const char* images;
  };
  const Case cases[] = {
      {"A(B)", "(B)A"},
      {"A[B]", "[B]A"},
      {"A{B}", "{B}A"},
      {"A<B>", "<B>A"},
      {"A\xC2\xAB"
       "B\xC2\xBB",
       "\xC2\xAB"
       "B\xC2\xBB"
       "A"},
      {"A\xE2\x80\xB9"
       "B\xE2\x80\xBA",
       "\xE2\x80\xB9"
       "B\xE2\x80\xBA"
       "A"},
      {"a(b) C", "a(b) C"},
  };
  for (const auto& c : cases) {
    Galley g = lay(c.text);
    EXPECT_EQ(test::visual_images(g.rows[0]), c.images) << c.text;
  }
  // The characters themselves stay as typed.
  Galley g = lay("A(B)");
  EXPECT_EQ(g.rows[0].glyphs[1].chr, U'(');
  EXPECT_EQ(g.rows[0].glyphs[3].chr, U')');
}

TEST(RtlLayout, LatinTextIsLaidOutAsWithoutThePass) {
  Galley g = lay("milk is white");
  float x = 0;
  for (const auto& gl : g.rows[0].glyphs) {
    EXPECT_FLOAT_EQ(gl.x, x);
    EXPECT_FALSE(gl.is_rtl);
    x += gl.advance_width;
  }
}

TEST(RtlLayout, HebrewWordInEnglishSentenceFillsItsOwnSpace) {
  Galley lat = lay("mile abc wil");
  Galley heb = lay("mile ABC wil");
  const auto& a = lat.rows[0].glyphs;
  const auto& b = heb.rows[0].glyphs;
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    if (i >= 5 && i < 8) continue;
    EXPECT_FLOAT_EQ(a[i].x, b[i].x) << i;
    EXPECT_FALSE(b[i].is_rtl) << i;
  }
  EXPECT_FLOAT_EQ(b[7].x, a[5].x);  // C leftmost where a stood
  EXPECT_FLOAT_EQ(b[5].x, a[7].x);
}

TEST(RtlLayout, KeepsTheAdvancesOfTheFirstPlacement) {
  // Uneven widths: each glyph keeps its width and the run keeps its place.
  Galley g = lay("mi ABm");
  const auto& gs = g.rows[0].glyphs;  // m=14 i=4 ' '=5 A=10 B=10 m=14
  EXPECT_EQ(visual(g.rows[0]), "mi BAm");
  EXPECT_FLOAT_EQ(gs[4].x, 23);  // B
  EXPECT_FLOAT_EQ(gs[3].x, 33);  // A
  EXPECT_FLOAT_EQ(gs[5].x, 43);  // m
}

TEST(RtlLayout, RightToLeftParagraphStartsAtTheRowsSmallestX) {
  LayoutRequest req = simple_request(test::notation_to_utf8("ABC"), test::test_format(), 1e9f);
  req.sections[0].leading_space = 7;
  Galley g = test::lay_request(req);
  EXPECT_FLOAT_EQ(g.rows[0].glyphs[2].x, 7);   // C
  EXPECT_FLOAT_EQ(g.rows[0].glyphs[0].x, 27);  // A
}

TEST(RtlLayout, ParagraphsAreReorderedEachByItsOwnDirection) {
  Galley g = lay("abc def\nABC def");
  ASSERT_EQ(g.rows.size(), 2u);
  EXPECT_EQ(visual(g.rows[0]), "abc def");
  EXPECT_EQ(rtl_flags(g.rows[0]), ".......");
  EXPECT_EQ(visual(g.rows[1]), "def CBA");
  EXPECT_EQ(rtl_flags(g.rows[1]), "rrrr...");
}

TEST(RtlLayout, WrappedRowsOfOneParagraphShareItsDirection) {
  // Wrap after "ABC DEF ": the second row's Latin word belongs to a right-to-left paragraph.
  Galley g = lay("ABC DEF abc", 80);
  ASSERT_EQ(g.rows.size(), 2u);
  EXPECT_EQ(visual(g.rows[0]), " FED CBA");
  EXPECT_EQ(visual(g.rows[1]), "abc");
  EXPECT_EQ(rtl_flags(g.rows[1]), "...");
  EXPECT_FLOAT_EQ(g.rows[0].glyphs[0].x, 60);  // the first logical letter stands rightmost
}

TEST(RtlLayout, ParagraphSeparatorInsideARowLeavesTheRowAsLaidOut) {
  Galley g =
      lay("AB\xE2\x80\xA9"
          "CD");
  EXPECT_EQ(visual(g.rows[0]),
            "AB\xE2\x80\xA9"
            "CD");
  EXPECT_EQ(rtl_flags(g.rows[0]), ".....");
}

TEST(RtlLayout, OverflowCharacterTakesPartAsANeutral) {
  LayoutRequest req =
      simple_request(test::notation_to_utf8("ABC DEF ABC"), test::test_format(), 60);
  req.max_rows = 1;
  Galley g = test::lay_request(req);
  ASSERT_EQ(g.rows.size(), 1u);
  EXPECT_TRUE(g.elided);
  EXPECT_EQ(g.rows[0].glyphs.back().chr, U'\u2026');
  EXPECT_TRUE(g.rows[0].glyphs.back().is_rtl);
  EXPECT_EQ(visual(g.rows[0]), "\xE2\x80\xA6 CBA");
}

TEST(RtlLayout, AlignmentMeasuresReorderedRowsFromLeftmostToRightmost) {
  Galley g = lay("ABC def", 200, Align::Center);
  const auto& gs = g.rows[0].glyphs;  // visual: d e f ' ' C B A, 65 wide
  EXPECT_FLOAT_EQ(gs[4].x, 67.5f);    // d
  EXPECT_FLOAT_EQ(gs[0].x, 122.5f);   // A
  Galley r = lay("ABC def", 200, Align::Right);
  EXPECT_FLOAT_EQ(r.rows[0].glyphs[0].x, 190);
  EXPECT_FLOAT_EQ(r.rows[0].rect.right, 200);
}

TEST(RtlLayout, LeftAlignedRowKeepsItsExtent) {
  Galley g = lay("ABC def");
  EXPECT_FLOAT_EQ(g.rows[0].rect.left, 0);
  EXPECT_FLOAT_EQ(g.rows[0].rect.right, 65);
}

TEST(RtlLayout, MeasuredExtentRule) {
  Row row;
  auto glyph = [](float x, bool rtl) {
    PositionedGlyph g;
    g.x = x;
    g.advance_width = 10;
    g.is_rtl = rtl;
    return g;
  };
  row.glyphs = {glyph(30, false), glyph(0, false), glyph(20, false)};
  RowExtent e = measured_row_extent(row, 0, 3);  // first to last in logical order
  EXPECT_FLOAT_EQ(e.left, 30);
  EXPECT_FLOAT_EQ(e.right, 30);
  row.glyphs.push_back(glyph(std::nanf(""), true));
  e = measured_row_extent(row, 0, 3);  // leftmost to rightmost; undefined x ignored
  EXPECT_FLOAT_EQ(e.left, 0);
  EXPECT_FLOAT_EQ(e.right, 40);
}

TEST(RtlLayout, AnalysesCharactersAboveTheBasicPlane) {
  // U+10900 PHOENICIAN LETTER ALF is strongly right-to-left and takes two UTF-16 units.
  std::string alf = "\xF0\x90\xA4\x80", bet = "\xF0\x90\xA4\x81";
  Galley g = lay(alf + bet + " x");
  EXPECT_EQ(rtl_flags(g.rows[0]), "rrr.");
  EXPECT_EQ(visual(g.rows[0]), "x " + bet + alf);
}

TEST(RtlLayout, GlyphsHoldingNoScalarValueDoNotBreakTheAnalysis) {
  // Rows built by hand may carry a surrogate code point; it counts as one neutral character.
  TextFormat f = test::test_format();
  std::vector<LayoutSection> sections{{0, 0, 0, f}};
  Row row;
  float x = 0;
  for (char32_t c : {char32_t(0x05D0), char32_t(0xD800), char32_t(0x05D1)}) {
    PositionedGlyph g;
    g.chr = c;
    g.x = x;
    g.advance_width = 10;
    x += 10;
    row.glyphs.push_back(g);
  }
  std::vector<Row> rows{row};
  test::TestFonts fonts;
  reorder_rtl_rows(fonts, sections, rows);
  EXPECT_EQ(rtl_flags(rows[0]), "rrr");
  EXPECT_FLOAT_EQ(rows[0].glyphs[0].x, 20);
}

TEST(RtlLayout, InvalidUtf8ShowsReplacementGlyphsAndStillReorders) {
  Galley g = lay(std::string("A\xFF") + "B");
  ASSERT_EQ(g.rows[0].glyphs.size(), 3u);
  EXPECT_EQ(g.rows[0].glyphs[1].chr, U'\uFFFD');
  EXPECT_EQ(visual(g.rows[0]),
            "B\xEF\xBF\xBD"
            "A");
}

}  // namespace
}  // namespace quenlo::win
