#include "engine/background.h"

#include "base/log.h"
#include "engine/demo.h"
#include "engine/engine_lock.h"
#include "engine/status.h"
#include "jobs/account_refresh.h"
#include "jobs/job_guard.h"

namespace quenlo {

namespace {

// The demo's session and project are no account or project of the service, so a Create there
// ends at once, without a call, through the same event a run would send.
void finish_demo_create(Engine& engine, const std::string& request_id) {
  send_worker_event(engine.event_tx,
                    CreateFinished{request_id, UserError{DEMO_CREATE_REFUSAL, std::nullopt}});
}

}  // namespace

void start_worker_thread(Engine& engine, std::function<void()> body) {
  assert_engine_locked(engine, "start_worker_thread");
  // Each job guards itself so it still sends its one result; this is the net below that guard.
  auto guarded = [body = std::move(body), dir = engine_data_dir(engine.deps)] {
    try {
      body();
    } catch (...) {
      log_line_in(dir, "engine: a worker stopped by a fault: " +
                           fault_description(std::current_exception()));
    }
  };
  auto started = engine.deps.seams.spawner.spawn("", std::move(guarded));
  if (!started) throw ThreadStartError("couldn't start a worker thread: " + started.error());
}

void save_chats(Engine& engine) {
  assert_engine_locked(engine, "save_chats");
  ChatsSaveJob job;
  job.chats = engine.chats.chats;  // a deep copy: shares nothing with the engine
  job.version = CHATS_FILE_VERSION;
  job.seq = next_chats_save_seq();
  start_worker_thread(engine, [dir = engine_data_dir(engine.deps), job = std::move(job)]() mutable {
    write_chats_file_to(dir, std::move(job));
  });
}

void start_account_refresh(Engine& engine) {
  std::optional<Session> session = session_snapshot(engine);
  if (session && is_demo_session(*session)) return;  // the demo's token never goes to Lyvo
  start_worker_thread(
      engine, [tx = engine.event_tx, session = engine.session, api = api_context(engine.deps)] {
        refresh_account(tx, session, api);
      });
}

void start_create_run(Engine& engine, CreateRunParams params, CancelFlag cancel) {
  if (engine.demo) return finish_demo_create(engine, params.request_id);
  std::string request_id = params.request_id;
  CreateJob job{.params = std::move(params),
                .event_tx = engine.event_tx,
                .session = engine.session,
                .session_generation = session_generation(*engine.session),
                .cancel = std::move(cancel),
                .api = api_context(engine.deps)};
  try {
    start_worker_thread(engine,
                        [job = std::move(job)]() mutable { create_run_thread(std::move(job)); });
  } catch (const ThreadStartError&) {
    engine.running_runs.erase(request_id);
    throw;
  }
}

}  // namespace quenlo
