#include "gui/fonts.h"

#include <imgui.h>
#include <stb_truetype.h>

#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#include "gui/context.h"
#include "gui/font_atlas.h"

namespace quenlo::gui {

FontDefinitions builtin_font_definitions() {
  FontDefinitions defs;
  defs.families[FontFamily::Proportional] = {kBuiltinFontName};
  defs.families[FontFamily::Monospace] = {kBuiltinFontName};
  return defs;
}

const std::shared_ptr<const FontDefinitions>& builtin_fonts() {
  static const auto* fonts = new std::shared_ptr<const FontDefinitions>(
      std::make_shared<FontDefinitions>(builtin_font_definitions()));
  return *fonts;
}

const uint16_t* baked_glyph_ranges() {
  static const uint16_t ranges[] = {
      0x0020, 0x024F,  // Basic Latin to Latin Extended-B
      0x0370, 0x03FF,  // Greek
      0x0400, 0x04FF,  // Cyrillic
      0x0590, 0x05FF,  // Hebrew
      0x0600, 0x06FF,  // Arabic
      0x2000, 0x206F,  // General Punctuation
      0x20A0, 0x20CF,  // Currency
      0x2100, 0x214F,  // Letterlike
      0x2190, 0x21FF,  // Arrows
      0x2200, 0x22FF,  // Mathematical Operators
      0x2300, 0x23FF,  // Miscellaneous Technical
      0x25A0, 0x25FF,  // Geometric Shapes
      0x2600, 0x26FF,  // Miscellaneous Symbols
      0x2700, 0x27BF,  // Dingbats
      0x2900, 0x297F,  // Supplemental Arrows-B
      0xFB1D, 0xFB4F,  // Hebrew presentation forms
      0xFE70, 0xFEFF,  // Arabic presentation forms B
      0xFFFD, 0xFFFD,  // replacement character
      0,
  };
  return ranges;
}

namespace {

uint32_t read_be(std::span<const uint8_t> b, size_t at, size_t bytes) {
  uint32_t v = 0;
  for (size_t k = 0; k < bytes; ++k) v = (v << 8) | b[at + k];
  return v;
}

}  // namespace

bool is_usable_font(std::span<const uint8_t> bytes) {
  // The rasteriser trusts the file's table directory and reads wherever it points, so a cut or
  // damaged file would be read past its end (or stop the process on the toolkit's assertion).
  constexpr size_t kHeader = 12, kRecord = 16;
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  size_t start = 0;
  if (bytes.size() >= 16 && read_be(bytes, 0, 4) == 0x74746366) start = read_be(bytes, 12, 4);
  if (start > bytes.size() || bytes.size() - start < kHeader) return false;
  size_t tables = read_be(bytes, start + 4, 2);
  if ((bytes.size() - start - kHeader) / kRecord < tables) return false;
  for (size_t t = 0; t < tables; ++t) {
    size_t record = start + kHeader + t * kRecord;
    uint64_t offset = read_be(bytes, record + 8, 4), length = read_be(bytes, record + 12, 4);
    if (offset + length > bytes.size()) return false;
  }
  if (stbtt_GetFontOffsetForIndex(bytes.data(), 0) != static_cast<int>(start)) return false;
  stbtt_fontinfo info{};
  return stbtt_InitFont(&info, bytes.data(), static_cast<int>(start)) != 0;
}

namespace {

ImFont* add_font(ImFontAtlas& atlas, const FontDefinitions& defs, const std::string& name,
                 float pixels, bool merge) {
  ImFontConfig cfg;
  cfg.MergeMode = merge;
  cfg.SizePixels = pixels;
  if (name == kBuiltinFontName) return atlas.AddFontDefault(&cfg);
  auto it = defs.data.find(name);
  if (it == defs.data.end() || !it->second || !is_usable_font(*it->second)) return nullptr;
  cfg.FontDataOwnedByAtlas = false;  // the definitions own the bytes and outlive the atlas
  cfg.OversampleH = 2;
  cfg.OversampleV = 1;
  auto* bytes = const_cast<uint8_t*>(it->second->data());
  return atlas.AddFontFromMemoryTTF(bytes, static_cast<int>(it->second->size()), pixels, &cfg,
                                    reinterpret_cast<const ImWchar*>(baked_glyph_ranges()));
}

std::shared_ptr<const BakedAtlas> bake(const std::shared_ptr<const FontDefinitions>& defs,
                                       float scale) {
  static std::atomic<uint64_t> next_id{1};
  auto baked = std::make_shared<BakedAtlas>();
  baked->id = next_id.fetch_add(1);
  baked->definitions = defs;
  baked->scale = scale;
  baked->atlas = IM_NEW(ImFontAtlas)();
  auto bake_family = [&](FontFamily family, float size) {
    auto names = defs->families.find(family);
    if (names == defs->families.end()) return;
    ImFont* first = nullptr;
    for (const auto& name : names->second) {
      ImFont* f = add_font(*baked->atlas, *defs, name, size * scale, first != nullptr);
      if (first == nullptr) first = f;
    }
    if (first != nullptr) baked->fonts.push_back({family, size, first});
  };
  for (float size : kFontSizes) bake_family(FontFamily::Proportional, size);
  bake_family(FontFamily::Monospace, kMonospaceSize);
  if (baked->fonts.empty())
    add_font(*baked->atlas, *builtin_fonts(), kBuiltinFontName, 13.0f, false);
  baked->atlas->Build();
  // Windows upload the atlas as RGBA: converting it here keeps that off a window's first pass.
  unsigned char* rgba = nullptr;
  int width = 0, height = 0;
  baked->atlas->GetTexDataAsRGBA32(&rgba, &width, &height);
  // Glyphs were rasterised at the backing scale; drawn at 1/scale they fill their points.
  for (auto& f : baked->fonts) f.font->Scale = 1.0f / scale;
  return baked;
}

struct AtlasCache {
  std::mutex mutex;       // guards the map and the warmed list
  std::mutex bake_mutex;  // one bake at a time
  std::map<std::pair<const FontDefinitions*, float>, std::shared_ptr<const BakedAtlas>> atlases;
  std::vector<std::shared_ptr<const BakedAtlas>> warmed;  // kept for the process's life
};

AtlasCache& atlas_cache() {
  static auto* cache = new AtlasCache();
  return *cache;
}

}  // namespace

BakedAtlas::~BakedAtlas() {
  if (atlas != nullptr) IM_DELETE(atlas);
}

ImFont* BakedAtlas::find(float size, FontFamily family) const {
  ImFont* best = nullptr;
  float best_gap = 1e9f;
  for (const auto& f : fonts) {
    float gap = f.size > size ? f.size - size : size - f.size;
    if (f.family == family && gap < best_gap) best = f.font, best_gap = gap;
  }
  if (best == nullptr && family != FontFamily::Proportional)
    return find(size, FontFamily::Proportional);
  if (best == nullptr && atlas != nullptr && atlas->Fonts.Size > 0) best = atlas->Fonts[0];
  return best;
}

std::shared_ptr<const BakedAtlas> baked_atlas(const std::shared_ptr<const FontDefinitions>& defs,
                                              float scale) {
  AtlasCache& cache = atlas_cache();
  auto key = std::make_pair(defs.get(), scale);
  auto cached = [&]() -> std::shared_ptr<const BakedAtlas> {
    std::lock_guard lock(cache.mutex);
    auto it = cache.atlases.find(key);
    return it != cache.atlases.end() ? it->second : nullptr;
  };
  // A baked atlas is answered without waiting for a bake of another set, which takes about a
  // second: a window's pass asks for its atlas every time while the warm-up bakes the system set.
  if (auto found = cached()) return found;
  std::lock_guard bake_lock(cache.bake_mutex);
  if (auto found = cached()) return found;  // baked by the caller this one waited for
  auto baked = bake(defs, scale);
  std::lock_guard lock(cache.mutex);
  // One only the cache holds is in no window and not warmed; nobody can take it without this
  // lock, so it goes (a later window at its scale bakes it again). The toolkit's own font is
  // small and stays, so a window draws with it at once while another set bakes.
  const FontDefinitions* toolkit = builtin_fonts().get();
  std::erase_if(cache.atlases, [toolkit](const auto& entry) {
    return entry.second.use_count() == 1 && entry.first.first != toolkit;
  });
  cache.atlases.emplace(key, baked);
  return baked;
}

void warm_font_atlas(const std::shared_ptr<const FontDefinitions>& fonts, float scale) {
  if (!fonts) return;
  auto baked = baked_atlas(fonts, scale);
  AtlasCache& cache = atlas_cache();
  std::lock_guard lock(cache.mutex);
  cache.warmed.push_back(std::move(baked));
}

std::vector<uint64_t> cached_atlas_ids() {
  AtlasCache& cache = atlas_cache();
  std::lock_guard lock(cache.mutex);
  std::vector<uint64_t> ids;
  for (const auto& [key, baked] : cache.atlases) ids.push_back(baked->id);
  return ids;
}

}  // namespace quenlo::gui
