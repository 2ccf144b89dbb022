#pragma once
// The window side of the keyboard hand-over between the host's windows and the plug-in's text
// fields: the slot through which keys for the host reach its project window, the search for a
// plug-in view in a window, and the routing of keys the host hands over through its view
// interface. Main thread only.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "appkit/event.h"
#include "appkit/view.h"
#include "platform/env.h"

namespace quenlo::mac {

// Hands a key event to the host's project window; true when it was delivered. Set once by the
// plug-in's construction; while it is empty the view passes such keys to its superclass.
using ForwardKeyHook = bool (*)(const appkit::Event&);
extern std::atomic<ForwardKeyHook> FORWARD_KEY_HOOK;

// VST3 key modifier bits of onKeyDown/onKeyUp.
inline constexpr uint16_t kHostShift = 1;
inline constexpr uint16_t kHostAlternate = 2;
inline constexpr uint16_t kHostCommand = 4;
inline constexpr uint16_t kHostControl = 8;

// A key the host handed over while no AppKit key event for it was at hand.
struct HostKey {
  char16_t character = 0;  // UTF-16 unit; 0 when none
  uint16_t key_code = 0;   // VST3 virtual key code
  uint16_t modifiers = 0;  // the bits above
  bool down = false;
  bool operator==(const HostKey&) const = default;
};

inline constexpr size_t kMaxHostKeys = 256;

// The keys handed over since the editor's last frame, at most kMaxHostKeys.
class HostKeyList {
 public:
  // False when the list is full and the key was dropped.
  bool push(const HostKey& key);
  // The whole list, leaving it empty.
  std::vector<HostKey> take_all();
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::vector<HostKey> keys_;
};

// Views deeper than this below the start are tested by name but not searched further.
inline constexpr int kMaxViewSearchDepth = 12;
// Subviews asked per view by view_holds_plugin_view.
inline constexpr size_t kMaxSubviewsAsked = 256;

bool is_plugin_view(const appkit::View& view);
// The first plug-in view in the tree under the view (depth-first, in subview order), or nullptr.
appkit::View* find_plugin_view(appkit::View* view, int depth);
bool view_holds_plugin_view(const appkit::View* view, int depth);

// A key the host offered through IPlugView::onKeyDown (down) or onKeyUp: answers whether the
// plug-in took it. With no text field edited, none is taken; otherwise the host's current AppKit
// key event goes to the plug-in view, or, without one, the key is queued for the editor's next
// frame. `env` gives the log switches.
bool route_host_key(HostKeyList& keys, char16_t character, int16_t key_code, int16_t modifiers,
                    bool down, const Env& env);

}  // namespace quenlo::mac
