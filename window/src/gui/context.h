#pragma once
// The toolkit context of one window, as the editor sees it: this pass's input, the time since the
// window opened, repaint requests, the cursor asked for, the widget record, the click
// tolerances, the fonts and textures, and the toolkit (Dear ImGui) context underneath. The window
// shell makes one per window and drives its passes; the editor only reads and asks.
// The toolkit's own headers stay out of here; code that draws includes imgui.h itself.
#include <any>
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/fonts.h"
#include "gui/gui_types.h"
#include "gui/input_queue.h"
#include "gui/repaint.h"
#include "gui/widget_record.h"
#include "platform/clock.h"

struct ImGuiContext;
struct ImFont;
struct ImFontAtlas;

namespace quenlo::gui {

struct BakedAtlas;

// How long a press may last and how far the pointer may move while it is down, and still count
// as a click.
struct ClickTolerance {
  double max_duration_s = 0.8;
  float max_distance = 6.0f;
};

// The input of one pass.
struct FrameInput {
  std::vector<InputEvent> events;
  Vec2 pointer_delta;
  std::array<bool, kPointerButtons> buttons_down{};
  std::optional<Vec2> pointer_pos;
  Modifiers modifiers;
  bool any_button_down() const {
    for (bool b : buttons_down)
      if (b) return true;
    return false;
  }
};

class Context {
 public:
  // `clock` is the window shell's; the context reads time only through it.
  explicit Context(const Clock& clock);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // --- For the editor --------------------------------------------------------------------
  MonoTime now() const { return clock_.mono_now(); }
  // Seconds since the window opened.
  double input_time() const;
  const FrameInput& input() const { return input_; }
  Vec2 screen_size() const { return screen_size_; }
  float pixels_per_point() const { return scale_; }

  // A pass at the next tick, or after the delay; the earliest ask wins.
  void request_repaint() { repaint_.request_now(now()); }
  void request_repaint_after(std::chrono::nanoseconds delay) {
    repaint_.request_after(now(), delay);
  }
  // A pass at the next tick only to move an animation; nothing on the screen waits for it.
  void request_animation_frame() { repaint_.request_now(now(), RepaintReason::Animation); }
  // The pointer's look for this pass; every pass starts from Default.
  void set_cursor(Cursor cursor) { cursor_ = cursor; }
  Cursor cursor() const { return cursor_; }

  // The text field that holds the keyboard (0: none), kept across passes; a field takes it on
  // a click and gives it up on Enter, Escape or a click elsewhere.
  unsigned focused_text_field = 0;
  // Set by the focused text field in each pass: where its caret stands (the input method's
  // candidate window goes there). Cleared at the start of every pass.
  std::optional<RectF> text_caret;
  // Whether a widget holds the keyboard: one of these text fields, or a text editor of the
  // toolkit's own that was being edited in the last pass.
  bool text_input_focused() const;
  // Makes whichever widget holds the keyboard give it up.
  void drop_text_input_focus();
  // The clipboard seam: the platform part sets both; without them copy and paste do nothing.
  std::function<std::optional<std::string>()> read_clipboard;
  std::function<void(const std::string&)> write_clipboard;

  // A widget's own state kept across passes under its id (a default T at first use).
  template <typename T>
  T& memory(unsigned id) {
    std::any& slot = memory_[id];
    if (slot.type() != typeid(T)) slot = T{};
    return *std::any_cast<T>(&slot);
  }

  WidgetRecord& widgets() { return widgets_; }
  const WidgetRecord& widgets() const { return widgets_; }
  ClickTolerance click_tolerance;
  // Seconds the button has been held: from its press's arrival to its release's, or to now while
  // it is still down. Arrival times, not pass times, so a slow pass cannot stretch a quick click.
  double held_for_s(PointerButton button) const;

  // The fonts in use; new definitions take effect from the next pass.
  const std::shared_ptr<const FontDefinitions>& font_definitions() const { return fonts_; }
  void set_font_definitions(std::shared_ptr<const FontDefinitions> fonts);
  // The baked font nearest to the size; never nullptr during a pass.
  ImFont* font(float size, FontFamily family = FontFamily::Proportional) const;

  // A texture of this window made from the picture; none when the window cannot make one.
  TextureHandle load_texture(const RgbaImage& image);

  ImGuiContext* imgui() const { return imgui_; }

  // --- For the window shell --------------------------------------------------------------
  void push_event(InputEvent event) { queue_.push(std::move(event), now()); }
  bool has_pending_input() const { return !queue_.empty(); }
  bool pass_due() const { return !queue_.empty() || repaint_.due(now()); }
  const RepaintScheduler& repaint() const { return repaint_; }
  void set_screen(Vec2 size, float scale);
  // Switches to the atlas of the current fonts and scale when that changed; true when the
  // painter must upload a new font texture.
  bool prepare_fonts();
  // The id of the atlas in use (see cached_atlas_ids).
  uint64_t atlas_id() const;
  // Feeds one step of queued input to the toolkit and starts its frame; the caller then runs the
  // editor and end_pass.
  void begin_pass();
  void end_pass();
  // The part of the window not yet taken by docked panels in this pass.
  RectF& panel_space() { return panel_space_; }
  // A panel's or area's size as measured in the previous pass (0 when none yet).
  Vec2& remembered_size(std::string_view id) { return sizes_[std::string(id)]; }
  void set_texture_loader(std::function<TextureHandle(const RgbaImage&)> loader) {
    texture_loader_ = std::move(loader);
  }

 private:
  void apply_event(const InputEvent& event);
  const Clock& clock_;
  MonoTime opened_at_;
  std::optional<MonoTime> last_pass_at_;
  ImGuiContext* imgui_ = nullptr;
  InputQueue queue_;
  RepaintScheduler repaint_;
  WidgetRecord widgets_;
  FrameInput input_;
  std::array<MonoTime, kPointerButtons> pressed_at_{};
  std::array<MonoTime, kPointerButtons> released_at_{};
  Cursor cursor_ = Cursor::Default;
  Vec2 screen_size_{560, 680};
  float scale_ = 1.0f;
  std::shared_ptr<const FontDefinitions> fonts_;
  RectF panel_space_;
  std::map<std::string, Vec2, std::less<>> sizes_;
  std::map<unsigned, std::any> memory_;
  std::shared_ptr<const BakedAtlas> atlas_in_use_;
  std::function<TextureHandle(const RgbaImage&)> texture_loader_;
};

// Bakes the atlas of these definitions at this scale ahead of time (any thread), so the first
// window that switches to them does not wait for it.
void warm_font_atlas(const std::shared_ptr<const FontDefinitions>& fonts, float scale);
// The ids of the atlases baked and still kept; a texture made from any other is no longer drawn.
std::vector<uint64_t> cached_atlas_ids();

}  // namespace quenlo::gui
