/*
 * Lays out and paints into Dear ImGui's current window, so a window must be open during each call.
 * Cards and narrowed sections run their contents through a callback while the window's right edge
 * is temporarily moved, then put the edge back. Texts are painted straight into the draw list,
 * which reserves no room, so text_label measures first, claims the space and only then paints. The
 * helpers for stock controls read ImGui's last item and must directly follow the control they
 * describe.
 */
#include "editor/panel_paint.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "base/unicode_text.h"
#include "gui/interact.h"
#include "gui/panels.h"

namespace quenlo {
namespace {

// Labels may carry a service's message or a tool's output. The toolkit lays a label out whole at
// every frame and stops the process on one whose glyphs pass its 16-bit vertex index, so only
// the first characters of a longer text are shown.
constexpr size_t kLabelMaxScalars = 4000;

ImVec2 v(gui::Vec2 p) {
  return ImVec2(p.x, p.y);
}

// Narrows the window's available width to end at `right` until destroyed.
class AvailableWidth {
 public:
  // Moves both right edges ImGui keeps for layout and saves the old ones, so nested narrowings
  // undo themselves in reverse order. The wrap position is relative to the window's content while
  // `right` is a screen position, hence the conversion: right 300, window at 100, scrolled by 20
  // gives 220.
  explicit AvailableWidth(float right) : window_(ImGui::GetCurrentWindow()) {
    work_ = window_->WorkRect.Max.x;
    content_ = window_->ContentRegionRect.Max.x;
    window_->WorkRect.Max.x = right;
    window_->ContentRegionRect.Max.x = right;
    ImGui::PushTextWrapPos(right - window_->Pos.x + window_->Scroll.x);
  }
  // The pop acts on the window current at this moment, so contents must close any window they open
  // before this runs.
  ~AvailableWidth() {
    ImGui::PopTextWrapPos();
    window_->WorkRect.Max.x = work_;
    window_->ContentRegionRect.Max.x = content_;
  }
  // A copy would pop the wrap position a second time.
  AvailableWidth(const AvailableWidth&) = delete;
  AvailableWidth& operator=(const AvailableWidth&) = delete;

 private:
  ImGuiWindow* window_;
  float work_ = 0.0f;
  float content_ = 0.0f;
};

}  // namespace

// Example: start (10, 20), width 200, margin 12. Contents begin at (22, 32) and end at x 198; if
// they turn out 50 high, the card is 200 by 74. A width below two margins is raised to that, so
// the inner width never goes negative.
gui::RectF card(gui::Context&, float margin, gui::Color32 fill, float radius,
                std::optional<float> width, const std::function<void()>& contents) {
  ImDrawList* painter = ImGui::GetWindowDrawList();
  ImVec2 start = ImGui::GetCursorScreenPos();
  float w = std::max(width.value_or(ImGui::GetContentRegionAvail().x), 2.0f * margin);
  // The fill goes under the contents, whose height is known only after them.
  ImDrawListSplitter splitter;
  // A local splitter, not the draw list's own channels, so a card can be drawn inside another
  // card's contents.
  splitter.Split(painter, 2);
  splitter.SetCurrentChannel(painter, 1);
  float inner_height = 0.0f;
  {
    AvailableWidth narrowed(start.x + w - margin);
    ImGui::SetCursorScreenPos(ImVec2(start.x + margin, start.y + margin));
    // The group makes everything the contents draw count as one item, whose size then gives the
    // inner height.
    ImGui::BeginGroup();
    if (contents) contents();
    ImGui::EndGroup();
    inner_height = ImGui::GetItemRectSize().y;
  }
  gui::RectF rect{{start.x, start.y}, {start.x + w, start.y + inner_height + 2.0f * margin}};
  splitter.SetCurrentChannel(painter, 0);
  painter->AddRectFilled(v(rect.min), v(rect.max), gui::to_painter_color(fill), radius);
  splitter.Merge(painter);
  // Goes back to the corner and claims the whole card as one item, so the layout continues below
  // the bottom margin and not right under the contents.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(rect.width(), rect.height()));
  return rect;
}

void within_width(float width, const std::function<void()>& contents) {
  AvailableWidth narrowed(ImGui::GetCursorScreenPos().x + std::max(width, 1.0f));
  if (contents) contents();
}

// A wrap of 0 means no wrapping to ImGui. paint_text has to get the same size and wrap, or the
// text will not fill the extent measured here.
gui::Vec2 text_extent(gui::Context& gui, std::string_view text, float size,
                      std::optional<float> wrap) {
  ImFont* font = gui.font(size);
  if (font == nullptr) return {};
  ImVec2 e = font->CalcTextSizeA(size, FLT_MAX, wrap.value_or(0.0f), text.data(),
                                 text.data() + text.size());
  return {e.x, e.y};
}

void paint_text(gui::Context& gui, std::string_view text, float size, gui::Vec2 at,
                gui::Color32 color, std::optional<float> wrap) {
  ImFont* font = gui.font(size);
  if (font == nullptr) return;
  ImGui::GetWindowDrawList()->AddText(font, size, ImVec2(std::round(at.x), std::round(at.y)),
                                      gui::to_painter_color(color), text.data(),
                                      text.data() + text.size(), wrap.value_or(0.0f));
}

gui::Response text_label(gui::Context& gui, std::string_view text, float size, gui::Color32 color,
                         bool wrap) {
  // Declared outside the condition because `text` may point into it until the label is painted.
  std::string cut;
  if (std::string_view shown = first_scalars(text, kLabelMaxScalars); shown.size() < text.size()) {
    cut = std::string(shown) + "\u2026";
    text = cut;
  }
  std::optional<float> wrap_at;
  // At least 1, since 0 would switch wrapping off exactly when there is no room left.
  if (wrap) wrap_at = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  gui::Vec2 extent = text_extent(gui, text, size, wrap_at);
  gui::Response r = gui::interact(gui, text, gui::allocate(extent), gui::Sense::Hover);
  paint_text(gui, text, size, r.rect.min, color, wrap_at);
  return r;
}

// ImGui adds its item spacing after the dummy, so that part is taken off first: 12 points with a
// spacing of 4 needs a dummy of 8. Requests smaller than the spacing still move on by the spacing.
void space(float points) {
  ImGui::Dummy(ImVec2(0.0f, std::max(points - ImGui::GetStyle().ItemSpacing.y, 0.0f)));
}

void record_last_item(gui::Context& gui, std::string_view label, gui::Sense sense, bool enabled) {
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  gui.widgets().add(gui::WidgetEntry{std::string(label), {{a.x, a.y}, {b.x, b.y}}, sense, enabled});
}

// The text is shown unformatted, so a percent sign in it is plain text.
void last_item_hover_text(std::string_view text) {
  if (text.empty() || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::EndTooltip();
}

}  // namespace quenlo
