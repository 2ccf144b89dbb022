#pragma once
// The engine thread: every tick it copies what it needs under the engine lock, reads the world
// outside the process without the lock (Cubase's recent projects, the stored sign-in while
// nobody is signed in, the newest export next to the project, whether the project file is
// still there) every 2 s, or every 0.5 s while an export is awaited, and then runs one engine
// step under the lock.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/engine.h"

namespace quenlo {

inline constexpr std::chrono::milliseconds ENGINE_TICK{150};
inline constexpr std::chrono::milliseconds HOST_REFRESH_INTERVAL{2'000};
inline constexpr std::chrono::milliseconds HOST_REFRESH_INTERVAL_EXPORT{500};

// What the first lock section copies out for the refresh.
struct RefreshInputs {
  bool signed_in = false;
  std::optional<std::filesystem::path> project_folder;  // none: no current project
  bool export_waiting = false;
  std::optional<std::string> project_path;  // the editor's, as it was
};

RefreshInputs refresh_inputs(const Engine& engine);

// A refresh is due on the first pass and once more than the interval has passed since the last
// one; a reading before the last refresh is not.
bool host_refresh_due(const std::optional<MonoTime>& last_refresh_at, MonoTime now,
                      bool export_waiting);

// The host snapshot, read without any lock.
HostSnapshot read_host_snapshot(const EngineDeps& deps, const RefreshInputs& inputs);

// What the thread keeps between passes.
struct EngineThreadState {
  std::optional<MonoTime> last_refresh_at;
};

// One pass after the tick's sleep: the copies, the refresh when due, and the step. A fault
// anywhere in it is logged "engine tick panicked; continuing" once the lock is released, and
// the pass ends normally.
void engine_thread_pass(EngineCell& cell, EngineThreadState& state);

// The engine thread's body: a pass every tick until the engine is gone.
void engine_thread_loop(std::weak_ptr<EngineCell> weak, Sleeper& sleeper);

}  // namespace quenlo
