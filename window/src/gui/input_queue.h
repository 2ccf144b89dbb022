#pragma once
// The ordered input-event queue between the window shell and the toolkit. The toolkit keeps only
// the latest state of each button and key per pass, so a press and a release that both arrive
// between two passes would cancel out. The queue hands the toolkit events one pass at a time and
// ends a pass before any event that would hide one already in it: a second button change, a
// pointer move after a button change (the button must be seen where it happened), or a second
// change of the same key. Nothing is dropped; the rest waits for the next pass.
// Each event keeps the time it arrived, since the pass that delivers it may come much later.
#include <cstddef>
#include <deque>
#include <vector>

#include "gui/gui_types.h"
#include "platform/clock.h"

namespace quenlo::gui {

struct ArrivedEvent {
  InputEvent event;
  MonoTime at;
};

class InputQueue {
 public:
  void push(InputEvent event, MonoTime at) { events_.push_back({std::move(event), at}); }
  bool empty() const { return events_.empty(); }
  size_t size() const { return events_.size(); }
  std::vector<ArrivedEvent> take_pass();
  void clear() { events_.clear(); }

 private:
  std::deque<ArrivedEvent> events_;
};

}  // namespace quenlo::gui
