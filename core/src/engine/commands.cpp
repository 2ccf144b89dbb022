#include "engine/commands.h"

#include <fmt/format.h>

#include "api/endpoints.h"
#include "api/session_store.h"
#include "auth/sign_in.h"
#include "base/wall_clock.h"
#include "engine/background.h"
#include "engine/engine_lock.h"
#include "engine/export_wait.h"
#include "engine/neighbours.h"
#include "engine/session_digest.h"
#include "engine/settings.h"
#include "engine/status.h"

namespace quenlo {
namespace {

// The page opens on a thread of its own: the opener waits for the system, and the engine lock
// must not be held that long.
void open_web_page(Engine& engine, std::string address) {
  try {
    start_worker_thread(engine, [&opener = engine.deps.seams.opener, address = std::move(address)] {
      (void)opener.open(address);  // a page that does not open is not reported
    });
  } catch (const ThreadStartError& e) {
    engine_log(engine, fmt::format("engine: couldn't open a web page: {}", e.what()));
  }
}

void start_sign_in(Engine& engine) {
  if (engine.sign_in_state) return;
  CancelFlag cancel = new_cancel_flag();
  JobId job = new_job_id();
  engine.sign_in_state = SignInState{cancel, std::string(OPENING_BROWSER_TEXT), job};
  engine.sign_in_error.reset();
  try {
    start_worker_thread(engine,
                        [report = sign_in_sink(engine.event_tx, job), cancel,
                         api = api_context(engine.deps)] { run_sign_in(report, cancel, api); });
  } catch (const ThreadStartError& e) {
    // Nothing would ever end this sign-in: take it back and say why.
    engine.sign_in_state.reset();
    engine.sign_in_error = fmt::format("Couldn't start the sign-in: {}", e.what());
    engine_log(engine, fmt::format("engine: {}", e.what()));
  }
}

// The session in memory goes before the stored copy, under the lock every saver checks with, so
// a refresh in flight cannot store it again. Should the stored copy survive anyway (a Keychain
// that refuses the delete), the host snapshot must not take it up again.
void sign_out(Engine& engine) {
  std::optional<Session> was = clear_and_delete_session(*engine.session, api_context(engine.deps));
  if (was) {
    std::string digest = session_digest(*was);
    if (!digest.empty()) engine.signed_out_session_digest = std::move(digest);
  }
  engine.credits.reset();
}

void wait_for_export_again(Engine& engine) {
  ExportWait& wait = engine.export_wait;
  wait.waiting = true;
  // A file Cubase finished just before the request still counts.
  wait.export_asked_at_ms = wall_ms(engine.deps.seams.clock) - 2000;
  wait.export_mb.reset();
  wait.last_export_size.reset();
  engine.prepare_error.reset();
  engine.auto_prepare_stop.reset();
  engine.export_requested = false;
}

void cancel_upload(Engine& engine) {
  if (engine.prepare) {
    engine.prepare->cancel->store(true);
    engine.prepare.reset();
  }
  if (engine.settings.auto_prepare) engine.auto_prepare_stop = "Prepare was cancelled.";
}

void cancel_sign_in(Engine& engine) {
  if (!engine.sign_in_state) return;
  engine.sign_in_state->cancel->store(true);
  engine.sign_in_state.reset();
}

void open_terms(Engine& engine) {
  open_web_page(engine, engine.deps.service.web_base + std::string(TERMS_PAGE_PATH));
}

void open_plans(Engine& engine) {
  open_web_page(engine, engine.deps.service.web_base + std::string(PLANS_PAGE_PATH));
}

void agree_terms(Engine& engine) {
  engine.settings.accepted_upload_terms = true;
  save_settings(engine);
}

struct CommandRow {
  std::string_view word;
  void (*run)(Engine&);
};

// One row per command word; the count keeps a new word from going without its effect.
constexpr CommandRow COMMANDS[] = {
    {EngineCommand::TERMS, open_terms},
    {EngineCommand::UPLOAD, start_prepare_upload},
    {EngineCommand::EXPORT, wait_for_export_again},
    {EngineCommand::SIGN_IN, start_sign_in},
    {EngineCommand::SIGN_OUT, sign_out},
    {EngineCommand::OPEN_PLANS, open_plans},
    {EngineCommand::AGREE_TERMS, agree_terms},
    {EngineCommand::CANCEL_UPLOAD, cancel_upload},
    {EngineCommand::CANCEL_SIGN_IN, cancel_sign_in},
};
static_assert(std::size(COMMANDS) == EngineCommand::COUNT);

}  // namespace

void run_command(Engine& engine, std::string_view command) {
  assert_engine_locked(engine, "run_command");
  for (const CommandRow& row : COMMANDS) {
    if (row.word == command) {
      row.run(engine);
      break;
    }
  }
  ++engine.change_count;
}

}  // namespace quenlo
