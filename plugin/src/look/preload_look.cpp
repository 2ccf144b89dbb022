/*
 * Fills the per-process font and picture stores by asking for each once and dropping the result,
 * so a later window finds them ready.
 */
#include "look/preload_look.h"

#include <chrono>

#include "base/log.h"
#include "look/font_set.h"
#include "look/pictures.h"
#include "platform/clock.h"
#include "platform/env.h"

namespace quenlo {

void preload_look(const Env& env, const Clock& clock) {
  MonoTime start = clock.mono_now();
  (void)font_set_cell().force();
  log_timed_step(env, "window: fonts read", clock.mono_now() - start);
  start = clock.mono_now();
  (void)service_logo();
  (void)maker_picture();
  auto took = clock.mono_now() - start;
  // Pictures decoded earlier normally stay under 5 ms and write no line.
  if (took >= std::chrono::milliseconds(5)) log_timed_step(env, "window: logos decoded", took);
}

}  // namespace quenlo
