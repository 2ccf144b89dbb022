#pragma once
// What the editor does with a read of Cubase's windows, each under the engine lock (the caller
// holds it): store what it found, publish the current project's path, and give the automatic
// Prepare a fresh start after the plug-in window opened.
#include <optional>
#include <string>

#include "editor/project_window_read.h"
#include "engine/engine.h"
#include "lib/plugin_shared.h"

namespace quenlo {

// Stores the read unless the demo runs. Path and title are replaced together when either
// changed (paths compare component by component, titles as texts), which also clears the last
// Prepare error. True when it changed anything.
bool store_project_window(Engine& engine, const ProjectWindowRead& read);

// Copies the current project's path (none without one) into the slot; its lock is taken inside
// the engine lock.
void publish_known_project_path(const Engine& engine, Guarded<std::optional<std::string>>& slot);

// After the window opened: forgets which projects were prepared automatically and the last
// automatic stop and error, unless the demo runs, automatic Prepare is off, or a Prepare or an
// export is under way. True when it did.
bool window_open_reset(Engine& engine);

}  // namespace quenlo
