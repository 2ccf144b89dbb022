/*
 * Moves the glyphs of right-to-left paragraphs into visual order by rewriting their x positions,
 * while the glyph vectors keep logical order. Rows are grouped into paragraphs, a paragraph's
 * characters are flattened to UTF-16 for ICU, and each non-empty row is resolved as one line of
 * that paragraph and laid out again from its left edge. The tables built with the text carry ICU's
 * unit ranges back to glyph indices. When ICU fails or a line does not yield exactly the row's
 * glyphs, the affected row or paragraph keeps its old positions.
 */
#include "text/rtl_layout.h"

#include <unicode/ubidi.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace quenlo::win {
namespace {

struct BidiCloser {
  void operator()(UBiDi* b) const { ubidi_close(b); }
};
using BidiPtr = std::unique_ptr<UBiDi, BidiCloser>;

// Marks the second unit of a surrogate pair, where no character starts.
constexpr int32_t kNoChar = -1;

// The paragraph's characters as UTF-16, with the tables between characters and units.
struct ParagraphText {
  std::u16string units;
  std::vector<int32_t> char_to_unit;  // one per character, plus the text length
  std::vector<int32_t> unit_to_char;  // one per unit, plus the character count
  bool has_rtl = false;
};

void append_utf16(std::u16string& out, char32_t c) {
  // A glyph holding no scalar value (a surrogate, or past U+10FFFF) still counts as one
  // character; it goes to the analysis as U+FFFD.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // U+1E900 becomes 0xE900 here, whose upper bits 0x3A give D83A and lower bits 0x100 give DD00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// For "a", U+10800, "b" the tables are char_to_unit {0, 1, 3, 4} and unit_to_char {0, 1, -1, 2,
// 3}.
ParagraphText build_text(std::span<const Row> rows) {
  ParagraphText t;
  for (const auto& row : rows) {
    for (const auto& g : row.glyphs) {
      auto start = static_cast<int32_t>(t.units.size());
      t.char_to_unit.push_back(start);
      append_utf16(t.units, g.chr);
      t.unit_to_char.push_back(static_cast<int32_t>(t.char_to_unit.size() - 1));
      while (t.unit_to_char.size() < t.units.size()) t.unit_to_char.push_back(kNoChar);
      t.has_rtl = t.has_rtl || is_rtl_char(g.chr);
    }
  }
  // The closing entries let a range that ends at the end of the text be looked up like any other
  // end.
  t.char_to_unit.push_back(static_cast<int32_t>(t.units.size()));
  t.unit_to_char.push_back(static_cast<int32_t>(t.char_to_unit.size() - 1));
  return t;
}

struct VisualEntry {
  size_t glyph;
  bool rtl;
};

// The row's glyphs in visual order from left to right, or nothing when the line's runs do not
// account for exactly the row's glyphs.
std::optional<std::vector<VisualEntry>> visual_order(UBiDi* para, const ParagraphText& t,
                                                     size_t first_char, size_t count) {
  int32_t line_start = t.char_to_unit[first_char];
  int32_t line_end = t.char_to_unit[first_char + count];
  UErrorCode err = U_ZERO_ERROR;
  int32_t para_start = 0, para_limit = 0;
  ubidi_getParagraph(para, line_start, &para_start, &para_limit, nullptr, &err);
  if (U_FAILURE(err)) return std::nullopt;
  // ICU rejects a line that crosses a paragraph limit. A row cut short here comes out with too few
  // glyphs and is left alone by the count check below.
  line_end = std::min(line_end, para_limit);
  BidiPtr line(ubidi_openSized(0, 0, &err));
  if (U_FAILURE(err)) return std::nullopt;
  ubidi_setLine(para, line_start, line_end, line.get(), &err);
  // ICU calls do nothing once err holds a failure, so the check after this one covers
  // ubidi_setLine too.
  int32_t runs = ubidi_countRuns(line.get(), &err);
  if (U_FAILURE(err)) return std::nullopt;
  const UBiDiLevel* levels = ubidi_getLevels(line.get(), &err);
  if (U_FAILURE(err)) return std::nullopt;
  auto text_len = static_cast<int32_t>(t.units.size());
  auto level_len = line_end - line_start;
  std::vector<VisualEntry> order;
  for (int32_t r = 0; r < runs; ++r) {
    int32_t start = 0, length = 0;
    ubidi_getVisualRun(line.get(), r, &start, &length);
    int32_t begin = line_start + start, end = begin + length;
    if (begin > text_len || end > text_len || end < begin) continue;
    int32_t c_begin = t.unit_to_char[size_t(begin)], c_end = t.unit_to_char[size_t(end)];
    // A run edge inside a surrogate pair maps to no character. Skipping the run makes the count
    // fall short, which rejects the whole row.
    if (c_begin == kNoChar || c_end == kNoChar || size_t(c_begin) < first_char) continue;
    // Levels are indexed from the line's start, not the paragraph's, and an odd level means
    // right-to-left.
    bool odd = start < level_len && (levels[start] & 1) != 0;
    size_t lo = size_t(c_begin) - first_char, hi = size_t(c_end) - first_char;
    // A right-to-left run over glyphs 2 to 4 has lo 2 and hi 5 and yields 4, 3, 2; a left-to-right
    // one yields 2, 3, 4.
    for (size_t k = 0; k < hi - lo; ++k) order.push_back({odd ? hi - 1 - k : lo + k, odd});
  }
  if (order.size() != count) return std::nullopt;
  for (const auto& e : order) {
    if (e.glyph >= count) return std::nullopt;
  }
  return order;
}

// Swaps only the image. The glyph's chr stays the logical character and its advance is not
// measured again.
void mirror_glyph(FontStore& fonts, const std::vector<LayoutSection>& sections,
                  PositionedGlyph& g) {
  auto m = mirrored_character(g.chr);
  if (!m || g.section_index >= sections.size()) return;
  g.image = fonts.glyph(sections[g.section_index].format.font, *m).image;
}

// Needs the x positions still in logical order, because advances are the distances between
// neighbours. With x at 0, 10, 18 and a last width of 7 the advances are 10, 8, 7; the order 2, 1,
// 0 then puts glyph 2 at 0, glyph 1 at 7 and glyph 0 at 15, and the row still ends at 25.
void place_row(FontStore& fonts, const std::vector<LayoutSection>& sections, Row& row,
               const std::vector<VisualEntry>& order) {
  auto& gs = row.glyphs;
  // All advances are taken before the first x is overwritten, since each depends on the next
  // glyph's old position.
  std::vector<float> advance(gs.size());
  for (size_t i = 0; i < gs.size(); ++i) {
    float d = i + 1 < gs.size() ? gs[i + 1].x - gs[i].x : gs[i].advance_width;
    advance[i] = std::isfinite(d) && d >= 0 ? d : 0;
  }
  float x = std::numeric_limits<float>::infinity();
  for (const auto& g : gs) {
    if (!std::isnan(g.x)) x = std::min(x, g.x);
  }
  if (!std::isfinite(x)) x = 0;
  for (const auto& e : order) {
    PositionedGlyph& g = gs[e.glyph];
    g.x = x;
    g.is_rtl = e.rtl;
    x += advance[e.glyph];
    if (e.rtl) mirror_glyph(fonts, sections, g);
  }
}

}  // namespace

// Tests block ranges, not bidi classes, so Arabic-Indic digits such as U+0660 also start the
// analysis. The direction of each glyph is decided by ICU alone.
bool is_rtl_char(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
         (c >= 0x1E800 && c <= 0x1EFFF);
}

std::optional<char32_t> mirrored_character(char32_t c) {
  static constexpr char32_t kPairs[][2] = {
      {U'(', U')'}, {U'<', U'>'},           {U'[', U']'},
      {U'{', U'}'}, {U'\u00AB', U'\u00BB'}, {U'\u2039', U'\u203A'},
  };
  for (const auto& p : kPairs) {
    if (c == p[0]) return p[1];
    if (c == p[1]) return p[0];
  }
  return std::nullopt;
}

void reorder_rtl_rows(FontStore& fonts, const std::vector<LayoutSection>& sections,
                      std::vector<Row>& rows) {
  bool any = std::any_of(rows.begin(), rows.end(), [](const Row& r) {
    return std::any_of(r.glyphs.begin(), r.glyphs.end(),
                       [](const PositionedGlyph& g) { return is_rtl_char(g.chr); });
  });
  if (!any) return;
  size_t start = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    // With five rows and a newline on row 1, the paragraphs are rows 0 to 1 and rows 2 to 4.
    if (rows[r].ends_with_newline || r + 1 == rows.size()) {
      reorder_rtl_paragraph(fonts, sections, std::span<Row>(rows).subspan(start, r + 1 - start));
      start = r + 1;
    }
  }
}

