#include "engine/engine_start.h"

#include <algorithm>

#include "auth/session_store.h"
#include "engine/background.h"
#include "engine/demo.h"
#include "engine/engine_thread.h"
#include "base/log.h"
#include "engine/neighbours.h"
#include "engine/status.h"
#include "base/text.h"
#include "jobs/studio_links.h"

namespace quenlo {
namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

enum class LogWhen { Always, IfSlow };

// Runs one start-up step and writes its timed-step line (only from 5 ms on, when asked).
template <class Work>
auto timed_step(const EngineDeps& deps, std::string_view label, LogWhen when, Work&& work) {
  MonoTime start = deps.clock->mono_now();
  auto result = work();
  auto took = deps.clock->mono_now() - start;
  if (when == LogWhen::Always || took >= 5ms) log_timed_step_in(engine_data_dir(deps), label, took);
  return result;
}

bool only_pending(const Request& request) {
  return std::all_of(request.takes.begin(), request.takes.end(),
                     [](const Take& t) { return t.status.kind == TakeStatus::Pending; });
}

void settle_take(Take& take) {
  if (take.status.kind != TakeStatus::Pending && take.status.kind != TakeStatus::Adding) return;
  take.status = take.wav_path.empty() ? TakeStatus::failed("Stopped") : TakeStatus::Ready;
}

}  // namespace

bool repair_links(std::vector<LinkedProject>& links, std::string_view web_base) {
  bool changed = false;
  for (LinkedProject& link : links) {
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
        if (only_pending(request)) request.error = "This run stopped when the app closed.";
      }
      for (Take& take : request.takes) settle_take(take);
    }
  }
}

Engine new_engine(const EngineDeps& deps, StartupRefresh refresh) {
  Engine engine(deps);
  fs::path dir = engine_data_dir(deps);
  std::optional<Session> stored =
      timed_step(deps, "engine: Lyvo sign-in read from the Keychain", LogWhen::Always,
                 [&] { return load_stored_session(deps.api.store); });
  engine.settings = timed_step(deps, "engine: settings read", LogWhen::IfSlow,
                               [&] { return load_settings_from(dir); });
  engine.links = timed_step(deps, "engine: prepared projects read", LogWhen::IfSlow, [&] {
    std::vector<LinkedProject> links = load_links_from(dir);
    if (repair_links(links, deps.api.config.web_base)) save_links_to(dir, links);
    return links;
  });
  engine.chats = timed_step(deps, "engine: Create history read", LogWhen::Always, [&] {
    Chats chats = load_chats_from(dir);
    repair_unfinished_runs(chats);
    return chats;
  });
  engine.cubase_installs = timed_step(deps, "engine: Cubase installs found", LogWhen::Always,
                                      [&] { return find_cubase_installs(deps.installs); });
  engine.recent_projects =
      timed_step(deps, "engine: Cubase's recent projects read", LogWhen::Always,
                 [&] { return read_recent_projects(engine_home_dir(deps)); });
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
  MonoTime start = deps.clock->mono_now();
  std::optional<std::string> scenario = demo_word(*deps.env);
  Engine engine = scenario ? build_demo_engine(deps, *scenario) : new_engine(deps);
  log_timed_step_in(engine_data_dir(deps),
                    "engine: created (settings, history, sign-in, Cubase installs)",
                    deps.clock->mono_now() - start);
  auto cell = std::make_shared<EngineCell>(std::move(engine));
  std::weak_ptr<EngineCell> weak = cell;
  // Without its thread the engine still serves the editor's own calls; nothing is logged.
  (void)deps.spawner->spawn(ENGINE_THREAD_NAME,
                            [weak, sleeper = deps.sleeper] { engine_thread_loop(weak, *sleeper); });
  return cell;
}

SharedEngine EngineSlot::get(const std::function<SharedEngine()>& create) {
  std::lock_guard lock(mutex_);
  if (!engine_) engine_ = create();
  return engine_;
}

EngineSlot& engine_slot() {
  static auto* slot = new EngineSlot();
  return *slot;
}

SharedEngine shared_engine() {
  return engine_slot().get([] { return create_engine(production_engine_deps()); });
}

}  // namespace quenlo
