#include "mac/editor_spawn.h"

#include "appkit/application.h"
#include "mac/appkit_input.h"
#include "mac/pass_through_view.h"
#include "mac/plugin_view.h"

namespace quenlo::mac {
namespace {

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
    gl_view_->contents = [this]() -> std::optional<appkit::Bitmap> {
      auto frame = gui_ ? gui_->read_frame() : std::nullopt;
      if (!frame) return std::nullopt;
      return appkit::Bitmap{frame->width, frame->height, std::move(frame->pixels)};
    };
    view_->set_ivar(kStateIvar, static_cast<ViewEvents*>(this));
    appkit::RunLoop& loop = appkit::app().run_loop();
    timer_ = loop.add_timer(loop.now() - std::chrono::nanoseconds(1), shell::kFrameTimerPeriod,
                            true, [this](appkit::Timer&) { tick(); });
    parent.add_subview(view_);
    return {};
  }

  void resize(gui::Vec2 size) override {
    if (!view_) return;
    appkit::Rect frame = appkit::make_rect(0, 0, size.x, size.y);
    view_->set_frame(frame);
    gl_view_->set_frame(frame);
    gui_->resize(size, gui_->scale());
  }

  shell::GuiWindow& gui() override { return *gui_; }

  void view_event(gui::InputEvent event) override { gui_->push_event(std::move(event)); }

  void view_key(const appkit::Event& event, bool down) override {
    gui::Modifiers modifiers = modifiers_from_flags(event.modifier_flags);
    gui::Key k = key_from_code(event.key_code);
    if (k != gui::Key::Unknown)
      gui_->push_event(gui::KeyEvent{k, down, event.is_repeat, modifiers});
    if (down)
      if (auto text = typed_text(event)) gui_->push_event(gui::TextEvent{*text});
  }

 private:
  void tick() {
    if (!gui_) return;
    if (gui_->tick()) ++gl_view_->presented_frames;
    if (after_tick_) after_tick_();
  }

  void show_cursor(gui::Cursor cursor) {
    appkit::CursorKind kind = cursor_for(cursor);
    if (kind != appkit::app().cursor()) appkit::app().set_cursor(kind);
  }

  void close() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (view_) {
      view_->set_ivar(kStateIvar, nullptr);  // late events find no window state
      appkit::app().notifications().remove_observer(view_.get());
      view_->remove_from_superview();
    }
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
};

}  // namespace

std::expected<std::unique_ptr<shell::EditorWindowHandle>, std::string> editor_spawn(
    appkit::View& parent, shell::EditorWindowSpec spec) {
  appkit::expect_main_thread("editor_spawn");
  auto window = std::make_unique<AppKitEditorWindow>();
  if (auto opened = window->open(parent, std::move(spec)); !opened)
    return std::unexpected(opened.error());
  return window;
}

}  // namespace quenlo::mac
