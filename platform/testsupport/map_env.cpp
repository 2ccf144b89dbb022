/*
 * Looks variables up by exact name; an empty value still counts as set.
 */
#include "map_env.h"

namespace quenlo {

std::optional<std::string> MapEnv::get(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

}  // namespace quenlo
