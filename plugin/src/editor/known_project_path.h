#pragma once
// The path of the project the editor last saw open, for the automation that looks for the
// project's window. The editor writes it while it holds the engine lock (always engine first,
// then this one); readers take only this lock.
#include <optional>
#include <string>

#include "lib/plugin_shared.h"

namespace quenlo {

extern Guarded<std::optional<std::string>>& KNOWN_PROJECT_PATH;

}  // namespace quenlo
