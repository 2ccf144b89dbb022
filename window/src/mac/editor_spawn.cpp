/*
 * Builds the plug-in window inside the host's view and drives it from a repeating timer. Input
 * arrives through the ViewEvents methods, is translated and is pushed into the GuiWindow, and each
 * tick lets that window draw. After a drawn pass, held-back composition events are pushed for the
 * next one and the caret is published. open and close mirror each other, and close also cleans up
 * after a failed open.
 */
#include "mac/editor_spawn.h"

#include "appkit/application.h"
#include "gui/text_events.h"
#include "input/text_input_adapter.h"
#include "mac/appkit_input.h"
#include "mac/pass_through_view.h"
#include "mac/plugin_view.h"
#include "mac/text_input_view.h"
#include "platform/tool_runner.h"

namespace quenlo::mac {
namespace {

constexpr const char* kPbpaste = "/usr/bin/pbpaste";
constexpr const char* kPbcopy = "/usr/bin/pbcopy";
constexpr size_t kMaxPaste = size_t{1} << 20;
constexpr std::chrono::milliseconds kClipboardTimeout{2000};

// The clipboard through the system's pasteboard tools; a failed or oversized read pastes nothing.
void connect_clipboard(gui::Context& context, ToolRunner& tools) {
  // The lambdas keep a reference to the ToolRunner, so it has to outlive the context.
  context.read_clipboard = [&tools]() -> std::optional<std::string> {
    auto result = tools.run(ToolRun{kPbpaste, {}, {}, kClipboardTimeout});
    // The limit is 1048576 bytes, and a paste of exactly that size still passes.
    if (!result || !result->ok() || result->out.size() > kMaxPaste) return std::nullopt;
    return std::move(result->out);
  };
  context.write_clipboard = [&tools](const std::string& text) {
    (void)tools.run(ToolRun{kPbcopy, {}, text, kClipboardTimeout});
  };
}

// Without a caret the result is empty, which makes finish_pass publish an invalid rectangle.
std::optional<win::Rect> caret_of(const gui::Context& context) {
  if (!context.text_caret) return std::nullopt;
  const gui::RectF& r = *context.text_caret;
  return win::Rect{r.min.x, r.min.y, r.max.x, r.max.y};
}

// The timer, the cursor callback, the drawing callback and the view's ivar all point back to this
// object, so it must stay at one address until close has cut those links.
class AppKitEditorWindow final : public shell::EditorWindowHandle, public ViewEvents {
 public:
  ~AppKitEditorWindow() override { close(); }

  std::expected<void, std::string> open(appkit::View& parent, shell::EditorWindowSpec spec) {
    after_tick_ = std::move(spec.after_tick);
    view_ = create_plugin_view(spec.size.x, spec.size.y);
    gl_view_ = appkit::make_view(pass_through_view_class(), view_->frame());
    gl_view_->wants_best_resolution_surface = true;
    gl_view_->needs_display = true;
    view_->add_subview(gl_view_);
    auto gui = shell::GuiWindow::open(spec.size, spec.scale, appkit::app().run_loop().clock(),
                                      std::move(spec.callbacks));
    if (!gui) {
      close();
      return std::unexpected(gui.error());
    }
    gui_ = std::move(*gui);
    gui_->on_cursor = [this](gui::Cursor cursor) { show_cursor(cursor); };
    connect_clipboard(gui_->context(), spec.seams.tools);
    gl_view_->contents = [this]() -> std::optional<appkit::Bitmap> {
      // The view can ask for its contents while gui_ is empty; it then gets no bitmap.
      auto frame = gui_ ? gui_->read_frame() : std::nullopt;
      if (!frame) return std::nullopt;
      return appkit::Bitmap{frame->width, frame->height, std::move(frame->pixels)};
    };
    // Set only once gui_ exists, because view_event and view_key use it unchecked. With two base
    // classes the ViewEvents part can have another address than the object, hence the cast before
    // storing.
    view_->set_ivar(kStateIvar, static_cast<ViewEvents*>(this));
    appkit::RunLoop& loop = appkit::app().run_loop();
    // The first firing time already lies in the past, so the first tick does not wait a full
    // period.
    timer_ = loop.add_timer(loop.now() - std::chrono::nanoseconds(1), shell::kFrameTimerPeriod,
                            true, [this](appkit::Timer&) { tick(); });
    // Attached last, so a failed open never touches the host's view.
    parent.add_subview(view_);
    return {};
  }

