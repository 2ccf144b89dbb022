/*
 * Starts an AppKit file drag for one file on disk. The file is checked first, then the window and
 * view under the pointer are searched for, and a dragging item and a mouse-down event are built
 * from that position. One source object, shared by the whole process, answers that the drag is a
 * copy. Each failure before the session begins returns the text to show the user.
 */
#include "mac/file_drag.h"

#include <sys/stat.h>

#include <memory>
#include <mutex>

#include "appkit/application.h"
#include "appkit/dragging.h"
#include "mac/appkit_text.h"

namespace quenlo {
namespace {

constexpr int64_t kDragOperationCopy = 1;

struct DragStart {
  appkit::Window* window = nullptr;
  appkit::View* view = nullptr;
};

// The first visible window of the first 128 whose frame holds the point (edges count) and whose
// content view gives a drag view there.
std::optional<DragStart> drag_start_at(appkit::Point mouse) {
  const auto& windows = appkit::app().windows();
  // Null entries and hidden windows use up the limit too, since the index counts positions in the
  // list and not windows tested.
  for (size_t i = 0; i < windows.size() && i < kDragWindowLimit; ++i) {
    appkit::Window* w = windows[i].get();
    if (w == nullptr || !w->visible) continue;
    const appkit::Rect& f = w->frame();
    if (mouse.x < f.min_x() || mouse.x > f.max_x() || mouse.y < f.min_y() || mouse.y > f.max_y())
      continue;
    if (!w->content_view()) continue;
    appkit::View* hit = w->content_view()->hit_test(appkit::convert_point_from_screen(*w, mouse));
    // A window under the pointer without a usable view does not end the search; a later window in
    // the list may still match.
    if (hit == nullptr) continue;
    if (appkit::View* v = drag_view_from(hit)) return DragStart{w, v};
  }
  return std::nullopt;
}

}  // namespace

appkit::View* drag_view_from(appkit::View* hit) {
  appkit::View* v = hit;
  // `looked` counts the current view, starting with `hit` as 1. With no class match, a chain of 17
  // views returns the 17th, while a chain of 16 runs out and gives nullptr.
  for (int looked = 1; v != nullptr; ++looked) {
    if (v->class_name().starts_with("PluginNSView") || looked == kDragViewChain) return v;
    v = v->superview();
  }
  return nullptr;
}

appkit::Object* register_drag_source() {
  static std::shared_ptr<appkit::Object> source;
  static std::once_flag once;
  // The block runs once even when the class can't be made; `source` then stays null for later
  // calls as well, and start_file_drag answers with its error text.
  std::call_once(once, [] {
    auto cls = appkit::objc_get_class(kDragSourceClass);
    // Objective-C class names are shared by the whole process, so a class already registered under
    // this name is reused; allocating a second one would fail.
    if (!cls) {
      cls = appkit::objc_allocate_class_pair(appkit::objc_get_class("NSObject"), kDragSourceClass);
      if (!cls) return;
      appkit::class_add_method(
          *cls, "draggingSession:sourceOperationMaskForDraggingContext:",
          [](appkit::Object&, const appkit::Message&) {
            appkit::Reply r;
            r.number = kDragOperationCopy;
            return r;
          },
          "Q@:@q");
      appkit::objc_register_class_pair(cls);
    }
    source = std::make_shared<appkit::Object>(cls);
  });
  return source.get();
}

std::optional<std::string> start_file_drag(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return "The file isn\u2019t there any more. Download it again.";
  appkit::expect_main_thread("start_file_drag");
  appkit::Point mouse = appkit::mouse_location();
  std::optional<DragStart> start = drag_start_at(mouse);
  if (!start) return "Couldn\u2019t start the drag here.";
  // stat stops at the first NUL, so a path with one inside may have passed the check above on its
  // front part alone.
  if (path.find('\0') != std::string::npos) return "Bad file name.";
  std::optional<std::string> text = nsstring_from_text(path);
  if (!text || text->empty()) return "Couldn\u2019t start the drag.";
  appkit::Point in_window = appkit::convert_point_from_screen(*start->window, mouse);
  appkit::Point in_view = start->view->convert_from_window(in_window);
  // Centres the icon on the pointer: at (100, 60) in the view, the 32-point square starts at (84,
  // 44).
  double half = kDragImageSize / 2;
  appkit::DraggingItem item{
      file_url_for_path(*text),
      appkit::make_rect(in_view.x - half, in_view.y - half, kDragImageSize, kDragImageSize),
      appkit::icon_for_file(*text)};
  // The event keeps window coordinates, while the item's frame above is in the coordinates of the
  // view that starts the session.
  appkit::Event event;
  event.type = appkit::EventType::LeftMouseDown;
  event.location_in_window = in_window;
  event.timestamp = appkit::app().system_uptime();
  event.window = start->window;
  event.window_number = start->window->number();
  appkit::Object* source = register_drag_source();
  if (source == nullptr) return "Couldn\u2019t start the drag.";
  if (!appkit::begin_dragging_session(*start->view, {item}, event, source->shared_from_this()))
    return "Couldn\u2019t start the drag.";
  return std::nullopt;
}

}  // namespace quenlo
