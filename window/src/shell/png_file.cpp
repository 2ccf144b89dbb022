/*
 * Checks that a picture's buffer fits its size, then hands it to stb_image_write.
 */
#include "shell/png_file.h"

#include <stb_image_write.h>

namespace quenlo::shell {

bool write_png(const std::string& path, const gui::RgbaImage& image) {
  // A 2 by 3 picture must hold exactly 24 bytes; the writer reads that many unchecked.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() !=
          static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
    return false;
  return stbi_write_png(path.c_str(), image.width, image.height, 4, image.pixels.data(),
                        image.width * 4) != 0;
}

}  // namespace quenlo::shell
