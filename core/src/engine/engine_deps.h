#pragma once
// What the engine works through, fixed at its creation: the seams (clocks, sleep, environment,
// threads, tools, opener), where the service is, how the sign-in is kept and where Cubase
// installs are looked for. The service client and every job get the same seams from here.
#include <filesystem>
#include <optional>
#include <string>

#include "api/api_context.h"
#include "base/seams.h"
#include "cubase/cubase_installs.h"
#include "jobs/prepare_export.h"

namespace quenlo {

struct EngineDeps {
  Seams seams;  // the environment names the data folder, the home folder and the demo switch
  ServiceConfig service;
  SessionStore store;
  InstallPlaces installs;
  ExportReader read_export;  // the Prepare run's DAWproject reader and package writer
};

// The service the seams' environment names, the default session store and install places.
EngineDeps engine_deps_for(const Seams& seams);

// What a job that reaches the service is handed: the engine's seams, service and store.
ApiContext api_context(const EngineDeps& deps);

std::filesystem::path engine_data_dir(const EngineDeps& deps);
std::optional<std::string> engine_home_dir(const EngineDeps& deps);

}  // namespace quenlo
