#pragma once
// Working folders under "work" in the data folder.
#include <filesystem>
#include <string_view>

#include "platform/env.h"

namespace quenlo {

// The folder `name` inside "work" of the data folder, created with its parents; a failure to
// create it is ignored and the path is returned all the same.
std::filesystem::path work_dir(std::string_view name, const Env& env);

}  // namespace quenlo
