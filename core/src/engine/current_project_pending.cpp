#include "engine/current_project.h"

namespace quenlo {

// Placeholders until the engine thread's host snapshot tells which project is open: no project
// is known, so every Create is refused with "Prepare your project first, so Lyvo can hear it.".
std::optional<RecentProject> current_project(const Engine&) {
  return std::nullopt;
}
std::optional<LinkedProject> current_linked_project(const Engine&) {
  return std::nullopt;
}

}  // namespace quenlo
