#pragma once
// What the plug-in asks of the window shell when the host opens its editor, whatever the
// platform: a window inside the host's parent view, at a size and scale, running the editor's
// callbacks from a frame timer. Each platform has its own spawn operation that answers this
// handle; dropping the handle closes the window and stops its timer.
#include <functional>
#include <memory>

#include "base/seams.h"
#include "gui/gui_types.h"
#include "shell/gui_window.h"

namespace quenlo::shell {

struct EditorWindowSpec {
  // The instance's: the clipboard tools, the log's data folder, the frame clock on X11 (the
  // AppKit stand-in keeps time by its run loop).
  const Seams& seams;
  gui::Vec2 size{560, 680};  // points
  float scale = 1.0f;
  GuiCallbacks callbacks{};
  // Run after every tick of the frame timer, drawn or not.
  std::function<void()> after_tick{};
};

class EditorWindowHandle {
 public:
  virtual ~EditorWindowHandle() = default;
  // The host resized the view (points).
  virtual void resize(gui::Vec2 size) = 0;
  virtual GuiWindow& gui() = 0;
};

// The frame timer's period.
inline constexpr std::chrono::milliseconds kFrameTimerPeriod{15};

}  // namespace quenlo::shell
