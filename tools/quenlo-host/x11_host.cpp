/*
 * Hosts a plug-in's editor in an X11 window and drives it from a single-threaded poll loop.
 * X11EditorHost::open_view connects to the display, makes the window, then gives the view a frame
 * through which it can find the run loop and register timers and descriptors. Nothing registered
 * there is called except inside run_for, so the editor stands still between those calls. The host
 * holds one reference each to view, frame and loop, and closing the view leaves the other two
 * alive so that leftover registrations can be counted. show_editor_x11 strings these steps
 * together for the command line.
 */
#include "x11_host.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fmt/format.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <functional>
#include <utility>

#include "shell/png_file.h"
#include "vst3host/ptr.h"

namespace quenlo::host {

using namespace vst3;
using Linux::FileDescriptor;
using Linux::IEventHandler;
using Linux::ITimerHandler;
using Linux::TimerInterval;
using SteadyTime = std::chrono::steady_clock::time_point;

// Keeps a counted reference to each registered handler until it is unregistered. Callbacks may
// change both lists, so the firing methods work from copies of the pointers.
class X11RunLoop final : public vst3host::RefCounted<Linux::IRunLoop> {
 public:
  tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) override {
    if (handler == nullptr || fd < 0) return kInvalidArgument;
    handler->addRef();
    handlers_.push_back({handler, fd});
    return kResultOk;
  }
  tresult unregisterEventHandler(IEventHandler* handler) override {
    auto it = std::find_if(handlers_.begin(), handlers_.end(),
                           [&](const Handler& h) { return h.handler == handler; });
    if (it == handlers_.end()) return kInvalidArgument;
    // Copied out because erase invalidates the iterator. The entry goes before the release, which
    // may destroy the handler and run its code. One call removes one registration, the first that
    // matches.
    IEventHandler* gone = it->handler;
    handlers_.erase(it);
    gone->release();
    return kResultOk;
  }
  tresult registerTimer(ITimerHandler* handler, TimerInterval ms) override {
    // A period of zero would be due on every pass and keep the loop from ever sleeping.
    if (handler == nullptr || ms == 0) return kInvalidArgument;
    handler->addRef();
    auto period = std::chrono::milliseconds(static_cast<int64_t>(ms));
    // The first call comes one full period after registration, not at once.
    timers_.push_back({handler, period, std::chrono::steady_clock::now() + period});
    return kResultOk;
  }
  tresult unregisterTimer(ITimerHandler* handler) override {
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&](const Timer& t) { return t.handler == handler; });
    if (it == timers_.end()) return kInvalidArgument;
    ITimerHandler* gone = it->handler;
    timers_.erase(it);
    gone->release();
    return kResultOk;
  }

  // The host's own descriptor (its X connection), read before the plug-in's.
  void run_for(std::chrono::milliseconds time, int own_fd, const std::function<void()>& own) {
    SteadyTime deadline = std::chrono::steady_clock::now() + time;
    for (;;) {
      SteadyTime now = std::chrono::steady_clock::now();
      if (now >= deadline) return;
      // Sleeps until the earliest timer or the deadline, whichever is first. The list is read
      // again on each pass, so timers added by a callback count from the next one.
      SteadyTime next = deadline;
      for (const auto& t : timers_) next = std::min(next, t.due);
      std::vector<pollfd> fds{{own_fd, POLLIN, 0}};
      for (const auto& h : handlers_) fds.push_back({h.fd, POLLIN, 0});
      // Rounded up, so that 4.2 ms left becomes a wait of 5; rounded down, poll would wake early
      // and spin with a zero timeout until the timer was due. An overdue timer is clamped to zero,
      // because a negative timeout makes poll wait without limit.
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(next - now, {}));
      poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
      // Runs on every pass, whether or not the descriptor was readable, since Xlib may already
      // have read events into its own queue.
      own();
      // Entry 0 is the host's own descriptor. The revents come from the snapshot polled above, so
      // handlers registered during this loop wait for the next pass.
      for (size_t i = 1; i < fds.size(); ++i)
        if ((fds[i].revents & POLLIN) != 0) fire_handler(fds[i].fd);
      fire_due_timers();
    }
  }

  size_t timer_count() const { return timers_.size(); }
  size_t handler_count() const { return handlers_.size(); }
  uint64_t timer_fires() const { return fires_; }

 private:
  struct Handler {
    IEventHandler* handler;
    FileDescriptor fd;
  };
  struct Timer {
    ITimerHandler* handler;
    std::chrono::milliseconds period;
    SteadyTime due;
  };

  // Handlers may unregister themselves or others while called: each is looked up again.
  void fire_handler(FileDescriptor fd) {
    std::vector<IEventHandler*> ready;
    for (const auto& h : handlers_)
      if (h.fd == fd) ready.push_back(h.handler);
    for (IEventHandler* handler : ready) {
      bool still = std::any_of(handlers_.begin(), handlers_.end(),
                               [&](const Handler& h) { return h.handler == handler; });
      if (!still) continue;
      // Ptr takes the pointer without counting it, so the addRef pairs with the release at the end
      // of the scope. It keeps the handler alive if it unregisters itself inside the call.
      vst3host::Ptr<IEventHandler> keep(handler);
      keep->addRef();
      keep->onFDIsSet(fd);
    }
  }

  void fire_due_timers() {
    SteadyTime now = std::chrono::steady_clock::now();
    std::vector<ITimerHandler*> due;
    // All due times move on before any callback runs, because a callback that adds or removes a
    // timer would invalidate this iteration. With a period of 15 ms, a timer due at 100 and seen
    // at 104 is next due at 115; seen at 160, it is next due at 160, so it fires once per pass
    // until it is back in step.
    for (auto& t : timers_)
      if (t.due <= now) {
        due.push_back(t.handler);
        // A late loop doesn't fire a burst to catch up.
        t.due = std::max(t.due + t.period, now);
      }
    for (ITimerHandler* handler : due) {
      bool still = std::any_of(timers_.begin(), timers_.end(),
                               [&](const Timer& t) { return t.handler == handler; });
      if (!still) continue;
      vst3host::Ptr<ITimerHandler> keep(handler);
      keep->addRef();
      ++fires_;
      keep->onTimer();
    }
  }

  std::vector<Handler> handlers_;
  std::vector<Timer> timers_;
  uint64_t fires_ = 0;
};

