#pragma once
// The engine's creation: once per process, on the first caller's thread, filled from the data
// folder and from Cubase's own files, then stepped by its own thread.
#include <functional>
#include <mutex>
#include <string_view>

#include "engine/engine.h"

namespace quenlo {

inline constexpr const char* ENGINE_THREAD_NAME = "lyvo-quenlo-engine";

// Start-up: the stored sign-in, settings, prepared projects (repaired), the Create history
// (unfinished runs repaired), Cubase installs and recent projects, each timed into the log.
// Never fails: a missing or damaged file gives the defaults. A stored sign-in starts an account
// refresh unless the caller is about to replace the session (the demo does).
enum class StartupRefresh { IfSignedIn, Never };
Engine new_engine(const EngineDeps& deps, StartupRefresh refresh = StartupRefresh::IfSignedIn);

// The normal or the demo engine behind its lock, with the engine thread started.
SharedEngine create_engine(const EngineDeps& deps);

// Links written with a relative studio address or without the project id: completed; returns
// whether any record changed.
bool repair_links(std::vector<LinkedProject>& links, std::string_view web_base);
// Runs that were still going when the process last ended: marked done, their open takes
// settled.
void repair_unfinished_runs(Chats& chats);

// The slot that holds the engine once it exists. Exactly one caller creates it; callers that
// arrive meanwhile wait and get the same engine.
class EngineSlot {
 public:
  SharedEngine get(const std::function<SharedEngine()>& create);

 private:
  std::mutex mutex_;
  SharedEngine engine_;
};

// The process-wide slot; never destroyed, so detached threads may outlive static destruction.
EngineSlot& engine_slot();
// The process's engine, created with the process's own seams on first use.
SharedEngine shared_engine();

}  // namespace quenlo
