/*
 * Puts a child window into a parent window the host supplies, draws a GUI in it through EGL and
 * takes both down again. editor_spawn makes the window object and opens it; from then on the
 * host's run loop drives it, draining the shared connection when its descriptor is readable and
 * ticking on a timer. Drained events return through the handler registered for the window's id and
 * are translated before they reach the GUI. Closing releases things in the reverse direction, the
 * run loop first and the X resources last.
 */
#include "x11/editor_spawn.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>

#include <cmath>
#include <map>

#include "platform/clock.h"
#include "shell/gl_surface.h"
#include "x11/x11_input.h"

namespace quenlo::x11 {
namespace {

// StructureNotifyMask brings the map, configure and destroy events on_event depends on; without
// the last, the loss of the window would go unnoticed.
constexpr long kEventMask = ExposureMask | PointerMotionMask | ButtonPressMask | ButtonReleaseMask |
                            KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask |
                            EnterWindowMask | LeaveWindowMask;

// At least 1, because X refuses a window of zero size: 150 points at 1.5 give 225 pixels, 0 points
// give 1.
unsigned pixels(float points, float scale) {
  return static_cast<unsigned>(std::max(1L, std::lround(points * scale)));
}

unsigned cursor_shape(gui::Cursor cursor) {
  switch (cursor) {
    case gui::Cursor::PointingHand:
      return XC_hand2;
    case gui::Cursor::Text:
      return XC_xterm;
    case gui::Cursor::Grab:
      return XC_hand1;
    case gui::Cursor::Grabbing:
      return XC_fleur;
    case gui::Cursor::ResizeNwSe:
      return XC_bottom_right_corner;
    case gui::Cursor::ResizeHorizontal:
      return XC_sb_h_double_arrow;
    case gui::Cursor::ResizeVertical:
      return XC_sb_v_double_arrow;
    case gui::Cursor::NotAllowed:
      return XC_X_cursor;
    case gui::Cursor::Default:
      break;
  }
  return 0;
}

class X11Window final : public X11EditorWindow {
 public:
  X11Window(Connection& connection, std::unique_ptr<HostRunLoop> loop)
      : connection_(connection), display_(connection.display()), loop_(std::move(loop)) {}
  ~X11Window() override { close(); }

