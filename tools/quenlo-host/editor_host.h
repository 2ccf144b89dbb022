#pragma once
// The editor as a host shows it: an AppKit window of the stand-in whose content view is the
// parent the plug-in's view attaches to, a frame that follows the plug-in's resize requests, and
// the run loop that drives the plug-in's frame timer. A person's pointer is simulated with events
// sent to that window.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "appkit/application.h"
#include "host.h"
#include "vst3/view.h"

namespace quenlo::host {

class HostFrame;

class EditorHost {
 public:
  // Asks the controller for its editor view, checks it takes "NSView" and attaches it to a new
  // window of the view's size. A scale is offered before attaching when given.
  static std::expected<std::unique_ptr<EditorHost>, std::string> open(
      Instance& instance, std::optional<float> scale = std::nullopt);
  // Removes and releases the view and closes the window.
  ~EditorHost();
  EditorHost(const EditorHost&) = delete;
  EditorHost& operator=(const EditorHost&) = delete;

  vst3::IPlugView& view() { return *view_; }
  appkit::Window& window() { return *window_; }
  // The plug-in's view in the window and the OpenGL view it draws into; nullptr when missing.
  appkit::View* plugin_view() const;
  appkit::View* drawing_view() const;
  uint64_t presented_frames() const;
  std::optional<appkit::Bitmap> picture() const;
  // Sizes the plug-in asked the host for, in order.
  const std::vector<vst3::ViewRect>& resize_requests() const;

  // Runs the main run loop for `ticks` periods of 15 ms of its virtual clock: `ticks` fires of the
  // frame timer.
  void run_ticks(int ticks);
  // Pointer events at a point of the plug-in view (points, y down from its top).
  void mouse(appkit::EventType type, double x, double y, uint64_t modifiers = 0);
  // A scroll wheel turned at a point of the plug-in view by `points` (positive moves the content
  // up, as scrolling down a list does), in precise deltas as a trackpad sends them.
  void scroll(double x, double y, double points);
  void click(double x, double y) {
    mouse(appkit::EventType::LeftMouseDown, x, y);
    mouse(appkit::EventType::LeftMouseUp, x, y);
  }

 private:
  EditorHost() = default;
  vst3::IPlugView* view_ = nullptr;
  HostFrame* frame_ = nullptr;
  std::shared_ptr<appkit::Window> window_;
  MonoTime opened_at_{};
  int64_t ticks_run_ = 0;
};

// Saves each frame the editor draws in `ticks` ticks as frame-NNN.png in the folder; answers the
// files written. With `scroll`, the wheel is turned by that many points over the middle of the
// view after the first ten ticks.
std::expected<std::vector<std::string>, std::string> save_editor_frames(Instance& instance,
                                                                        int ticks,
                                                                        const std::string& folder,
                                                                        double scroll = 0.0);

}  // namespace quenlo::host
