#pragma once
// The plug-in's own connection to the X server, one per process and opened on first use: the
// host's parent window lives on the same server, but hosts hand over only its id. Events of every
// plug-in window arrive on it and are handed to that window's handler. X errors on it are counted
// here instead of going to the process-wide handler, which belongs to the host. Main thread only.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>

struct _XDisplay;
union _XEvent;

namespace quenlo::x11 {

using WindowId = unsigned long;

class Connection {
 public:
  // The process's connection; opened from DISPLAY the first time. Never closed: EGL's display
  // and the shared textures live on it.
  static std::expected<Connection*, std::string> get();

  _XDisplay* display() const { return display_; }
  int fd() const;
  // Every event of the window goes to the handler until it is removed.
  void add_window(WindowId window, std::function<void(const _XEvent&)> handler);
  void remove_window(WindowId window);
  size_t window_count() const { return handlers_.size(); }
  // Reads what the server sent and hands each event to its window's handler.
  void drain();
  // Sends what is queued and waits until the server has handled it.
  void sync();
  // X errors the server reported on this connection, and the last one's text.
  uint64_t error_count() const;
  std::string last_error() const;

 private:
  explicit Connection(_XDisplay* display) : display_(display) {}
  _XDisplay* display_;
  std::map<WindowId, std::function<void(const _XEvent&)>> handlers_;
};

}  // namespace quenlo::x11