  std::expected<void, std::string> open(WindowId parent, shell::EditorWindowSpec spec) {
    after_tick_ = std::move(spec.after_tick);
    scale_ = spec.scale > 0.0f ? spec.scale : 1.0f;
    // The attributes call waits for the server's answer, so a parent that is gone shows up here as
    // 0, before anything is created.
    XWindowAttributes parent_attributes{};
    if (XGetWindowAttributes(display_, parent, &parent_attributes) == 0)
      return std::unexpected("The host's parent window doesn't exist.");
    auto visual_id = shell::GlSurface::x11_visual(display_);
    if (!visual_id) return std::unexpected(visual_id.error());
    XVisualInfo wanted{};
    wanted.visualid = *visual_id;
    int count = 0;
    XVisualInfo* info = XGetVisualInfo(display_, VisualIDMask, &wanted, &count);
    if (info == nullptr || count < 1) {
      if (info != nullptr) XFree(info);
      return std::unexpected("The X server lacks the visual EGL draws with.");
    }
    // The visual may differ from the parent's, and X then needs a colormap made for that visual
    // and an explicit border pixel; inheriting them can fail with a mismatch.
    colormap_ = XCreateColormap(display_, parent, info->visual, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.colormap = colormap_;
    attributes.event_mask = kEventMask;
    attributes.background_pixmap = None;  // the first frame paints it; no flash of another colour
    attributes.border_pixel = 0;
    window_ = XCreateWindow(display_, parent, 0, 0, pixels(spec.size.x, scale_),
                            pixels(spec.size.y, scale_), 0, info->depth, InputOutput, info->visual,
                            CWColormap | CWEventMask | CWBackPixmap | CWBorderPixel, &attributes);
    XFree(info);
    // A parent that can hold no drawing window (an input-only one), or one gone since it was
    // looked at, leaves no window here, and EGL crashes on a surface for a window that isn't.
    XWindowAttributes created{};
    if (XGetWindowAttributes(display_, window_, &created) == 0) {
      // Cleared so that close doesn't try to destroy an id that names no window.
      window_ = 0;
      return std::unexpected("The window couldn't be made inside the host's parent window.");
    }
    // The handler holds this, so close unregisters it before the object goes.
    connection_.add_window(window_, [this](const XEvent& e) { on_event(e); });
    shell::X11Target target{display_, window_};
    auto gui = shell::GuiWindow::open(spec.size, scale_, spec.seams.clock,
                                      std::move(spec.callbacks), &target);
    if (!gui) return std::unexpected(gui.error());
    gui_ = std::move(*gui);
    gui_->on_cursor = [this](gui::Cursor cursor) { show_cursor(cursor); };
    // Shown only once the GUI exists, so a failure up to here never flashes a window.
    XMapWindow(display_, window_);
    XFlush(display_);
    if (!loop_->start(
            connection_.fd(), [this] { connection_.drain(); }, shell::kFrameTimerPeriod,
            [this] { tick(); }))
      return std::unexpected("The host's run loop refused the window's timer or events.");
    // Set only on success, so close never stops a run loop that refused to start.
    started_ = true;
    return {};
  }

  void resize(gui::Vec2 size) override {
    if (!gui_) return;
    XResizeWindow(display_, window_, pixels(size.x, scale_), pixels(size.y, scale_));
    XFlush(display_);
    gui_->resize(size, scale_);
  }

  shell::GuiWindow& gui() override { return *gui_; }
  WindowId window_id() const override { return window_; }

 private:
  void tick() {
    // Events Xlib already read (while EGL talked to the server) leave nothing on the descriptor.
    connection_.drain();
    if (!gui_) return;
    if (!destroyed_) gui_->tick();
    if (after_tick_) after_tick_();
  }

  void on_event(const XEvent& e) {
    // The host destroyed its window, and ours with it, before removing the view: drawing on a
    // window that is gone only piles up the server's refusals in EGL until the view is removed.
    if (e.type == DestroyNotify && e.xdestroywindow.window == window_) destroyed_ = true;
    if (!gui_) return;
    if (destroyed_) {
      gui_->window_gone();
      return;
    }
    // ConfigureNotify only asks for a repaint; a new size reaches the GUI through resize.
    if (e.type == Expose || e.type == ConfigureNotify || e.type == MapNotify) {
      gui_->context().request_repaint();
      return;
    }
    // A click gives the window the keyboard, as hosts leave that to the embedded window.
    if (e.type == ButtonPress && e.xbutton.button <= Button3)
      XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    // One X event can become several, in order: a wheel step is a pointer move followed by a
    // scroll.
    for (auto& event : translate(e, scale_)) gui_->push_event(std::move(event));
  }

  void show_cursor(gui::Cursor cursor) {
    if (cursor == shown_cursor_) return;
    shown_cursor_ = cursor;
    unsigned shape = cursor_shape(cursor);
    if (shape == 0) {
      XUndefineCursor(display_, window_);
    } else {
      // Each shape is created once and kept until close, so switching back and forth adds no
      // server resources.
      auto it = cursors_.find(shape);
      if (it == cursors_.end())
        it = cursors_.emplace(shape, XCreateFontCursor(display_, shape)).first;
      XDefineCursor(display_, window_, it->second);
    }
    XFlush(display_);
  }

  // Undoes whatever open achieved, even in part: the steps check their own flag or id and clear
  // it, so a second call finds nothing left to release. The run loop stops first so that no tick
  // or event reaches a window being taken down.
  void close() {
    if (started_) loop_->stop();
    started_ = false;
    gui_.reset();  // its EGL surface goes before the window it draws on
    if (window_ != 0) {
      connection_.remove_window(window_);
      // A window that went with the host's parent has no valid id any more, and destroying it
      // again would raise an X error.
      if (!destroyed_) XDestroyWindow(display_, window_);
      window_ = 0;
    }
    for (auto& [shape, cursor] : cursors_) XFreeCursor(display_, cursor);
    cursors_.clear();
    if (colormap_ != 0) XFreeColormap(display_, colormap_);
    colormap_ = 0;
    XSync(display_, False);
  }

  Connection& connection_;
  Display* display_;
  std::unique_ptr<HostRunLoop> loop_;
  std::unique_ptr<shell::GuiWindow> gui_;
  std::function<void()> after_tick_;
  ::Window window_ = 0;
  Colormap colormap_ = 0;
  std::map<unsigned, Cursor> cursors_;
  gui::Cursor shown_cursor_ = gui::Cursor::Default;
  float scale_ = 1.0f;
  bool started_ = false;
  bool destroyed_ = false;
};

}  // namespace

std::expected<std::unique_ptr<X11EditorWindow>, std::string> editor_spawn(
    WindowId parent, std::unique_ptr<HostRunLoop> loop, shell::EditorWindowSpec spec) {
  if (parent == 0 || !loop) return std::unexpected("No parent window or run loop was given.");
  auto connection = Connection::get();
  if (!connection) return std::unexpected(connection.error());
  auto window = std::make_unique<X11Window>(**connection, std::move(loop));
  // On failure the window is dropped here, and its destructor releases what open had made.
  if (auto opened = window->open(parent, std::move(spec)); !opened)
    return std::unexpected(opened.error());
  return window;
}

}  // namespace quenlo::x11
