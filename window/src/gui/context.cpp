/*
 * Drives one window's Dear ImGui context on behalf of the GUI adapter. The shell queues events,
 * sets the screen and lets prepare_fonts pick the atlas; begin_pass then replays one step of the
 * queue into ImGui's IO, builds this pass's FrameInput from the result and starts the frame, and
 * end_pass settles the cursor. ImGui keeps its current context in a global, so code that runs
 * outside a pass switches to this window's context and back, while begin_pass leaves it current
 * for the editor.
 */
#include "gui/context.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>

#include "gui/font_atlas.h"

namespace quenlo::gui {
namespace {

// The scroll wheel moves ImGui's content by 5 lines of text per unit.
constexpr float kPointsPerWheelUnit = 5.0f * kBodyFontSize;

// ImGui has no caps lock flag, so caps_lock is dropped here and stays false in what modifiers_of
// reads back.
void set_modifiers(ImGuiIO& io, const Modifiers& m) {
  io.KeyShift = m.shift;
  io.KeyCtrl = m.ctrl;
  io.KeyAlt = m.alt;
  io.KeySuper = m.command;
}

Modifiers modifiers_of(const ImGuiIO& io) {
  Modifiers m;
  m.shift = io.KeyShift;
  m.ctrl = io.KeyCtrl;
  m.alt = io.KeyAlt;
  m.command = io.KeySuper;
  return m;
}

void map_keys(ImGuiIO& io) {
  const std::pair<ImGuiKey, Key> keys[] = {
      {ImGuiKey_Tab, Key::Tab},
      {ImGuiKey_LeftArrow, Key::ArrowLeft},
      {ImGuiKey_RightArrow, Key::ArrowRight},
      {ImGuiKey_UpArrow, Key::ArrowUp},
      {ImGuiKey_DownArrow, Key::ArrowDown},
      {ImGuiKey_PageUp, Key::PageUp},
      {ImGuiKey_PageDown, Key::PageDown},
      {ImGuiKey_Home, Key::Home},
      {ImGuiKey_End, Key::End},
      {ImGuiKey_Delete, Key::Delete},
      {ImGuiKey_Backspace, Key::Backspace},
      {ImGuiKey_Space, Key::Space},
      {ImGuiKey_Enter, Key::Enter},
      {ImGuiKey_Escape, Key::Escape},
      {ImGuiKey_A, Key::A},
      {ImGuiKey_C, Key::C},
      {ImGuiKey_V, Key::V},
      {ImGuiKey_X, Key::X},
      {ImGuiKey_Y, Key::Y},
      {ImGuiKey_Z, Key::Z},
  };
  // KeyMap holds indices into KeysDown, and apply_event uses the Key value as that index.
  // Key::Enter is 1, so Enter sets KeysDown[1] and ImGui looks there for ImGuiKey_Enter.
  for (auto [imgui_key, key] : keys) io.KeyMap[imgui_key] = static_cast<int>(key);
}

// The toolkit's own text editor being edited, read from this window's toolkit state (which need
// not be the current one).
bool toolkit_text_edit_active(const ImGuiContext& g) {
  // Both ids are 0 when nothing is active, so the test against 0 keeps an idle window from
  // counting as editing.
  return g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId;
}

// Makes a window's toolkit state current for a scope, for calls made outside its pass.
class Switched {
 public:
  explicit Switched(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(context);
  }
  ~Switched() { ImGui::SetCurrentContext(previous_); }
  Switched(const Switched&) = delete;
  Switched& operator=(const Switched&) = delete;

