/*
 * Turns the PNG files built into the binary into RGBA images. decode checks the header and unpacks
 * the pixels, and widen spreads them to four channels. The service logo is used as decoded, while
 * the maker's picture goes on through maker_silhouette, which turns its dark parts into white with
 * varying alpha. Both results are made on first request and kept, a failure included.
 */
#include "look/pictures.h"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <memory>

extern const unsigned char quenlo_lyvo_logo_png[];
extern const std::size_t quenlo_lyvo_logo_png_size;
extern const unsigned char quenlo_maker_png[];
extern const std::size_t quenlo_maker_png_size;

namespace quenlo {
namespace {

constexpr size_t kDecodeLimitBytes = 64u << 20;

struct StbFree {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

enum class Layout { Rgba, GreyAlpha, Other };

struct Decoded {
  int width = 0, height = 0, channels = 0;
  std::unique_ptr<stbi_uc, StbFree> pixels;
};

std::optional<Decoded> decode(std::span<const uint8_t> png) {
  if (png.empty() || png.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  auto len = static_cast<int>(png.size());
  Decoded d;
  // Reading the header first refuses an oversized picture before its pixels are unpacked; 4096 by
  // 4096 at four bytes each is exactly 64 MiB and still passes.
  if (stbi_info_from_memory(png.data(), len, &d.width, &d.height, &d.channels) == 0)
    return std::nullopt;
  // The decoded picture, at 8 bits per channel, must fit the limit.
  if (d.width <= 0 || d.height <= 0 ||
      static_cast<size_t>(d.width) * static_cast<size_t>(d.height) * 4 > kDecodeLimitBytes)
    return std::nullopt;
  int channels = 0;
  // The final 0 keeps the file's own channel count, which widen and decode_rgba_png decide by.
  d.pixels.reset(stbi_load_from_memory(png.data(), len, &d.width, &d.height, &channels, 0));
  if (!d.pixels) return std::nullopt;
  d.channels = channels;
  return d;
}

gui::RgbaImage widen(const Decoded& d, bool others_transparent_white) {
  gui::RgbaImage image;
  image.width = d.width;
  image.height = d.height;
  size_t count = static_cast<size_t>(d.width) * static_cast<size_t>(d.height);
  image.pixels.resize(count * 4);
  const stbi_uc* src = d.pixels.get();
  for (size_t i = 0; i < count; ++i) {
    uint8_t* out = &image.pixels[i * 4];
    if (d.channels == 4) {
      std::copy_n(src + i * 4, 4, out);
    } else if (d.channels == 2) {
      out[0] = out[1] = out[2] = src[i * 2];
      out[3] = src[i * 2 + 1];
    } else if (others_transparent_white) {
      // Pictures with one or three channels carry no alpha; as transparent white they leave
      // maker_silhouette nothing to find.
      out[0] = out[1] = out[2] = 255;
      out[3] = 0;
    }
  }
  return image;
}

}  // namespace

std::span<const uint8_t> service_logo_png() {
  return {quenlo_lyvo_logo_png, quenlo_lyvo_logo_png_size};
}

std::span<const uint8_t> maker_picture_png() {
  return {quenlo_maker_png, quenlo_maker_png_size};
}

std::optional<gui::RgbaImage> decode_rgba_png(std::span<const uint8_t> png) {
  auto d = decode(png);
  if (!d || (d->channels != 4 && d->channels != 2)) return std::nullopt;
  return widen(*d, false);
}

std::optional<gui::RgbaImage> decode_png_pixels(std::span<const uint8_t> png) {
  auto d = decode(png);
  if (!d) return std::nullopt;
  return widen(*d, true);
}

std::optional<MakerPicture> maker_silhouette(const gui::RgbaImage& picture) {
  auto alpha_at = [&](int x, int y) -> std::pair<int, int> {  // (luma, alpha)
    const uint8_t* p =
        &picture.pixels[(static_cast<size_t>(y) * static_cast<size_t>(picture.width) +
                         static_cast<size_t>(x)) *
                        4];
    return {(299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000, p[3]};
  };
  int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      auto [luma, alpha] = alpha_at(x, y);
      // The limit is just under 25 * 255, so black at alpha 25 gives 6375 and counts, while at
      // alpha 24 it gives 6120 and doesn't.
      if ((255 - luma) * alpha > 6374)
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  // x1 stays -1 when no pixel counted; a box under two pixels wide or high is refused too.
  if (x1 < 0 || x1 - x0 + 1 < 2 || y1 - y0 + 1 < 2) return std::nullopt;
  MakerPicture out;
  out.silhouette.width = x1 - x0 + 1;
  out.silhouette.height = y1 - y0 + 1;
  out.silhouette.pixels.resize(static_cast<size_t>(out.silhouette.width) *
                               static_cast<size_t>(out.silhouette.height) * 4);
  size_t i = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      auto [luma, alpha] = alpha_at(x, y);
      out.silhouette.pixels[i++] = 255;
      out.silhouette.pixels[i++] = 255;
      out.silhouette.pixels[i++] = 255;
      // Darkness times opacity becomes the alpha: luma 100 at alpha 128 gives 155 * 128 / 255 =
      // 77. Pixels inside the box but below the threshold keep their faint alpha.
      out.silhouette.pixels[i++] = static_cast<uint8_t>((255 - luma) * alpha / 255);
    }
  out.aspect = static_cast<float>(out.silhouette.width) / static_cast<float>(out.silhouette.height);
  return out;
}

const std::optional<gui::RgbaImage>& service_logo() {
  // Decoded once, even when several threads make the first call, and never freed, so the reference
  // stays valid until the process ends.
  static const auto* logo = new std::optional<gui::RgbaImage>(decode_rgba_png(service_logo_png()));
  return *logo;
}

const std::optional<MakerPicture>& maker_picture() {
  static const auto* picture = [] {
    auto pixels = decode_png_pixels(maker_picture_png());
    return new std::optional<MakerPicture>(pixels ? maker_silhouette(*pixels) : std::nullopt);
  }();
  return *picture;
}

}  // namespace quenlo
