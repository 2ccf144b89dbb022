#pragma once
// The keyboard hand-over's process-wide state, which frames of every test's windows write: put
// back between tests so that one test's field left in editing doesn't decide the next one's jobs.
#include <mutex>

#include "editor/keyboard_upkeep.h"
#include "mac/keyboard_handover.h"
#include "mac/text_input_view.h"

namespace quenlo::test {

inline void reset_keyboard_state() {
  mac::TEXT_FIELD_ACTIVE.store(false);
  TAKE_BACK_QUEUED.store(false);
  HAND_BACK_QUEUED.store(false);
  std::lock_guard lock(edited_text_fields().mutex);
  edited_text_fields().list.clear();
}

}  // namespace quenlo::test
