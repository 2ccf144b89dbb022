#include "engine/engine_deps.h"

#include "base/log.h"

namespace quenlo {

EngineDeps engine_deps_for(const Env& env) {
  EngineDeps deps;
  deps.env = &env;
  deps.api.config = service_config_from_env(env);
  deps.api.store.env = &env;
  deps.read_export = dawproject_export_reader(env);
  return deps;
}

const EngineDeps& production_engine_deps() {
  static const auto* deps = new EngineDeps(engine_deps_for(process_env()));
  return *deps;
}

std::filesystem::path engine_data_dir(const EngineDeps& deps) {
  return data_dir(*deps.env);
}

std::optional<std::string> engine_home_dir(const EngineDeps& deps) {
  return home_dir(*deps.env);
}

}  // namespace quenlo
