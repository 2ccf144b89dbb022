#pragma once
// Opening the plug-in window inside an X11 window the host hands over: a child window of it with
// an OpenGL surface, the window's drawing, and the frame timer and event reading on the host's
// run loop. Nothing here runs on a thread of its own.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "shell/editor_window.h"
#include "x11/x11_connection.h"

namespace quenlo::x11 {

// What the host's run loop offers the window: a repeating timer and a call when a file
// descriptor can be read, both on the host's UI thread.
class HostRunLoop {
 public:
  virtual ~HostRunLoop() = default;
  // False when the host refuses either; nothing stays registered then.
  virtual bool start(int fd, std::function<void()> on_readable, std::chrono::milliseconds period,
                     std::function<void()> on_timer) = 0;
  // Unregisters both; called before the window goes.
  virtual void stop() = 0;
};

// The X11 side of an open window, for the host's and tests' questions.
class X11EditorWindow : public shell::EditorWindowHandle {
 public:
  virtual WindowId window_id() const = 0;
};

// The handle closes the window when dropped: run loop registrations off, the child window
// destroyed, the OpenGL context and the toolkit state released.
std::expected<std::unique_ptr<X11EditorWindow>, std::string> editor_spawn(
    WindowId parent, std::unique_ptr<HostRunLoop> loop, shell::EditorWindowSpec spec);

}  // namespace quenlo::x11
