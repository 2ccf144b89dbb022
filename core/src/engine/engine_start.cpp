/*
 * Brings the process's single engine to life. The first shared_engine call fills the slot through
 * create_engine, which builds either the demo or the normal engine, moves it into its locked cell
 * and only then starts the engine thread. The normal path loads the stored records one timed step
 * after another and repairs what an earlier run left incomplete before anything else can see the
 * engine.
 */
#include "engine/engine_start.h"

#include <algorithm>

#include "api/session_store.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/background.h"
#include "engine/demo.h"
#include "engine/engine_thread.h"
#include "engine/neighbours.h"
#include "engine/status.h"
#include "jobs/studio_links.h"

namespace quenlo {
namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

enum class LogWhen { Always, IfSlow };

// Runs one start-up step and writes its timed-step line (only from 5 ms on, when asked).
template <class Work>
void timed_step(const EngineDeps& deps, std::string_view label, LogWhen when, Work&& work) {
  MonoTime start = deps.seams.clock.mono_now();
  work();
  auto took = deps.seams.clock.mono_now() - start;
  if (when == LogWhen::Always || took >= 5ms) log_timed_step_in(engine_data_dir(deps), label, took);
}

// Also true for a run with no takes at all, so such a run gets the error text too.
bool only_pending(const Request& request) {
  return std::all_of(request.takes.begin(), request.takes.end(),
                     [](const Take& t) { return t.status.kind == TakeStatus::Pending; });
}

// Settles a take whose work ended with the last process: Adding with a WAV path goes back to
// Ready, Pending without one becomes failed with "Stopped". Other states stay as they are.
void settle_take(Take& take) {
  if (take.status.kind != TakeStatus::Pending && take.status.kind != TakeStatus::Adding) return;
  take.status = take.wav_path.empty() ? TakeStatus::failed("Stopped") : TakeStatus::Ready;
}

}  // namespace

bool repair_links(std::vector<LinkedProject>& links, std::string_view web_base) {
  bool changed = false;
  for (LinkedProject& link : links) {
    // The id is read from the stored URL before that URL is made absolute below. An id that can't
    // be read stays empty and doesn't count as a change, so it alone causes no save.
    if (link.studio_project_id.empty() && !link.studio_url.empty()) {
      link.studio_project_id = studio_project_id_from_url(link.studio_url, web_base);
      changed |= !link.studio_project_id.empty();
    }
    std::string absolute = absolute_web_url(link.studio_url, web_base);
    if (absolute != link.studio_url) {
      link.studio_url = std::move(absolute);
      changed = true;
    }
  }
  return changed;
}

void repair_unfinished_runs(Chats& chats) {
  for (Chat& chat : chats.chats) {
    for (Request& request : chat.requests) {
      if (!request.done) {
        request.done = true;
        // Must run before the takes are settled: settle_take leaves none Pending, and the run
        // would then get no error.
        if (only_pending(request)) request.error = "This run stopped when the app closed.";
      }
      for (Take& take : request.takes) settle_take(take);
    }
  }
}

Engine new_engine(const EngineDeps& deps, StartupRefresh refresh) {
  Engine engine(deps);
  std::optional<Session> stored;
  timed_step(deps, "engine: Lyvo sign-in read from the Keychain", LogWhen::Always,
             [&] { stored = load_stored_session(api_context(deps)); });
  timed_step(deps, "engine: settings read", LogWhen::IfSlow,
             [&] { engine.settings = load_settings(engine); });
  timed_step(deps, "engine: prepared projects read", LogWhen::IfSlow, [&] {
    engine.links = load_links(engine);
    // The file is written back only when a repair changed something.
    if (repair_links(engine.links, deps.service.web_base)) save_links(engine);
  });
  timed_step(deps, "engine: Create history read", LogWhen::Always, [&] {
    engine.chats = load_chats_from(engine_data_dir(deps));
    repair_unfinished_runs(engine.chats);
  });
  timed_step(deps, "engine: Cubase installs found", LogWhen::Always, [&] {
    engine.cubase_installs = find_cubase_installs(deps.installs, deps.seams.tools);
  });
  timed_step(deps, "engine: Cubase's recent projects read", LogWhen::Always,
             [&] { engine.recent_projects = read_recent_projects(engine_home_dir(deps)); });
  // Replaces the empty session holder made by the constructor, and has to come before the account
  // refresh, which works on the engine's session.
  engine.session = make_shared_session(stored);
  if (stored && refresh == StartupRefresh::IfSignedIn) {
    try {
      start_account_refresh(engine);
    } catch (const ThreadStartError& e) {
      engine_log(engine, std::string("engine: ") + e.what());  // start-up goes on signed in
    }
  }
  ++engine.change_count;
  return engine;
}

SharedEngine create_engine(const EngineDeps& deps) {
  MonoTime start = deps.seams.clock.mono_now();
  std::optional<std::string> scenario = demo_word(deps.seams.env);
  Engine engine = scenario ? build_demo_engine(deps, *scenario) : new_engine(deps);
  log_timed_step_in(engine_data_dir(deps),
                    "engine: created (settings, history, sign-in, Cubase installs)",
                    deps.seams.clock.mono_now() - start);
  auto cell = std::make_shared<EngineCell>(std::move(engine));
  // The thread gets a weak pointer, so it doesn't by itself keep the engine alive. The sleeper is
  // captured by reference and must outlive the thread.
  std::weak_ptr<EngineCell> weak = cell;
  // Without its thread the engine still serves the editor's own calls; nothing is logged.
  (void)deps.seams.spawner.spawn(ENGINE_THREAD_NAME, [weak, &sleeper = deps.seams.sleeper] {
    engine_thread_loop(weak, sleeper);
  });
  return cell;
}

SharedEngine EngineSlot::get(const std::function<SharedEngine()>& create) {
  // Held while create runs, so simultaneous first callers wait and share one engine. create must
  // therefore not ask this slot for the engine. If it throws or returns null, the slot stays empty
  // and the next call tries again.
  std::lock_guard lock(mutex_);
  if (!engine_) engine_ = create();
  return engine_;
}

EngineSlot& engine_slot() {
  // Never deleted, so static destruction at process exit doesn't tear down the slot or the engine
  // in it while other threads may still be running.
  static auto* slot = new EngineSlot();
  return *slot;
}

SharedEngine shared_engine() {
  // The process's real seams are reached here, once, and handed down from the engine.
  return engine_slot().get([] { return create_engine(engine_deps_for(system_seams())); });
}

}  // namespace quenlo
