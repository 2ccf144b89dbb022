#pragma once
// The main thread's run loop with its timers, and the main dispatch queue, on one virtual clock:
// nothing waits in real time; run_for moves the clock from one due item to the next. Tasks may be
// queued from any thread (dispatch_async); everything else belongs to the main thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/clock.h"

namespace quenlo::appkit {

class RunLoop;

// The loop's virtual clock: it stands still except when the loop (or a test driving it) moves
// it. Safe to read from any thread.
class LoopClock final : public Clock {
 public:
  LoopClock();
  MonoTime mono_now() const override;
  WallTime wall_now() const override;
  void advance(std::chrono::nanoseconds d);

 private:
  mutable std::mutex mutex_;
  MonoTime mono_;
  WallTime wall_;
};

// NSTimer. A repeating timer whose fire date has passed fires once and then keeps to its
// schedule, skipping the fires it missed, as AppKit's timers do.
class Timer {
 public:
  bool valid() const { return valid_; }
  void invalidate() { valid_ = false; }
  std::chrono::nanoseconds interval() const { return interval_; }
  bool repeats() const { return repeats_; }
  MonoTime fire_date() const { return fire_date_; }
  uint64_t fires() const { return fires_; }

 private:
  friend class RunLoop;
  std::function<void(Timer&)> callback_;
  std::chrono::nanoseconds interval_{};
  MonoTime fire_date_{};
  bool repeats_ = false;
  bool valid_ = true;
  bool firing_ = false;
  uint64_t fires_ = 0;
};

// Lets other threads live on the run loop's clock: before the loop moves its clock it settles
// the gate, which returns once no other thread is running and names the earliest time a waiting
// thread wants to wake at; after each move the loop tells the gate.
class TimeGate {
 public:
  virtual ~TimeGate() = default;
  virtual std::optional<MonoTime> settle() = 0;
  virtual void moved() = 0;
};

class RunLoop {
 public:
  RunLoop();

  // The run loop's clock; it moves only inside run_for.
  LoopClock& clock() { return clock_; }
  MonoTime now() const { return clock_.mono_now(); }

  // A timer added to the loop in the default mode. A first fire date in the past fires at the
  // next run.
  std::shared_ptr<Timer> add_timer(MonoTime first_fire, std::chrono::nanoseconds interval,
                                   bool repeats, std::function<void(Timer&)> callback);
  // Valid timers on the loop.
  size_t timer_count() const;

  // The main dispatch queue: dispatch_async and dispatch_after, from any thread.
  void async(std::function<void()> task);
  void after(std::chrono::nanoseconds delay, std::function<void()> task);
  size_t pending_tasks() const;

  // Fires every timer and task due by now + d in time order (timers before tasks at the same
  // instant, each kind in the order it was scheduled), moving the clock to each; ends at now + d.
  // May be called from inside a timer or task: a timer that is firing does not fire again inside.
  void run_for(std::chrono::nanoseconds d);
  // Runs what is due now without moving the clock.
  void run_due() { run_for(std::chrono::nanoseconds(0)); }
  // As run_for, but stops as soon as `done` holds (tested before each item); answers it.
  bool run_until(const std::function<bool()>& done, std::chrono::nanoseconds limit);
  // The main thread is busy elsewhere for d: the clock moves, nothing on the loop runs.
  void block_for(std::chrono::nanoseconds d);

  // At most one gate; nullptr removes it. Set on the main thread while no other thread uses it.
  void set_time_gate(TimeGate* gate) { gate_ = gate; }

  // Drops every timer and task (tests start from an empty loop).
  void clear();

 private:
  struct Task {
    MonoTime due;
    uint64_t seq;
    std::function<void()> run;
  };
  bool run_next_due(MonoTime end, bool run_items);
  void advance_to(MonoTime t);
  void settle();
  LoopClock clock_;
  std::vector<std::shared_ptr<Timer>> timers_;
  mutable std::mutex tasks_mutex_;
  std::vector<Task> tasks_;
  uint64_t next_seq_ = 0;
  TimeGate* gate_ = nullptr;
};

}  // namespace quenlo::appkit
