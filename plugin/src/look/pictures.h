#pragma once
// The two pictures built into the plug-in: the service's logo (a square RGBA picture) and the
// maker's picture (a dark drawing on a transparent ground, shown as a white silhouette on the
// dark window). Each is decoded once per process; absent when decoding fails.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "gui/gui_types.h"

namespace quenlo {

struct MakerPicture {
  gui::RgbaImage silhouette;  // white, alpha from the drawing's ink
  float aspect = 1.0f;        // width / height of the drawn part
};

// The embedded PNG files.
std::span<const uint8_t> service_logo_png();
std::span<const uint8_t> maker_picture_png();

// A PNG as 8-bit RGBA (16-bit channels reduced, palettes and small depths expanded), within a
// decoding limit of 64 MiB: RGBA as it is, grey with alpha widened to RGBA; none for any other
// channel layout or a file that doesn't decode.
std::optional<gui::RgbaImage> decode_rgba_png(std::span<const uint8_t> png);
// As above, but any channel layout other than RGBA or grey with alpha reads as transparent
// white pixels.
std::optional<gui::RgbaImage> decode_png_pixels(std::span<const uint8_t> png);

// The drawn part of a picture as a white silhouette: pixels whose ink (255 - luma) x alpha
// exceeds 6374 count as drawn; none unless the drawn part is at least 2 x 2 pixels.
std::optional<MakerPicture> maker_silhouette(const gui::RgbaImage& picture);

// The decoded pictures; the first caller decodes while others wait.
const std::optional<gui::RgbaImage>& service_logo();
const std::optional<MakerPicture>& maker_picture();

}  // namespace quenlo
