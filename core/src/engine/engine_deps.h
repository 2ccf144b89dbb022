#pragma once
// The seams the engine works through: where its files are, the clocks, sleeps, threads, child
// processes and the service. Production defaults; tests hand in fakes and temporary folders.
#include <filesystem>
#include <optional>
#include <string>

#include "api/api_context.h"
#include "cubase/cubase_installs.h"
#include "jobs/prepare_export.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/opener.h"
#include "platform/threads.h"

namespace quenlo {

struct EngineDeps {
  const Env* env = &process_env();  // the data folder, the home folder and the demo switch
  const Clock* clock = &system_clock();
  Sleeper* sleeper = &system_sleeper();
  ThreadSpawner* spawner = &system_spawner();
  Opener* opener = &system_opener();  // web pages in the user's browser
  ApiContext api;                     // the service, its session store and the account refresh
  InstallPlaces installs;             // where Cubase installs are looked for
  // The Prepare run's DAWproject reader and package writer.
  ExportReader read_export = dawproject_export_reader(process_env());
};

// Seams that all read the one environment given: the data folder, the service addresses and
// the session store's switch between Keychain and file. `env` must outlive the result.
EngineDeps engine_deps_for(const Env& env);

// The process's own seams; built once, never destroyed.
const EngineDeps& production_engine_deps();

std::filesystem::path engine_data_dir(const EngineDeps& deps);
std::optional<std::string> engine_home_dir(const EngineDeps& deps);

}  // namespace quenlo
