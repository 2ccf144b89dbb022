#pragma once
// The plug-in view class: one class per opened window, named "PluginNSView_" and a random
// UUID's 32 hex digits, a subclass of NSView that takes the window shell's events, records the
// last click for the keyboard hand-over and makes its window key on a click.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "appkit/view.h"
#include "gui/gui_types.h"
#include "input/text_input_client.h"
#include "platform/clock.h"
#include "platform/env.h"

namespace quenlo::mac {

inline constexpr const char* kPluginViewPrefix = "PluginNSView_";
// The instance variable that points at the window shell's state of the window.
inline constexpr const char* kStateIvar = "state";

// What the view hands its events to; the window shell's state of the window implements it.
class ViewEvents {
 public:
  virtual ~ViewEvents() = default;
  virtual void view_event(gui::InputEvent event) = 0;
  // A plain key (no text for the input method); false when the GUI has no use for it.
  virtual bool view_key(const appkit::Event& event, bool down) = 0;
  // What the input method did: committed text or the current composition.
  virtual void view_text_input(const win::TextInputEvent& event) = 0;
};

// The time of the last mouse-button press in any plug-in view, on the run loop's clock.
struct LastClick {
  std::mutex mutex;
  std::optional<MonoTime> at;
};
extern LastClick LAST_CLICK;
// The plug-in view that received the last press; main thread only, cleared by its dealloc.
extern std::atomic<appkit::View*> LAST_CLICKED_VIEW;
// Reads and clears LAST_CLICK.
std::optional<MonoTime> take_last_click();

// The pointer's cursor the editor chose last: 0 arrow, 1 pointing hand, 2 I-beam.
extern std::atomic<uint8_t> CURSOR_KIND;
// Shows the kind's cursor (NSCursor set).
void apply_cursor_kind(uint8_t kind);

// "PluginNSView_" + 32 lower-case hex digits of a new random version-4 UUID.
std::string new_plugin_view_class_name();

// Registers a new view class and answers a view of it with origin (0, 0) and the size, watching
// its window's key changes and taking file drops. The caller fills the state ivar.
std::shared_ptr<appkit::View> create_plugin_view(double width, double height);

// Where the views read VIEW_DEBUG (set: each mouse-button handler writes a trace line to standard
// error); the process environment unless a test gives another.
void set_plugin_view_env(const Env* env);

// The selectors of the class, in the order they are added.
const std::vector<std::string>& plugin_view_selectors();

}  // namespace quenlo::mac
