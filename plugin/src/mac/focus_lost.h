#pragma once
// Tells every window's views that their window lost the keyboard, so a view that is its window's
// first responder reports the window's real key state to the GUI toolkit. Main thread.
#include <cstddef>

namespace quenlo {

// Posts NSWindowDidResignKeyNotification for each of the application's windows, in order;
// answers how many windows it posted for.
size_t post_focus_lost_to_windows();

}  // namespace quenlo
