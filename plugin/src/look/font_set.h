#pragma once
// The window's font set: the toolkit's own definitions with four system fonts added, so that
// Latin, Hebrew, symbols and other scripts render. Built once per process, off the main thread,
// and only installed into each window's toolkit context by the frame.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/seams.h"
#include "gui/fonts.h"

namespace quenlo {

namespace gui {
class Context;
}

struct SystemFont {
  const char* name;
  const char* path;
  bool first;  // put at the front of each family (else appended)
};

// On this platform the fonts of the Debian packages that stand in for the macOS ones, under the
// same names and in the same order: "ui" (DejaVu Sans), "hebrew" (FreeSans), "symbols" (Symbola)
// and "unicode" (Droid Sans Fallback).
const std::vector<SystemFont>& system_fonts();

// Reads a font file; none when it can't be read.
using FontFileReader = std::function<std::optional<std::vector<uint8_t>>(const std::string& path)>;
std::optional<std::vector<uint8_t>> read_font_file(const std::string& path);

// The toolkit's definitions with each readable font of the table added: its bytes under its
// name, and the name put first ("ui") or appended in the proportional and monospace families.
gui::FontDefinitions build_font_set(const std::vector<SystemFont>& fonts,
                                    const FontFileReader& reader = read_font_file);

// A once cell for the font set: the first caller of force() builds it (also baking the toolkit's
// atlas) while others that force it wait; ready() never waits.
class FontSetCell {
 public:
  explicit FontSetCell(std::function<gui::FontDefinitions()> build);
  std::shared_ptr<const gui::FontDefinitions> force();
  std::shared_ptr<const gui::FontDefinitions> ready() const;

 private:
  std::function<gui::FontDefinitions()> build_;
  std::once_flag once_;
  mutable std::mutex mutex_;
  std::shared_ptr<const gui::FontDefinitions> value_;
};

// The process's cell, built from system_fonts().
FontSetCell& font_set_cell();

// Whether the font set is installed in the context. While the set is not built, makes sure the
// preload thread has been started (`start_preload`) and answers false at once; otherwise hands
// the set to the context when it holds other fonts, and answers true.
bool install_fonts(gui::Context& gui, FontSetCell& cell,
                   const std::function<void()>& start_preload);
bool install_fonts(gui::Context& gui, const Seams& seams);

}  // namespace quenlo
