#include "x11/x11_connection.h"

#include <atomic>
#include <mutex>

#include "base/log.h"

// Xlibint.h declares the per-connection error hook; it also defines min and max.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#undef min
#undef max

namespace quenlo::x11 {
namespace {

std::atomic<uint64_t> g_errors{0};
std::mutex g_last_error_mutex;
std::string g_last_error;

// Called by Xlib for every error on our connection, whether it came back to a request waiting for
// its reply or was read later with the events (a window resized after the host destroyed it);
// False keeps it from the process-wide handler (the host's), which would otherwise report it or
// end the process. A request that waits for its reply then answers that it failed.
Bool count_error(Display* display, XErrorEvent* error, xError*) {
  char text[256] = {};
  XGetErrorText(display, error->error_code, text, sizeof text - 1);
  g_errors.fetch_add(1);
  std::lock_guard lock(g_last_error_mutex);
  g_last_error = std::string(text) + " (request " + std::to_string(error->request_code) + ")";
  // Xlib hands the handler no context of ours, so the line goes to the process's data folder.
  log_line(process_env(), "plugin window: X error: " + g_last_error);
  return False;
}

}  // namespace

std::expected<Connection*, std::string> Connection::get() {
  static Connection* made = []() -> Connection* {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    for (int code = 1; code < 256; ++code) XESetWireToError(display, code, count_error);
    return new Connection(display);
  }();
  if (made == nullptr) return std::unexpected("The X display couldn't be opened.");
  return made;
}

int Connection::fd() const {
  return ConnectionNumber(display_);
}

void Connection::add_window(WindowId window, std::function<void(const XEvent&)> handler) {
  handlers_[window] = std::move(handler);
}

void Connection::remove_window(WindowId window) {
  handlers_.erase(window);
}

void Connection::drain() {
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    // Key maps change under us (xdotool and input methods add symbols): without this, keys of
    // new symbols would type nothing.
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      continue;
    }
    auto it = handlers_.find(event.xany.window);
    if (it != handlers_.end()) {
      auto handler = it->second;  // the handler may close its window
      handler(event);
    }
  }
}

void Connection::sync() {
  XSync(display_, False);
}

uint64_t Connection::error_count() const {
  return g_errors.load();
}

std::string Connection::last_error() const {
  std::lock_guard lock(g_last_error_mutex);
  return g_last_error;
}

}  // namespace quenlo::x11
