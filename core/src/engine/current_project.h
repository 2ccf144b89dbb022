#pragma once
// Which Cubase project is open, and its prepared-project record for the user signed in. Both
// read the engine only; the caller holds the engine lock.
#include <optional>
#include <string>

#include "engine/engine.h"
#include "engine/project_paths.h"

namespace quenlo {

// The engine fields that tell which project is open, borrowed from the engine.
ProjectClues project_clues(const Engine& engine);

std::optional<RecentProject> current_project(const Engine& engine);

// "oauth:<user id>" of the signed-in user; empty when nobody is signed in.
std::string owner_key(const Engine& engine);

// A copy of the link of the open project (its path as text) and the signed-in owner.
std::optional<LinkedProject> current_linked_project(const Engine& engine);
// The same for a project already worked out with `current_project`.
std::optional<LinkedProject> linked_project_of(const Engine& engine,
                                               const std::optional<RecentProject>& project);
// The link itself, in the engine's list (valid while the lock is held and the list unchanged), or
// null: for callers at every frame, since a link's known audio may hold many entries.
const LinkedProject* find_linked_project(const Engine& engine,
                                         const std::optional<RecentProject>& project);

}  // namespace quenlo
