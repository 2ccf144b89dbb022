#pragma once
// Saving a frame as a PNG file.
#include <string>

#include "gui/gui_types.h"

namespace quenlo::shell {

// Writes the picture as an 8-bit RGBA PNG; false when the file can't be written.
bool write_png(const std::string& path, const gui::RgbaImage& image);

}  // namespace quenlo::shell
