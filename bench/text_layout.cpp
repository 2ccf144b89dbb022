// Laying out a field's text: Latin text pays one scan for right-to-left characters, Hebrew text
// the bidi analysis of its paragraph.
#include "text/text_layout.h"

#include <benchmark/benchmark.h>

namespace quenlo {
namespace {

// Stands in for real fonts: a space is 4 points wide and any other character 8, whatever font is
// asked for, so no font is loaded or drawn.
class FixedFonts : public win::FontStore {
 public:
  win::FontMetrics metrics(const win::FontId&) override { return {12, 16}; }
  win::GlyphInfo glyph(const win::FontId&, char32_t c) override {
    float a = c == U' ' ? 4.0f : 8.0f;
    return {a, {0, 0, a, 16, 0, 0, 1, 1}};
  }
  win::Vec2 white_uv() override { return {0, 0}; }
};

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

void run(benchmark::State& state, const std::string& text) {
  FixedFonts fonts;
  win::TextFormat format;
  win::LayoutRequest req = win::simple_request(text, format, 300);
  for (auto _ : state) benchmark::DoNotOptimize(win::layout_text(req, fonts));
  state.SetLabel(std::to_string(text.size()) + " bytes, wrapped at 300 points");
}

void BM_LayoutLatin(benchmark::State& state) {
  // One piece is 18 letters and 4 spaces, 160 points wide, so the five make 800 points and have to
  // wrap at 300.
  run(state, repeat("warm analog synth pad ", 5));
}
void BM_LayoutHebrewMixed(benchmark::State& state) {
  // The escapes are four Hebrew letters of two UTF-8 bytes each. With the Latin word and the
  // digits a piece is 19 bytes, and the eight make 152.
  run(state, repeat("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D synth 120 ", 8));
}
BENCHMARK(BM_LayoutLatin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutHebrewMixed)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quenlo