void reorder_rtl_paragraph(FontStore& fonts, const std::vector<LayoutSection>& sections,
                           std::span<Row> rows) {
  ParagraphText t = build_text(rows);
  if (!t.has_rtl || t.units.size() > size_t(std::numeric_limits<int32_t>::max())) return;
  UErrorCode err = U_ZERO_ERROR;
  BidiPtr para(ubidi_openSized(0, 0, &err));
  if (U_FAILURE(err)) return;
  // ICU keeps a pointer to the units instead of copying them, so t must outlive para and stay
  // unchanged. The base direction comes from the first strong character, or left-to-right when
  // there is none.
  ubidi_setPara(para.get(), t.units.data(), static_cast<int32_t>(t.units.size()), UBIDI_DEFAULT_LTR,
                nullptr, &err);
  if (U_FAILURE(err)) return;
  size_t first_char = 0;
  for (Row& row : rows) {
    size_t count = row.glyphs.size();
    if (count > 0) {
      auto order = visual_order(para.get(), t, first_char, count);
      if (order) place_row(fonts, sections, row, *order);
    }
    // Advances for rows that were not reordered as well, or later rows would look up the wrong
    // characters.
    first_char += count;
  }
}

RowExtent measured_row_extent(const Row& row, size_t first, size_t last) {
  const auto& gs = row.glyphs;
  last = std::min(last, gs.size());
  if (first >= last) return {};
  // The whole row is searched, not just [first, last), so a left-to-right part of a mixed row is
  // measured by its extremes too.
  bool rtl = std::any_of(gs.begin(), gs.end(), [](const PositionedGlyph& g) { return g.is_rtl; });
  if (!rtl) return {gs[first].x, gs[last - 1].x + gs[last - 1].advance_width};
  RowExtent e{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  for (size_t i = first; i < last; ++i) {
    if (std::isnan(gs[i].x)) continue;
    e.left = std::min(e.left, gs[i].x);
    e.right = std::max(e.right, gs[i].x + gs[i].advance_width);
  }
  // Still infinite when every x in the range was NaN; the extent is then zero.
  if (!std::isfinite(e.left)) return {};
  return e;
}

}  // namespace quenlo::win
