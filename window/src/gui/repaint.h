#pragma once
// When the next pass is due: the editor asks for one at once or after a delay; the earliest ask
// wins. A pass clears the schedule when it starts, so each pass asks again for what it needs.
// An ask says why: to show a change, or only to move an animation (a spinner, a busy bar, the
// frames kept coming while work runs) that nothing on the screen waits for.
#include <algorithm>
#include <chrono>
#include <optional>

#include "platform/clock.h"

namespace quenlo::gui {

enum class RepaintReason { Change, Animation };

class RepaintScheduler {
 public:
  void request_now(MonoTime now, RepaintReason why = RepaintReason::Change) {
    request_at(now, why);
  }
  void request_after(MonoTime now, std::chrono::nanoseconds delay,
                     RepaintReason why = RepaintReason::Change) {
    request_at(now + delay, why);
  }
  bool due(MonoTime now) const {
    std::optional<MonoTime> t = due_at();
    return t.has_value() && now >= *t;
  }
  std::optional<MonoTime> due_at() const {
    if (!animation_due_at_) return change_due_at_;
    if (!change_due_at_) return animation_due_at_;
    return std::min(*change_due_at_, *animation_due_at_);
  }
  // The earliest pass asked for to show a change, animations aside.
  std::optional<MonoTime> change_due_at() const { return change_due_at_; }
  void clear() {
    change_due_at_.reset();
    animation_due_at_.reset();
  }

 private:
  void request_at(MonoTime t, RepaintReason why) {
    std::optional<MonoTime>& slot =
        why == RepaintReason::Change ? change_due_at_ : animation_due_at_;
    if (!slot || t < *slot) slot = t;
  }
  std::optional<MonoTime> change_due_at_;
  std::optional<MonoTime> animation_due_at_;
};

}  // namespace quenlo::gui
