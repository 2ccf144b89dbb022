#include "mac/focus_lost.h"

#include <memory>
#include <vector>

#include "appkit/application.h"

namespace quenlo {

size_t post_focus_lost_to_windows() {
  appkit::Application& app = appkit::app();
  // A copy: an observer may open or close windows while it hears the notification.
  std::vector<std::shared_ptr<appkit::Window>> windows = app.windows();
  for (const auto& window : windows)
    app.notifications().post(appkit::kWindowDidResignKeyNotification, window.get());
  return windows.size();
}

}  // namespace quenlo
