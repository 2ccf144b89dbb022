#pragma once
// The GUI adapter's handling of text-input events: compositions and commits become toolkit
// events, and a composition that must first delete characters reaches the toolkit one pass
// after those deletions, so the field never shows a letter twice.
#include <optional>
#include <vector>

#include "input/text_input_client.h"
#include "input/toolkit_event.h"
#include "text/text_layout.h"

namespace quenlo::win {

struct AdapterImeState {
  bool ime_active = false;                    // the toolkit was told an input method is active
  std::vector<ToolkitEvent> deferred_events;  // held back until the end of the next pass
};

// Queues the toolkit events for one text-input event into the pending input (or behind the
// held-back ones). The caller then makes the next pass due now.
void queue_text_input(AdapterImeState& state, const TextInputEvent& event,
                      std::vector<ToolkitEvent>& pending);

// Whether a key press whose logical key is a character inserts it as text.
bool key_press_gives_text(const AdapterImeState& state, const Modifiers& modifiers);

// After painting: moves held-back events to the pending input (true: the next pass is due now)
// and publishes the caret rectangle of the focused field, or clears it.
bool finish_pass(AdapterImeState& state, std::vector<ToolkitEvent>& pending,
                 const std::optional<Rect>& focused_caret, ImeRectSlot& slot);

}  // namespace quenlo::win
