#pragma once
// Which Cubase project is open, and its prepared-project record for the signed-in user. Both
// are read under the engine lock.
#include <optional>

#include "cubase/recent_project.h"
#include "engine/engine.h"
#include "engine/links.h"

namespace quenlo {

std::optional<RecentProject> current_project(const Engine& engine);
std::optional<LinkedProject> current_linked_project(const Engine& engine);

}  // namespace quenlo