// The view's frame: offers the run loop (unless told not to) and grants resize requests at once.
class X11Frame final : public vst3host::RefCounted<IPlugFrame> {
 public:
  X11Frame(Display* display, ::Window window, X11RunLoop* loop)
      : display_(display), window_(window), loop_(loop) {}
  tresult queryInterface(const TUID iid, void** obj) override {
    // The loop is a separate object reached through the frame, and the caller owns the reference
    // it gets. With no loop the request falls through to the base class.
    if (obj != nullptr && loop_ != nullptr && uid_equal(iid, Linux::IRunLoop::kIid)) {
      loop_->addRef();
      *obj = static_cast<Linux::IRunLoop*>(loop_);
      return kResultOk;
    }
    return RefCounted::queryInterface(iid, obj);
  }
  tresult resizeView(IPlugView* view, ViewRect* rect) override {
    if (view == nullptr || rect == nullptr) return kInvalidArgument;
    // Recorded as asked, before the view's size constraint can change the rectangle and even if
    // the request is then refused.
    requests.push_back(*rect);
    if (close_instead) {
      // The callback is taken out before it runs, so it answers one request only. It releases the
      // view, which must not be touched after it.
      std::exchange(close_instead, nullptr)();
      return kResultFalse;
    }
    // The view may adjust the rectangle here; the window and onSize both use the adjusted one.
    if (view->checkSizeConstraint(rect) != kResultTrue) return kResultFalse;
    XResizeWindow(display_, window_, static_cast<unsigned>(rect->width()),
                  static_cast<unsigned>(rect->height()));
    // Waits until the server has handled the resize, so the view is told of a size its parent
    // already has.
    XSync(display_, False);
    return view->onSize(rect);
  }
  std::vector<ViewRect> requests;
  std::function<void()> close_instead;

