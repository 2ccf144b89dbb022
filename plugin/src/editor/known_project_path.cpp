#include "editor/known_project_path.h"

namespace quenlo {

// Never destroyed: a detached thread may still read it while the process exits.
Guarded<std::optional<std::string>>& KNOWN_PROJECT_PATH =
    *new Guarded<std::optional<std::string>>();

}  // namespace quenlo
