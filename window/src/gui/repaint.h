#pragma once
// When the next pass is due: the editor asks for one at once or after a delay; the earliest ask
// wins. A pass clears the schedule when it starts, so each pass asks again for what it needs.
#include <chrono>
#include <optional>

#include "platform/clock.h"

namespace quenlo::gui {

class RepaintScheduler {
 public:
  void request_now(MonoTime now) { request_at(now); }
  void request_after(MonoTime now, std::chrono::nanoseconds delay) { request_at(now + delay); }
  bool due(MonoTime now) const { return due_at_.has_value() && now >= *due_at_; }
  std::optional<MonoTime> due_at() const { return due_at_; }
  void clear() { due_at_.reset(); }

 private:
  void request_at(MonoTime t) {
    if (!due_at_ || t < *due_at_) due_at_ = t;
  }
  std::optional<MonoTime> due_at_;
};

}  // namespace quenlo::gui