 private:
  Display* display_;
  ::Window window_;
  X11RunLoop* loop_;
};

namespace {

// Xlib's error handler gets no user pointer, hence a global count for all connections. It is
// atomic because the handler runs on whichever thread is using Xlib.
std::atomic<uint64_t> g_x_errors{0};

// As a host's: an error is noted, not the end of the process (Xlib's own handler exits).
int note_x_error(Display*, XErrorEvent*) {
  g_x_errors.fetch_add(1);
  return 0;
}

}  // namespace

uint64_t X11EditorHost::x_errors_seen() {
  return g_x_errors.load();
}

std::expected<std::unique_ptr<X11EditorHost>, std::string> X11EditorHost::open(
    Instance& instance, std::optional<float> scale, bool without_run_loop) {
  IPlugView* view = instance.controller().createView(kEditorViewType);
  if (view == nullptr) return std::unexpected("The plug-in offers no editor view.");
  return open_view(view, scale, without_run_loop);
}

std::expected<std::unique_ptr<X11EditorHost>, std::string> X11EditorHost::open_view(
    IPlugView* view, std::optional<float> scale, bool without_run_loop) {
  if (view == nullptr) return std::unexpected("The plug-in offers no editor view.");
  std::unique_ptr<X11EditorHost> host(new X11EditorHost());
  // From here each early return destroys the host, which releases the view and closes what was
  // opened so far.
  host->view_ = view;  // released by the host from here on
  host->display_ = XOpenDisplay(nullptr);
  if (host->display_ == nullptr) return std::unexpected("The X display couldn't be opened.");
  XSetErrorHandler(note_x_error);
  if (view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue)
    return std::unexpected("The editor view doesn't take an X11 parent.");
  if (scale) {
    auto support = vst3host::query<IPlugViewContentScaleSupport>(view);
    // Offered before getSize, so the window is made at the size the view reports after scaling.
    if (support) support->setContentScaleFactor(*scale);
  }
  ViewRect size{};
  view->getSize(&size);
  Display* d = host->display_;
  host->window_ =
      XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(size.width()),
                          static_cast<unsigned>(size.height()), 0, 0, 0);
  XStoreName(d, host->window_, "Lyvo Quenlo - Stereo In");
  XMapWindow(d, host->window_);
  XSync(d, False);
  host->loop_ = new X11RunLoop();
  host->frame_ = new X11Frame(d, host->window_, without_run_loop ? nullptr : host->loop_);
  // The frame must be in place before attached, since the view may look for the run loop while
  // attaching.
  view->setFrame(host->frame_);
  void* parent = reinterpret_cast<void*>(static_cast<uintptr_t>(host->window_));
  if (view->attached(parent, kPlatformTypeX11EmbedWindowID) != kResultOk)
    return std::unexpected("The editor view refused to attach.");
  return host;
}

void X11EditorHost::close_view() {
  // Makes a second call harmless: the destructor also comes here after an explicit close or one
  // made inside a resize request.
  if (view_ == nullptr) return;
  view_->removed();
  view_->setFrame(nullptr);
  view_->release();
  view_ = nullptr;
}

void X11EditorHost::destroy_window() {
  if (window_ == 0) return;
  XDestroyWindow(display_, window_);
  XSync(display_, False);
  // Cleared so the destructor doesn't destroy the same window twice. The server destroys child
  // windows along with their parent, so the plug-in's own window is gone too.
  window_ = 0;
}

void X11EditorHost::close_view_on_resize_request() {
  frame_->close_instead = [this] { close_view(); };
}

