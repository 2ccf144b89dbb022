/*
 * Sets, logs and expires the engine's status line, raising change_count whenever the line is set
 * or cleared.
 */
#include "engine/status.h"

#include "base/log.h"

namespace quenlo {

void engine_log(const Engine& engine, std::string_view message) {
  log_line_in(engine_data_dir(engine.deps), message);
}

void set_status(Engine& engine, std::string_view text) {
  set_status_message(engine, std::string(text));
}

void set_status_message(Engine& engine, std::string text) {
  // Logged first, because the next statement moves the text away.
  engine_log(engine, text);
  engine.status = StatusLine{std::move(text), engine.deps.seams.clock.mono_now()};
  ++engine.change_count;
}

void expire_status(Engine& engine) {
  if (!engine.status) return;
  // The strict limit keeps a status aged exactly STATUS_LIFETIME.
  if (engine.deps.seams.clock.mono_now() - engine.status->set_at <= STATUS_LIFETIME) return;
  engine.status.reset();
  ++engine.change_count;
}

}  // namespace quenlo
