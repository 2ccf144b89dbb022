#include "engine/background.h"

#include "engine/status.h"
#include "jobs/account_refresh.h"

namespace quenlo {

void start_worker_thread(Engine& engine, std::function<void()> body) {
  auto started = engine.deps.spawner->spawn("", std::move(body));
  if (!started) throw ThreadStartError("couldn't start a worker thread: " + started.error());
}

void save_chats(Engine& engine) {
  ChatsSaveJob job;
  job.chats = engine.chats.chats;  // a deep copy: shares nothing with the engine
  job.version = CHATS_FILE_VERSION;
  job.seq = next_chats_save_seq();
  start_worker_thread(engine, [dir = engine_data_dir(engine.deps), job = std::move(job)]() mutable {
    write_chats_file_to(dir, std::move(job));
  });
}

void start_account_refresh(Engine& engine) {
  start_worker_thread(engine, [tx = engine.event_tx, session = engine.session,
                               api = engine.deps.api] { refresh_account(tx, session, api); });
}

void start_create_run(Engine& engine, CreateRunParams params, CancelFlag cancel) {
  std::string request_id = params.request_id;
  CreateJob job{std::move(params), engine.event_tx,        engine.session,
                std::move(cancel), engine.deps.api, engine_data_dir(engine.deps)};
  try {
    start_worker_thread(engine,
                        [job = std::move(job)]() mutable { create_run_thread(std::move(job)); });
  } catch (const ThreadStartError&) {
    engine.running_runs.erase(request_id);
    throw;
  }
}

}  // namespace quenlo
