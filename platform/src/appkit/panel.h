#pragma once
// NSSavePanel and NSOpenPanel. Running a panel shows it as a modal window and hands it to the
// person at the screen (Application::panel_user), who chooses a file or cancels; without one the
// panel is cancelled, as if nobody were there. The methods that run a panel and report the
// choice are real methods of the two classes, so they can be replaced like AppKit's.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appkit/window.h"

namespace quenlo::appkit {

// NSModalResponse values.
inline constexpr int64_t kModalResponseCancel = 0;
inline constexpr int64_t kModalResponseOK = 1;

class FilePanel : public Window {
 public:
  using Window::Window;
  bool is_open_panel() const;

  // Set up by whoever runs the panel.
  std::string name_field;                       // nameFieldStringValue
  std::optional<std::string> directory;         // directoryURL, as a path
  std::vector<std::string> allowed_file_types;  // allowedFileTypes; empty: nil (any file)
  // What the person chose the last time the panel ran (empty after a cancel).
  std::vector<std::string> chosen;
  uint64_t times_shown = 0;
};

// What the person does with a panel: OK with the files chosen, or cancel.
struct PanelChoice {
  bool ok = false;
  std::vector<std::string> paths;
};
using PanelUser = std::function<PanelChoice(FilePanel& panel)>;

// [NSSavePanel savePanel] and [NSOpenPanel openPanel]: a new panel, not shown.
std::shared_ptr<FilePanel> make_save_panel();
std::shared_ptr<FilePanel> make_open_panel();

// The classes' own methods. Private to the stand-in.
void add_save_panel_methods(Class& ns_save_panel);
void add_open_panel_methods(Class& ns_open_panel);

}  // namespace quenlo::appkit
