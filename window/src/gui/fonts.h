#pragma once
// Font definitions as the toolkit takes them: font data by name, and for each family the ordered
// list of fonts tried for a glyph. The toolkit's own font (a small bitmap font) is named
// "builtin" and carries no data. The context bakes each family at the sizes of kFontSizes.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quenlo::gui {

enum class FontFamily { Proportional, Monospace };

struct FontDefinitions {
  std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> data;
  std::map<FontFamily, std::vector<std::string>> families;
  bool operator==(const FontDefinitions&) const = default;
};

inline constexpr const char* kBuiltinFontName = "builtin";

// Whether the bytes hold a font the toolkit can bake: its table directory and tables lie within the
// bytes and the rasteriser accepts it. Fonts that don't are left out of the atlas.
bool is_usable_font(std::span<const uint8_t> bytes);

// The toolkit's own definitions: "builtin" first (only) in both families.
FontDefinitions builtin_font_definitions();

// Text sizes in points baked for the proportional family; the monospace family is baked at
// kMonospaceSize only. Other sizes are drawn from the nearest baked size.
inline constexpr float kFontSizes[] = {11.0f, 12.0f, 13.0f, 14.0f, 16.0f, 20.0f, 26.0f};
inline constexpr float kBodyFontSize = 13.0f;
inline constexpr float kMonospaceSize = 13.0f;

// The code point ranges baked into the atlas, as (first, last) pairs ending with 0: Latin,
// Hebrew, Arabic, punctuation, arrows, symbols and shapes. Kept small, because every size of
// every family holds them all.
const uint16_t* baked_glyph_ranges();

}  // namespace quenlo::gui
