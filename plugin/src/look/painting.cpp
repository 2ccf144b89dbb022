/*
 * Builds the disc from raw ImGui vertices and indices: gradient_disc samples gradient_disc_color
 * at the centre and along the rim, and interpolation between the vertices fills in the rest.
 */
#include "look/painting.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gui/panels.h"

namespace quenlo {
namespace {

constexpr int kSegments = 40;

uint8_t byte_of(float v) {
  return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

}  // namespace

gui::Color32 gradient_disc_color(gui::RectF rect, gui::Vec2 at, float b) {
  // In a square, t is 0 at the lower left, 0.5 at the centre and 1 at the upper right; the centre
  // at full brightness gives (235, 83, 92).
  float t = std::clamp(((rect.max.y - at.y) * 0.5f + (at.x - rect.min.x)) / (1.5f * rect.width()),
                       0.0f, 1.0f);
  auto channel = [&](float v) {
    float base = static_cast<float>(byte_of(v));
    return byte_of(base * b + 0.5f);
  };
  return {channel(240.0f - 10.0f * t), channel(106.0f - 46.0f * t), channel(42.0f + 100.0f * t),
          byte_of(b * 255.0f + 0.5f)};
}

void gradient_disc(ImDrawList* painter, gui::RectF rect, float brightness) {
  if (painter == nullptr) return;
  float r = std::min(rect.width(), rect.height()) / 2.0f;
  gui::Vec2 c = rect.center();
  float fade = ImGui::GetStyle().Alpha;
  auto color = [&](gui::Vec2 at) {
    gui::Color32 premultiplied = gradient_disc_color(rect, at, brightness);
    ImU32 straight = gui::to_painter_color(premultiplied);
    if (fade >= 1.0f) return straight;
    // Vertices written by hand don't pick up the style's alpha, so the fade goes into each colour.
    auto alpha =
        static_cast<ImU32>(static_cast<float>((straight >> IM_COL32_A_SHIFT) & 0xFF) * fade);
    return (straight & ~IM_COL32_A_MASK) | (alpha << IM_COL32_A_SHIFT);
  };
  ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  painter->PrimReserve(kSegments * 3, kSegments + 2);
  // Read after PrimReserve, which may restart the index base, and before the first vertex write,
  // which advances it.
  auto first = static_cast<ImDrawIdx>(painter->_VtxCurrentIdx);
  painter->PrimWriteVtx(ImVec2(c.x, c.y), uv, color(c));
  // The rim has 41 vertices, the last on top of the first, so the closing triangle needs no
  // wrap-around index.
  for (int i = 0; i <= kSegments; ++i) {
    float a = static_cast<float>(i) / kSegments * 2.0f * std::numbers::pi_v<float>;
    gui::Vec2 p{c.x + r * std::cos(a), c.y + r * std::sin(a)};
    painter->PrimWriteVtx(ImVec2(p.x, p.y), uv, color(p));
  }
  for (int i = 0; i < kSegments; ++i) {
    painter->PrimWriteIdx(first);
    painter->PrimWriteIdx(static_cast<ImDrawIdx>(first + 1 + i));
    painter->PrimWriteIdx(static_cast<ImDrawIdx>(first + 2 + i));
  }
}

}  // namespace quenlo