// The view goes first, while its parent window, frame, loop and connection still exist. Frame and
// loop may be null when opening failed early.
X11EditorHost::~X11EditorHost() {
  close_view();
  if (frame_ != nullptr) frame_->release();
  if (loop_ != nullptr) loop_->release();
  if (display_ != nullptr) {
    if (window_ != 0) XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
}

unsigned long X11EditorHost::child_window() const {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display_, window_, &root, &parent, &children, &count) == 0) return 0;
  unsigned long child = count > 0 ? children[0] : 0;
  // Xlib allocates the child list, so it is freed here once the first id has been read.
  if (children != nullptr) XFree(children);
  return child;
}

void X11EditorHost::run_for(std::chrono::milliseconds time) {
  loop_->run_for(time, ConnectionNumber(display_), [this] {
    // The events are dropped, but they have to be read: left unread, they would keep the
    // connection readable and each poll would return at once.
    while (XPending(display_) > 0) {
      XEvent ignored;
      XNextEvent(display_, &ignored);
    }
  });
}

std::pair<int, int> X11EditorHost::window_size() const {
  XWindowAttributes a{};
  XGetWindowAttributes(display_, window_, &a);
  return {a.width, a.height};
}

namespace {

// Scales one masked colour field to 0..255, whatever its width. For mask 0xf800 the shift is 11
// and max is 31, so pixel 0x8000 gives 16 * 255 / 31 = 131. A zero mask has no lowest bit to shift
// by and would divide by zero.
uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = std::countr_zero(mask);
  unsigned long max = mask >> shift;
  return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

std::optional<gui::RgbaImage> X11EditorHost::screenshot() const {
  XSync(display_, False);
  auto [width, height] = window_size();
  XImage* image = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  gui::RgbaImage out{width, height, {}};
  out.pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      // Alpha is fixed at 255, as the red, green and blue masks say nothing about opacity.
      out.pixels.insert(out.pixels.end(),
                        {channel(p, image->red_mask), channel(p, image->green_mask),
                         channel(p, image->blue_mask), 255});
    }
  XDestroyImage(image);
  return out;
}

const std::vector<ViewRect>& X11EditorHost::resize_requests() const {
  return frame_->requests;
}

size_t X11EditorHost::timers_registered() const {
  return loop_->timer_count();
}

size_t X11EditorHost::event_handlers_registered() const {
  return loop_->handler_count();
}

uint64_t X11EditorHost::timer_fires() const {
  return loop_->timer_fires();
}

namespace {
constexpr uint64_t kSettledFires = 10;
}  // namespace

std::expected<std::string, std::string> show_editor_x11(Instance& instance,
                                                        std::chrono::milliseconds time,
                                                        const std::string& screenshot) {
  auto host = X11EditorHost::open(instance);
  if (!host) return std::unexpected(host.error());
  (*host)->run_for(time);
  // A busy machine may spend the whole time on the first frames; the docked panels measure
  // themselves in those, so the picture waits for a few more (for up to 30 s).
  for (int i = 0; i < 600 && (*host)->timer_fires() < kSettledFires; ++i)
    (*host)->run_for(std::chrono::milliseconds(50));
  uint64_t fires = (*host)->timer_fires();
  if (!screenshot.empty()) {
    auto picture = (*host)->screenshot();
    if (!picture || !shell::write_png(screenshot, *picture))
      return std::unexpected(fmt::format("Couldn't save the window as {}.", screenshot));
  }
  (*host)->close_view();
  // The counts are read after the view has closed, so anything above zero is a registration the
  // plug-in left behind. The fires were counted before closing.
  return fmt::format(
      "x11: {} ms, {} timer fires; after closing {} timers and {} event handlers "
      "registered",
      time.count(), fires, (*host)->timers_registered(), (*host)->event_handlers_registered());
}

}  // namespace quenlo::host
