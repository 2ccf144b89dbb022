#pragma once
// Which Cubase project is open, and its prepared-project record for the signed-in user. Both
// are read under the engine lock.
#include <optional>
#include <string>

#include "cubase/recent_project.h"
#include "engine/engine.h"
#include "engine/links.h"

namespace quenlo {

// The path the editor read from Cubase's project window while that file exists, else the
// recent project that the window title names.
std::optional<RecentProject> current_project(const Engine& engine);
std::optional<LinkedProject> current_linked_project(const Engine& engine);

// "oauth:<user id>" of the signed-in user; empty when nobody is signed in.
std::string owner_key(const Engine& engine);

}  // namespace quenlo
