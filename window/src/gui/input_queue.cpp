/*
 * Takes events from the front of the deque until one would hide a change already taken; that one
 * stays and opens the next pass.
 */
#include "gui/input_queue.h"

#include <array>

namespace quenlo::gui {

std::vector<ArrivedEvent> InputQueue::take_pass() {
  std::vector<ArrivedEvent> pass;
  bool button_changed = false;
  std::array<bool, static_cast<size_t>(Key::Count)> key_changed{};
  while (!events_.empty()) {
    const InputEvent& e = events_.front().event;
    if (std::holds_alternative<PointerButtonEvent>(e)) {
      if (button_changed) break;
      button_changed = true;
    } else if (std::holds_alternative<PointerMoved>(e) || std::holds_alternative<PointerGone>(e)) {
      if (button_changed) break;
    } else if (const auto* key = std::get_if<KeyEvent>(&e)) {
      auto index = static_cast<size_t>(key->key);
      // Unknown stands for no particular key, so two of them in a row don't end a pass.
      if (key->key != Key::Unknown && index < key_changed.size()) {
        if (key_changed[index]) break;
        key_changed[index] = true;
      }
    }
    // `e` refers into this element, so nothing may read it from here on.
    pass.push_back(std::move(events_.front()));
    events_.pop_front();
  }
  return pass;
}

}  // namespace quenlo::gui
