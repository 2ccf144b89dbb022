/*
 * Builds the engine's dependencies from one set of seams. The service settings are taken from the
 * environment once, here, while the data and home folders are looked up through it again on each
 * call.
 */
#include "engine/engine_deps.h"

#include "base/log.h"

namespace quenlo {

EngineDeps engine_deps_for(const Seams& seams) {
  return EngineDeps{.seams = seams,
                    .service = service_config_from_env(seams.env),
                    .store = SessionStore{},
                    .installs = InstallPlaces{},
                    .read_export = dawproject_export_reader(seams.env)};
}

ApiContext api_context(const EngineDeps& deps) {
  return ApiContext{deps.seams, deps.service, deps.store};
}

std::filesystem::path engine_data_dir(const EngineDeps& deps) {
  return data_dir(deps.seams.env);
}

std::optional<std::string> engine_home_dir(const EngineDeps& deps) {
  return home_dir(deps.seams.env);
}

}  // namespace quenlo
