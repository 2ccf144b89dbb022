/*
 * Models file drags with one process-wide state: the pointer's place, the drop receiver and the
 * sessions begun so far. begin_dragging_session records a session and queues a main loop task that
 * later hands a copy to the receiver.
 */
#include "appkit/dragging.h"

#include <filesystem>

#include "appkit/application.h"

namespace quenlo::appkit {
namespace {

struct DragState {
  Point mouse{};
  DropReceiver receiver;
  std::vector<DraggingSession> sessions;
};
DragState& state() {
  // Never deleted, so it stays usable while static objects are destroyed at exit.
  static auto* s = new DragState();
  return *s;
}

}  // namespace

Point mouse_location() {
  return state().mouse;
}
void set_mouse_location(Point at) {
  state().mouse = at;
}

std::string icon_for_file(const std::string& path) {
  // The extension includes its dot, which substr drops: "take.wav" gives "icon:wav" and "README"
  // gives "icon:document".
  std::string ext = std::filesystem::path(path).extension().string();
  return "icon:" + (ext.empty() ? std::string("document") : ext.substr(1));
}

Point convert_point_from_screen(const Window& window, Point screen) {
  // Shifts by the window's origin without scaling: screen (130, 90) in a window at (100, 50) is
  // (30, 40).
  return Point{screen.x - window.frame().origin.x, screen.y - window.frame().origin.y};
}

void set_drop_receiver(DropReceiver receiver) {
  state().receiver = std::move(receiver);
}

bool begin_dragging_session(View& view, std::vector<DraggingItem> items, const Event& event,
                            std::shared_ptr<Object> source) {
  expect_main_thread("NSView beginDraggingSessionWithItems:event:source:");
  if (items.empty() || !source || view.window() == nullptr) return false;
  state().sessions.push_back(DraggingSession{&view, std::move(items), event, std::move(source)});
  // The drop comes in a later turn, as the pointer is released over the receiver.
  DraggingSession copy = state().sessions.back();
  // The task owns a copy because the list may grow or be cleared before it runs. The receiver is
  // looked up at that time, so one set after the drag began still gets the drop.
  app().run_loop().async([copy] {
    if (state().receiver) state().receiver(copy);
  });
  return true;
}

const std::vector<DraggingSession>& dragging_sessions() {
  return state().sessions;
}
void clear_dragging_sessions() {
  state().sessions.clear();
}

}  // namespace quenlo::appkit
