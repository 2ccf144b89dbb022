#pragma once
// The editor as a Linux host shows it: a top-level X window whose id is the parent the plug-in's
// view attaches to, a frame that offers the host's run loop and follows the plug-in's resize
// requests, and the run loop itself (timers and file descriptors, polled on this thread). The run
// loop counts what is registered with it, so tests see that a closed window leaves nothing.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/gui_types.h"
#include "host.h"
#include "vst3/view.h"

struct _XDisplay;

namespace quenlo::host {

class X11RunLoop;
class X11Frame;

class X11EditorHost {
 public:
  // Opens a connection to DISPLAY, asks the controller for its editor view, checks it takes
  // "X11EmbedWindowID", makes a top-level window of the view's size and attaches the view to it.
  // A scale is offered before attaching when given; without_run_loop leaves IRunLoop out of the
  // frame, as a host that lacks one.
  static std::expected<std::unique_ptr<X11EditorHost>, std::string> open(
      Instance& instance, std::optional<float> scale = std::nullopt, bool without_run_loop = false);
  // The same for a view the caller made (its one reference passes to the host): an editor built
  // in this process, whose own state a test can read.
  static std::expected<std::unique_ptr<X11EditorHost>, std::string> open_view(
      vst3::IPlugView* view, std::optional<float> scale = std::nullopt,
      bool without_run_loop = false);
  // Removes and releases the view, then closes the window and the connection.
  ~X11EditorHost();
  X11EditorHost(const X11EditorHost&) = delete;
  X11EditorHost& operator=(const X11EditorHost&) = delete;

  vst3::IPlugView& view() { return *view_; }
  unsigned long window_id() const { return window_; }
  // The plug-in's child window in ours; 0 when there is none.
  unsigned long child_window() const;
  // Runs the run loop on this thread for the time: timers and readable descriptors.
  void run_for(std::chrono::milliseconds time);
  // What is in the window on the screen now, child windows included.
  std::optional<gui::RgbaImage> screenshot() const;
  // The window's size on the screen, in pixels.
  std::pair<int, int> window_size() const;
  const std::vector<vst3::ViewRect>& resize_requests() const;
  // Ends the view as a host does (removed, frame cleared, released) but keeps the window and
  // the run loop, so what stays registered can be counted.
  void close_view();
  // Destroys the host's window with the view still attached, as a host may when its editor
  // window closes before it removes the view.
  void destroy_window();
  // The frame answers the view's next resize request by closing the view inside that call and
  // refusing the request, as a host may whose editor window closed meanwhile.
  void close_view_on_resize_request();
  size_t timers_registered() const;
  size_t event_handlers_registered() const;
  uint64_t timer_fires() const;
  // X errors that reached the process-wide handler a host opening a window installs, so far in
  // this process.
  static uint64_t x_errors_seen();

 private:
  X11EditorHost() = default;
  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  vst3::IPlugView* view_ = nullptr;
  X11Frame* frame_ = nullptr;
  X11RunLoop* loop_ = nullptr;
};

// Opens the editor under X11, runs the host's loop for the time (and on until its frame timer
// fired a few times, for up to 30 s more) and, with a path, saves the window as PNG. Answers a line
// that says what happened.
std::expected<std::string, std::string> show_editor_x11(Instance& instance,
                                                        std::chrono::milliseconds time,
                                                        const std::string& screenshot);

}  // namespace quenlo::host
