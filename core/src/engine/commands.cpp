#include "engine/commands.h"

#include <fmt/format.h>

#include "auth/session_store.h"
#include "auth/sign_in.h"
#include "engine/background.h"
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
    start_worker_thread(engine, [opener = engine.deps.opener, address = std::move(address)] {
      (void)opener->open(address);  // a page that does not open is not reported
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
  SignInDeps deps{engine.deps.api, engine.deps.opener, engine.deps.spawner};
  try {
    start_worker_thread(engine, [tx = engine.event_tx, job, cancel, deps] {
      run_sign_in(SignInJob{tx, job, cancel}, deps);
    });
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
  std::optional<Session> was = clear_and_delete_session(*engine.session, engine.deps.api.store);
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
  wait.export_asked_at_ms = wall_ms(*engine.deps.clock) - 2000;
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

}  // namespace

void run_command(Engine& engine, std::string_view command) {
  const std::string& web_base = engine.deps.api.config.web_base;
  if (command == "terms") {
    open_web_page(engine, web_base + std::string(TERMS_PAGE_PATH));
  } else if (command == "upload") {
    start_prepare_upload(engine);
  } else if (command == "export") {
    wait_for_export_again(engine);
  } else if (command == "sign_in") {
    start_sign_in(engine);
  } else if (command == "sign_out") {
    sign_out(engine);
  } else if (command == "open_plans") {
    open_web_page(engine, web_base + std::string(PLANS_PAGE_PATH));
  } else if (command == "agree_terms") {
    engine.settings.accepted_upload_terms = true;
    save_settings_to(engine_data_dir(engine.deps), engine.settings);
  } else if (command == "cancel_upload") {
    cancel_upload(engine);
  } else if (command == "cancel_sign_in") {
    cancel_sign_in(engine);
  }
  ++engine.change_count;
}

}  // namespace quenlo
