#pragma once
// One entry of Cubase's list of recent projects.
#include <string>

namespace quenlo {

struct RecentProject {
  std::string name;  // the file name as Cubase shows it, usually with ".cpr"
  std::string path;  // the full path of the project file

  bool operator==(const RecentProject&) const = default;
};

}  // namespace quenlo