  void resize(gui::Vec2 size) override {
    // After a successful open, gl_view_ and gui_ exist exactly as long as view_, so one test
    // covers all three.
    if (!view_) return;
    appkit::Rect frame = appkit::make_rect(0, 0, size.x, size.y);
    view_->set_frame(frame);
    gl_view_->set_frame(frame);
    gui_->resize(size, gui_->scale());
  }

  shell::GuiWindow& gui() override { return *gui_; }

  void view_event(gui::InputEvent event) override { gui_->push_event(std::move(event)); }

  // One press may push two events: Space gives a key and then the text " ", while a letter without
  // a key of its own gives text alone. The result tells whether anything was pushed.
  bool view_key(const appkit::Event& event, bool down) override {
    gui::Modifiers modifiers = modifiers_from_flags(event.modifier_flags);
    gui::Key k = key_from_code(event.key_code);
    bool used = false;
    if (k != gui::Key::Unknown) {
      gui_->push_event(gui::KeyEvent{k, down, event.is_repeat, modifiers});
      used = true;
    }
    // Keys that reach the adapter during a composition insert nothing.
    if (down && win::key_press_gives_text(
                    ime_, {modifiers.shift, modifiers.ctrl, modifiers.alt, modifiers.command})) {
      if (auto text = typed_text(event)) {
        gui_->push_event(gui::TextEvent{*text});
        used = true;
      }
    }
    return used;
  }

  void view_text_input(const win::TextInputEvent& event) override {
    std::vector<win::ToolkitEvent> pending;
    win::queue_text_input(ime_, event, pending);
    for (const auto& e : pending) gui_->push_event(gui::shell_event(e));
    // Needed even when all the events were held back, since only a drawn pass leads to
    // finish_pass, which releases them.
    gui_->context().request_repaint();
  }

 private:
  void tick() {
    if (!gui_) return;
    // Held-back events stay where they are on a tick that draws nothing, while after_tick_ still
    // runs.
    if (gui_->tick()) {
      ++gl_view_->presented_frames;
      after_pass();
    }
    if (after_tick_) after_tick_();
  }

  // Held-back composition events go to the next pass, and the caret is published for the input
  // method. Whether keys go to a field is the editor's keyboard upkeep's to decide.
  void after_pass() {
    gui::Context& context = gui_->context();
    std::vector<win::ToolkitEvent> pending;
    // When "e" is replaced by a marked "é", one pass handles the Backspace; only then are Enabled
    // and Preedit pushed here, and the repaint request brings the pass that shows them.
    if (win::finish_pass(ime_, pending, caret_of(context), win::ime_rect()))
      context.request_repaint();
    for (const auto& e : pending) gui_->push_event(gui::shell_event(e));
  }

  void show_cursor(gui::Cursor cursor) {
    appkit::CursorKind kind = cursor_for(cursor);
    if (kind != appkit::app().cursor()) appkit::app().set_cursor(kind);
  }

  // Can run twice, after a failed open and again from the destructor, so each step tests its
  // pointer. The timer stops first, so no tick meets a half-closed window.
  void close() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (view_) {
      view_->set_ivar(kStateIvar, nullptr);  // late events find no window state
      appkit::app().notifications().remove_observer(view_.get());
      view_->remove_from_superview();
    }
    // The view is shared and may outlive this window, so the callback that captures this object
    // has to go.
    if (gl_view_) gl_view_->contents = nullptr;
    gl_view_.reset();
    view_.reset();
    gui_.reset();
  }

  std::shared_ptr<appkit::View> view_;
  std::shared_ptr<appkit::View> gl_view_;
  std::unique_ptr<shell::GuiWindow> gui_;
  std::shared_ptr<appkit::Timer> timer_;
  std::function<void()> after_tick_;
  // Carries an open composition and its held-back events from view_text_input to after_pass.
  win::AdapterImeState ime_;
};

}  // namespace

std::expected<std::unique_ptr<shell::EditorWindowHandle>, std::string> editor_spawn(
    appkit::View& parent, shell::EditorWindowSpec spec) {
  appkit::expect_main_thread("editor_spawn");
  auto window = std::make_unique<AppKitEditorWindow>();
  // On failure the unique_ptr destroys the partly opened window before the caller sees the error.
  if (auto opened = window->open(parent, std::move(spec)); !opened)
    return std::unexpected(opened.error());
  return window;
}

}  // namespace quenlo::mac
