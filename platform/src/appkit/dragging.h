#pragma once
// File drags as AppKit runs them: the pointer's place on the screen (NSEvent mouseLocation),
// NSWorkspace's file icons, and a view's beginDraggingSessionWithItems:event:source:, after which
// the application under the pointer (here: whoever registered as the drop receiver) takes the
// drop. Main thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appkit/event.h"
#include "appkit/geometry.h"
#include "appkit/view.h"

namespace quenlo::appkit {

struct DraggingItem {
  std::string url;   // the pasteboard writer, a file URL
  Rect frame;        // in the dragging view's coordinates
  std::string icon;  // the image shown under the pointer
};

struct DraggingSession {
  const View* view = nullptr;
  std::vector<DraggingItem> items;
  Event event;
  std::shared_ptr<Object> source;
};

// NSEvent mouseLocation, in screen coordinates; tests and the person at the screen move it.
Point mouse_location();
void set_mouse_location(Point at);
// NSWorkspace iconForFile: an image named after the file's kind.
std::string icon_for_file(const std::string& path);
// NSWindow convertPointFromScreen:.
Point convert_point_from_screen(const Window& window, Point screen);

// Who takes a drop; none: the drag ends over the desktop.
using DropReceiver = std::function<void(const DraggingSession&)>;
void set_drop_receiver(DropReceiver receiver);
// beginDraggingSessionWithItems:event:source:; false (nil) without items, event or source.
bool begin_dragging_session(View& view, std::vector<DraggingItem> items, const Event& event,
                            std::shared_ptr<Object> source);
// The sessions begun in this process, oldest first.
const std::vector<DraggingSession>& dragging_sessions();
void clear_dragging_sessions();

}  // namespace quenlo::appkit
