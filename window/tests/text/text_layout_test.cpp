/*
 * Checks how text becomes rows, positions and meshes: wrapping, stacking, justifying, centring,
 * eliding and drawing. Requests go through the test fonts, whose fixed widths, 10 for these
 * letters, 14 for m and w and 5 for a space, let the expected numbers be added up by hand. A
 * request carries its text and the formatted sections that cover it, and the galley that comes
 * back holds the rows.
 */
#include "text/text_layout.h"

#include <gtest/gtest.h>

#include "support/test_fonts.h"

namespace quenlo::win {
namespace {

using test::lay;

// Writes a row that ends in a newline with a trailing bar, since the newline itself has no glyph.
std::vector<std::string> row_texts(const Galley& g) {
  std::vector<std::string> out;
  for (const auto& r : g.rows) {
    std::u32string s;
    for (const auto& gl : r.glyphs) s.push_back(gl.chr);
    out.push_back(test::chars_to_notation(s) + (r.ends_with_newline ? "|" : ""));
  }
  return out;
}

TEST(TextLayout, BreaksRowsAtTheWrapWidth) {
  struct Case {
    const char* text;
    float wrap;
    std::vector<std::string> rows;
  };
  // A row may fill the width exactly: "three" is 50 wide and fits in 50. In " abm" the four glyphs
  // take 39, so the row is cut after the space; "abm" still needs 34, more than 30, and is cut
  // again before m. A final newline opens an empty row.
  const Case cases[] = {
      {"", 100, {""}},
      {"a\n", 100, {"a|", ""}},
      {"a\n\nb", 100, {"a|", "|", "b"}},
      {"one two three", 50, {"one ", "two ", "three"}},  // three rows of a wrapped style
      {"abcdefgh", 30, {"abc", "def", "gh"}},            // a long word breaks anywhere
      {"ab     ", 20, {"ab     "}},                      // white space hangs past the edge
      {" abm", 30, {" ", "ab", "m"}},  // m does not fit after the cut at the space either
      {"ab cd", 1e9f, {"ab cd"}},
  };
  for (const auto& c : cases) {
    Galley g = lay(c.text, c.wrap);
    EXPECT_EQ(row_texts(g), c.rows) << c.text;
  }
}

TEST(TextLayout, RowsAreStackedAndGlyphsStartEachRowAtZero) {
  Galley g = lay("one two three", 50);
  ASSERT_EQ(g.rows.size(), 3u);
  for (size_t r = 0; r < 3; ++r) {
    EXPECT_FLOAT_EQ(g.rows[r].rect.top, 16.0f * float(r));
    EXPECT_FLOAT_EQ(g.rows[r].rect.bottom, 16.0f * float(r + 1));
    EXPECT_FLOAT_EQ(g.rows[r].glyphs[0].x, 0);
    for (const auto& gl : g.rows[r].glyphs) EXPECT_FLOAT_EQ(gl.y, g.rows[r].rect.top);
  }
  EXPECT_FLOAT_EQ(g.rect.bottom, 48);
  EXPECT_FLOAT_EQ(g.rows[2].rect.right, 50);
}

TEST(TextLayout, EmptyRowsTakeTheFontsHeight) {
  Galley g = lay("");
  ASSERT_EQ(g.rows.size(), 1u);
  EXPECT_FLOAT_EQ(g.rows[0].rect.height(), 16);
}

TEST(TextLayout, JustifiedRowsShareTheExtraSpaceAmongTheirSpaces) {
  LayoutRequest req = simple_request("ab cd ef gh", test::test_format(), 60);
  req.justify = true;
  Galley g = test::lay_request(req);
  ASSERT_EQ(g.rows.size(), 2u);
  const auto& gs = g.rows[0].glyphs;  // "ab cd ": 45 wide without the trailing space
  // The 15 left over goes to the one inner space, which grows from 5 to 20, so c starts at 20 +
  // 20. The trailing space takes no share.
  EXPECT_FLOAT_EQ(gs[3].x, 40);
  EXPECT_FLOAT_EQ(gs[4].x + gs[4].advance_width, 60);
  EXPECT_FLOAT_EQ(g.rows[1].glyphs[0].x, 0);  // the paragraph's last row is not justified
}

TEST(TextLayout, CentredRowsAreMeasuredWithoutOuterWhiteSpace) {
  Galley g = lay("  ab  ", 100, Align::Center);
  // "ab" is 20 wide: it is centred, the spaces around it follow.
  EXPECT_FLOAT_EQ(g.rows[0].glyphs[2].x, 40);
  EXPECT_FLOAT_EQ(g.rows[0].rect.left, 0);
  EXPECT_FLOAT_EQ(g.rows[0].rect.right, 100);
}

TEST(TextLayout, ElidedTextEndsInTheOverflowCharacter) {
  LayoutRequest req = simple_request("abcdefgh", test::test_format(), 30);
  req.max_rows = 2;
  Galley g = test::lay_request(req);
  EXPECT_TRUE(g.elided);
  // The second row would be "def", already 30 wide, so f gives way to the overflow character.
  EXPECT_EQ(row_texts(g), (std::vector<std::string>{"abc", "de\xE2\x80\xA6"}));
  EXPECT_FLOAT_EQ(g.rows[1].rect.right, 30);
  EXPECT_FALSE(g.rows[1].glyphs.back().is_rtl);
}

TEST(TextLayout, MeshesHoldOneQuadPerVisibleGlyphAndTheUnderline) {
  LayoutRequest req;
  req.text = "a bc";
  TextFormat plain = test::test_format();
  plain.color = 0xFF00FF00;
  TextFormat marked = plain;
  marked.underline = true;
  // Section ranges are offsets into the text with the end excluded, so b at offset 2 opens the
  // second section.
  req.sections = {{0, 2, 0, plain}, {2, 4, 0, marked}};
  Galley g = test::lay_request(req);
  const Row& row = g.rows[0];
  EXPECT_EQ(row.glyphs[2].section_index, 1u);
  // a, b, c images (the space has none) and two underline quads.
  EXPECT_EQ(row.mesh.vertices.size(), 5u * 4);
  EXPECT_EQ(row.mesh.indices.size(), 5u * 6);
  EXPECT_FLOAT_EQ(row.mesh.vertices[0].x, 0);
  // The test font stores the character code as u for glyph images and -1 for the white pixel that
  // underlines use.
  EXPECT_FLOAT_EQ(row.mesh.vertices[0].u, float(U'a'));
  EXPECT_EQ(row.mesh.vertices[0].color, 0xFF00FF00u);
  // An underline quad follows its own glyph's image: a takes vertices 0 to 3, b 4 to 7, and b's
  // underline starts at 8.
  const MeshVertex& underline = row.mesh.vertices[8];  // after b's image
  EXPECT_FLOAT_EQ(underline.y, 13);                    // one point under the baseline
  EXPECT_FLOAT_EQ(underline.u, -1);
}

TEST(TextLayout, IllFormedTextAndSectionsDoNotBreakTheLayout) {
  Galley g = lay(std::string("a\xE9\x9F") + "b\xFF");
  std::vector<char32_t> chars;
  for (const auto& gl : g.rows[0].glyphs) chars.push_back(gl.chr);
  EXPECT_EQ(chars, (std::vector<char32_t>{U'a', U'\uFFFD', U'b', U'\uFFFD'}));

  LayoutRequest req;
  req.text = "abc";
  // The first section's end is cut back to the text's length, which leaves "c"; the second starts
  // past the text and adds nothing.
  req.sections = {{2, 99, 0, test::test_format()}, {5, 1, 0, test::test_format()}};
  Galley clamped = test::lay_request(req);
  EXPECT_EQ(row_texts(clamped), std::vector<std::string>{"c"});
  req.sections.clear();
  // Rows come from sections, so without one there is not even the empty row that an empty text
  // gets.
  EXPECT_TRUE(test::lay_request(req).rows.empty());
}

}  // namespace
}  // namespace quenlo::win