 private:
  ImGuiContext* previous_;
};

}  // namespace

Context::Context(const Clock& clock) : clock_(clock), opened_at_(clock.mono_now()) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  atlas_in_use_ = baked_atlas(builtin_fonts(), 1.0f);
  // The atlas is passed in, so ImGui shares it and does not free it; atlas_in_use_ keeps it alive.
  imgui_ = ImGui::CreateContext(atlas_in_use_->atlas);
  // CreateContext leaves an already current context in place, so the new one has to be selected
  // before its IO is set up.
  ImGui::SetCurrentContext(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // a plug-in window keeps no files of its own
  io.LogFilename = nullptr;
  io.ConfigMacOSXBehaviors = true;
  io.BackendPlatformName = "quenlo-window-shell";
  io.FontDefault = atlas_in_use_->find(kBodyFontSize, FontFamily::Proportional);
  map_keys(io);
  ImGui::SetCurrentContext(previous);
}

Context::~Context() {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::DestroyContext(imgui_);
  // When this context was itself the current one, restoring it would leave ImGui's global pointing
  // at freed memory.
  if (previous != imgui_) ImGui::SetCurrentContext(previous);
}

double Context::input_time() const {
  return std::chrono::duration<double>(now() - opened_at_).count();
}

// A press that arrived at 10.00 s and its release at 10.12 s give 0.12, even if both are handled
// in a pass at 10.50. A button never pressed gives 0.
double Context::held_for_s(PointerButton button) const {
  auto index = static_cast<size_t>(button);
  if (index >= pressed_at_.size()) return 0.0;
  MonoTime until = input_.buttons_down[index] ? now() : released_at_[index];
  return std::chrono::duration<double>(until - pressed_at_[index]).count();
}

// A null pointer selects the built-in fonts at the next prepare_fonts.
void Context::set_font_definitions(std::shared_ptr<const FontDefinitions> fonts) {
  fonts_ = std::move(fonts);
}

ImFont* Context::font(float size, FontFamily family) const {
  return atlas_in_use_ ? atlas_in_use_->find(size, family) : nullptr;
}

TextureHandle Context::load_texture(const RgbaImage& image) {
  // The pixel count is multiplied as size_t so that large sides do not overflow int; a 2 by 3
  // picture must bring exactly 24 bytes.
  if (!texture_loader_ || image.width <= 0 || image.height <= 0 ||
      image.pixels.size() !=
          static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
    return {};
  return texture_loader_(image);
}

void Context::set_screen(Vec2 size, float scale) {
  screen_size_ = size;
  // Baking divides by the scale, so zero or a negative value falls back to 1.
  scale_ = scale > 0.0f ? scale : 1.0f;
}

bool Context::prepare_fonts() {
  auto wanted = baked_atlas(fonts_ ? fonts_ : builtin_fonts(), scale_);
  // The cache is keyed by the definitions' address and the scale, so comparing pointers is enough;
  // a new definitions object with equal content still counts as a change.
  if (wanted == atlas_in_use_) return false;
  atlas_in_use_ = wanted;
  Switched switched(imgui_);
  ImGui::GetIO().Fonts = wanted->atlas;
  ImGui::GetIO().FontDefault = wanted->find(kBodyFontSize, FontFamily::Proportional);
  return true;
}

uint64_t Context::atlas_id() const {
  return atlas_in_use_->id;
}

// Writes to whichever context is current, so begin_pass must have selected this window's first.
void Context::apply_event(const InputEvent& event) {
  ImGuiIO& io = ImGui::GetIO();
  std::visit(
      [&io](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, PointerMoved>) {
          io.MousePos = ImVec2(e.pos.x, e.pos.y);
        } else if constexpr (std::is_same_v<T, PointerButtonEvent>) {
          // The button event carries its own position, so a click lands in the right place without
          // a move before it.
          io.MousePos = ImVec2(e.pos.x, e.pos.y);
          io.MouseDown[static_cast<int>(e.button)] = e.pressed;
          set_modifiers(io, e.modifiers);
        } else if constexpr (std::is_same_v<T, PointerGone>) {
          // ImGui's convention for no mouse position; begin_pass then leaves pointer_pos empty.
          io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        } else if constexpr (std::is_same_v<T, Scroll>) {
          // Added up, as one pass may hold several scrolls. With a 13 point body font a unit is 65
          // points, so a delta of 130 adds 2.
          io.MouseWheelH += e.delta.x / kPointsPerWheelUnit;
          io.MouseWheel += e.delta.y / kPointsPerWheelUnit;
        } else if constexpr (std::is_same_v<T, KeyEvent>) {
          if (e.key != Key::Unknown) io.KeysDown[static_cast<int>(e.key)] = e.pressed;
          set_modifiers(io, e.modifiers);
        } else if constexpr (std::is_same_v<T, TextEvent>) {
          io.AddInputCharactersUTF8(e.text.c_str());
        } else if constexpr (std::is_same_v<T, PasteEvent>) {
          // The toolkit's own text editors know typed characters only; composed and pasted
          // text reaches them as such.
          io.AddInputCharactersUTF8(e.text.c_str());
        } else if constexpr (std::is_same_v<T, ImeEvent>) {
          // Text still being composed is not passed on, or it would be typed again on commit.
          if (e.kind == ImeKind::Commit) io.AddInputCharactersUTF8(e.text.c_str());
        } else if constexpr (std::is_same_v<T, ModifiersChanged>) {
          set_modifiers(io, e.modifiers);
        } else if constexpr (std::is_same_v<T, FocusEvent>) {
          io.AddFocusEvent(e.focused);
        }
      },
      event);
}

bool Context::text_input_focused() const {
  return focused_text_field != 0 || toolkit_text_edit_active(*imgui_);
}

void Context::drop_text_input_focus() {
  focused_text_field = 0;
  if (!toolkit_text_edit_active(*imgui_)) return;
  Switched switched(imgui_);
  // ClearActiveID acts on the current context, hence the switch above.
  ImGui::ClearActiveID();
}

void Context::begin_pass() {
  ImGui::SetCurrentContext(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  MonoTime t = now();
  // The first pass has no predecessor and assumes a sixtieth of a second. The floor below keeps
  // the step positive, as ImGui requires, when two passes share a timestamp.
  double dt = last_pass_at_ ? std::chrono::duration<double>(t - *last_pass_at_).count() : 1.0 / 60;
  last_pass_at_ = t;
  io.DeltaTime = static_cast<float>(dt > 1e-4 ? dt : 1e-4);
  io.DisplaySize = ImVec2(screen_size_.x, screen_size_.y);
  io.DisplayFramebufferScale = ImVec2(scale_, scale_);
  io.MouseDragThreshold = click_tolerance.max_distance;

  // Copied before the events overwrite it, so the delta spans all moves of the pass: from (10, 20)
  // to (14, 18) it is (4, -2).
  ImVec2 before = io.MousePos;
  input_ = FrameInput{};
  for (auto& arrived : queue_.take_pass()) {
    apply_event(arrived.event);
    if (const auto* b = std::get_if<PointerButtonEvent>(&arrived.event)) {
      auto index = static_cast<size_t>(b->button);
      // Stamped with the arrival time, which held_for_s relies on.
      if (index < pressed_at_.size()) (b->pressed ? pressed_at_ : released_at_)[index] = arrived.at;
    }
    input_.events.push_back(std::move(arrived.event));
  }
  bool had_pos = ImGui::IsMousePosValid(&before);
  bool has_pos = ImGui::IsMousePosValid(&io.MousePos);
  if (has_pos) input_.pointer_pos = Vec2{io.MousePos.x, io.MousePos.y};
  // A pointer that has just entered or left has no meaningful movement, so the delta stays zero.
  if (had_pos && has_pos)
    input_.pointer_delta = Vec2{io.MousePos.x - before.x, io.MousePos.y - before.y};
  for (int b = 0; b < kPointerButtons; ++b)
    input_.buttons_down[static_cast<size_t>(b)] = io.MouseDown[b];
  input_.modifiers = modifiers_of(io);

  // Cleared before the request below and before the editor runs, so that requests made from here
  // on survive the pass.
  repaint_.clear();
  if (!queue_.empty()) repaint_.request_now(t);  // the rest of the input waits for the next pass
  cursor_ = Cursor::Default;
  text_caret.reset();
  panel_space_ = RectF{{0, 0}, screen_size_};
  widgets_.begin_pass();
  // NewFrame reads the IO filled above, so it comes last.
  ImGui::NewFrame();
}

void Context::end_pass() {
  widgets_.end_pass();
  // A cursor set by the editor wins; ImGui's is used only when the editor left Default, and shapes
  // not listed stay Default.
  if (cursor_ == Cursor::Default) {
    switch (ImGui::GetMouseCursor()) {
      case ImGuiMouseCursor_TextInput:
        cursor_ = Cursor::Text;
        break;
      case ImGuiMouseCursor_ResizeNWSE:
        cursor_ = Cursor::ResizeNwSe;
        break;
      case ImGuiMouseCursor_ResizeEW:
        cursor_ = Cursor::ResizeHorizontal;
        break;
      case ImGuiMouseCursor_ResizeNS:
        cursor_ = Cursor::ResizeVertical;
        break;
      case ImGuiMouseCursor_Hand:
        cursor_ = Cursor::PointingHand;
        break;
      case ImGuiMouseCursor_NotAllowed:
        cursor_ = Cursor::NotAllowed;
        break;
      default:
        break;
    }
  }
}

}  // namespace quenlo::gui
