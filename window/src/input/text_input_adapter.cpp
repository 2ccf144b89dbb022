/*
 * Text-input events become toolkit events in one of two queues: pending, which the caller passes
 * on now, and deferred_events, which waits in the state. queue_text_input caps the deletions and
 * picks the path by kind, and ime_active tells both paths whether a composition is open.
 * finish_pass has to run after a painted pass, or the held-back events never reach the toolkit.
 */
#include "input/text_input_adapter.h"

#include <algorithm>

namespace quenlo::win {
namespace {

void append_backspaces(std::vector<ToolkitEvent>& out, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) {
    out.push_back(KeyEvent{Key::Backspace, true, {}, false, std::nullopt});
    out.push_back(KeyEvent{Key::Backspace, false, {}, false, std::nullopt});
  }
}

// A commit that ends a composition; an empty commit clears the composition instead.
void append_ime_commit(std::vector<ToolkitEvent>& out, const std::string& text) {
  out.push_back(ImeEvent{text.empty() ? ImeKind::Preedit : ImeKind::Commit, text});
  out.push_back(ImeEvent{ImeKind::Disabled, {}});
}

// Only the event that opens a composition deletes characters. With replace_count 1 and text "é",
// pending gets Backspace down and up, while Enabled and Preedit "é" go to deferred_events.
void queue_marked(AdapterImeState& st, const TextInputEvent& ev,
                  std::vector<ToolkitEvent>& pending) {
  std::vector<ToolkitEvent> local;
  bool deleted = false;
  if (!st.ime_active) {
    append_backspaces(pending, ev.replace_count);
    deleted = ev.replace_count > 0;
    local.push_back(ImeEvent{ImeKind::Enabled, {}});
    st.ime_active = true;
  }
  local.push_back(ImeEvent{ImeKind::Preedit, ev.text});
  if (ev.text.empty()) {
    local.push_back(ImeEvent{ImeKind::Disabled, {}});
    st.ime_active = false;
  }
  // Once something is held back, later events queue behind it, or a Preedit could overtake its
  // Enabled.
  auto& target = deleted || !st.deferred_events.empty() ? st.deferred_events : pending;
  target.insert(target.end(), local.begin(), local.end());
}

void queue_commit(AdapterImeState& st, const TextInputEvent& ev,
                  std::vector<ToolkitEvent>& pending) {
  // Behind held-back events the commit waits too, deletions included, so it lands after them.
  auto& target = st.deferred_events.empty() ? pending : st.deferred_events;
  // ime_active follows what was queued, not what was delivered, so it can be true while Enabled
  // still waits in deferred_events.
  if (st.ime_active) {
    st.ime_active = false;
    append_ime_commit(target, ev.text);
    return;
  }
  append_backspaces(target, ev.replace_count);
  if (!ev.text.empty()) target.push_back(TextEvent{ev.text});
}

}  // namespace

void queue_text_input(AdapterImeState& state, const TextInputEvent& event,
                      std::vector<ToolkitEvent>& pending) {
  uint64_t n = std::min(event.replace_count, kMaxReplaceCount);
  TextInputEvent bounded{event.kind, n, event.text};
  if (event.kind == TextInputKind::Marked) {
    queue_marked(state, bounded, pending);
  } else {
    queue_commit(state, bounded, pending);
  }
}

bool key_press_gives_text(const AdapterImeState& state, const Modifiers& modifiers) {
  return !modifiers.ctrl && !modifiers.command && !state.ime_active;
}

bool finish_pass(AdapterImeState& state, std::vector<ToolkitEvent>& pending,
                 const std::optional<Rect>& focused_caret, ImeRectSlot& slot) {
  bool due_now = !state.deferred_events.empty();
  pending.insert(pending.end(), std::make_move_iterator(state.deferred_events.begin()),
                 std::make_move_iterator(state.deferred_events.end()));
  // Moving the elements out leaves the vector at its old size; without this the next pass would
  // queue them again.
  state.deferred_events.clear();
  ImeRect rect;
  if (focused_caret) {
    rect = {true, focused_caret->left, focused_caret->top, std::max(focused_caret->width(), 1.0f),
            focused_caret->height()};
  }
  slot.set(rect);
  return due_now;
}

}  // namespace quenlo::win
