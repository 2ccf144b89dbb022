#pragma once
// The Cubase project that is open, as the engine knows it: the path the editor read from the
// project window while that file exists, else the recent project the window title names.
#include <optional>

#include "cubase/recent_project.h"
#include "engine/engine.h"

namespace quenlo {

// Reads only; called with the engine lock held.
std::optional<RecentProject> current_project(const Engine& engine);

}  // namespace quenlo
