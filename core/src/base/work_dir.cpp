/*
 * Builds a path under the data folder and creates it.
 */
#include "base/work_dir.h"

#include <system_error>

#include "base/log.h"

namespace quenlo {

std::filesystem::path work_dir(std::string_view name, const Env& env) {
  std::filesystem::path dir = data_dir(env) / "work" / name;
  std::error_code ec;
  // With ec, a file system failure does not throw, so the folder may be absent.
  std::filesystem::create_directories(dir, ec);
  return dir;
}

}  // namespace quenlo
