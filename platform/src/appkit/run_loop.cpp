/*
 * Runs timers, queued tasks and waiting threads against a clock that moves only when told to.
 * run_for(), run_until() and block_for() fix an end time and call run_next_due() until nothing is
 * left by then, each step jumping the clock to the next due moment. They then move the clock to
 * the end and let the gate settle. The task queue has a mutex and may be filled from other
 * threads; the timer list has none and belongs to the thread running the loop.
 */
#include "appkit/run_loop.h"

#include <algorithm>

namespace quenlo::appkit {

// Starts at a fixed point, so what a run prints is the same every time.
LoopClock::LoopClock()
    : mono_(MonoTime(std::chrono::hours(1000))),
      wall_(WallTime(std::chrono::seconds(1'765'800'000))) {}

MonoTime LoopClock::mono_now() const {
  std::lock_guard lock(mutex_);
  return mono_;
}

WallTime LoopClock::wall_now() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

void LoopClock::advance(std::chrono::nanoseconds d) {
  // Both clocks move under one lock; the cast fits the step to the wall clock's own unit.
  std::lock_guard lock(mutex_);
  mono_ += d;
  wall_ += std::chrono::duration_cast<WallTime::duration>(d);
}
namespace {

// AppKit's timers do not repeat faster than this.
constexpr std::chrono::nanoseconds kMinimumInterval{100'000};

}  // namespace

RunLoop::RunLoop() = default;

std::shared_ptr<Timer> RunLoop::add_timer(MonoTime first_fire, std::chrono::nanoseconds interval,
                                          bool repeats, std::function<void(Timer&)> callback) {
  auto timer = std::make_shared<Timer>();
  timer->callback_ = std::move(callback);
  // The floor also keeps the interval above zero, which the division in run_next_due() relies on.
  timer->interval_ = std::max(interval, kMinimumInterval);
  timer->fire_date_ = first_fire;
  timer->repeats_ = repeats;
  timers_.push_back(timer);
  return timer;
}

size_t RunLoop::timer_count() const {
  return static_cast<size_t>(
      std::count_if(timers_.begin(), timers_.end(), [](const auto& t) { return t->valid(); }));
}

void RunLoop::async(std::function<void()> task) {
  after(std::chrono::nanoseconds(0), std::move(task));
}

void RunLoop::after(std::chrono::nanoseconds delay, std::function<void()> task) {
  MonoTime due = now() + std::max(delay, std::chrono::nanoseconds(0));
  std::lock_guard lock(tasks_mutex_);
  // The sequence number is taken under the lock, so tasks due at the same moment run in the order
  // they were queued.
  tasks_.push_back(Task{due, next_seq_++, std::move(task)});
}

size_t RunLoop::pending_tasks() const {
  std::lock_guard lock(tasks_mutex_);
  return tasks_.size();
}

void RunLoop::clear() {
  // Callers may hold their own pointers to these timers, so each is invalidated as well as
  // dropped.
  for (auto& t : timers_) t->invalidate();
  timers_.clear();
  std::lock_guard lock(tasks_mutex_);
  tasks_.clear();
}

void RunLoop::advance_to(MonoTime t) {
  // The clock never goes back; an overdue item simply runs at the present time.
  if (t <= now()) return;
  clock_.advance(t - now());
  if (gate_ != nullptr) gate_->moved();
}

void RunLoop::settle() {
  if (gate_ != nullptr) (void)gate_->settle();
}

// Runs the earliest item due by `end` (when run_items) or wakes the earliest waiting thread,
// moving the clock there; false when nothing is left to do by `end`.
bool RunLoop::run_next_due(MonoTime end, bool run_items) {
  std::optional<MonoTime> wake = gate_ != nullptr ? gate_->settle() : std::nullopt;
  std::erase_if(timers_, [](const auto& t) { return !t->valid(); });
  std::shared_ptr<Timer> timer;
  std::optional<Task> task;
  if (run_items) {
    // A timer whose callback is running is passed over, so a nested run of the loop inside it
    // cannot enter it again. On equal dates the timer added first wins.
    for (const auto& t : timers_)
      if (!t->firing_ && (!timer || t->fire_date_ < timer->fire_date_)) timer = t;
    std::lock_guard lock(tasks_mutex_);
    auto it = std::min_element(tasks_.begin(), tasks_.end(), [](const Task& a, const Task& b) {
      return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    });
    // A task must be strictly earlier to beat a timer; on a tie the timer runs. The task leaves
    // the queue here, so it later runs without the lock and may queue more work.
    if (it != tasks_.end() && (!timer || it->due < timer->fire_date_)) {
      task = std::move(*it);
      tasks_.erase(it);
      timer.reset();
    }
  }
  std::optional<MonoTime> due =
      timer ? std::optional(timer->fire_date_) : (task ? std::optional(task->due) : std::nullopt);
  // A waiting thread that wakes before the item runs first; the item stays queued.
  // A plain value: GCC's optimiser otherwise takes the optional's payload for uninitialised.
  const MonoTime wake_at = wake.value_or(MonoTime{});
  if (wake && (!due || wake_at < *due)) {
    if (task) {
      std::lock_guard lock(tasks_mutex_);
      // The task goes back with its old sequence number, so its place in the order is kept
      // although it is now last in the vector.
      tasks_.push_back(std::move(*task));
    }
    if (wake_at > end) return false;
    advance_to(wake_at);
    return true;
  }
  if (!due || *due > end) {
    if (task) {
      std::lock_guard lock(tasks_mutex_);
      tasks_.push_back(std::move(*task));
    }
    return false;
  }
  advance_to(*due);
  if (task) {
    task->run();
    return true;
  }
  // Resets the flag even if the callback throws; otherwise the timer would never be picked again.
  struct Firing {
    Timer& t;
    ~Firing() { t.firing_ = false; }
  } firing{*timer};
  timer->firing_ = true;
  ++timer->fires_;
  timer->callback_(*timer);
  if (!timer->repeats_) {
    timer->invalidate();
  } else {
    MonoTime at = now();
    // Skips the dates that passed while the callback ran and keeps the original rhythm. Due at 10
    // ms with a 5 ms interval and now 22 ms: 12 / 5 + 1 = 3 intervals, so the next date is 25 ms.
    auto missed = (at - timer->fire_date_) / timer->interval_ + 1;
    timer->fire_date_ += timer->interval_ * missed;
  }
  return true;
}

void RunLoop::run_for(std::chrono::nanoseconds d) {
  // The end is fixed at the start. Work queued meanwhile runs in this call too if due by then, and
  // a negative duration is treated as zero.
  MonoTime end = now() + std::max(d, std::chrono::nanoseconds(0));
  while (run_next_due(end, true)) {
  }
  advance_to(end);
  settle();
}

bool RunLoop::run_until(const std::function<bool()>& done, std::chrono::nanoseconds limit) {
  MonoTime end = now() + std::max(limit, std::chrono::nanoseconds(0));
  while (!done()) {
    // The condition is tested before each step, so one that already holds runs nothing. When the
    // limit is reached it is tested once more, as moving the clock and settling may have made it
    // true.
    if (!run_next_due(end, true)) {
      advance_to(end);
      settle();
      return done();
    }
  }
  return true;
}

void RunLoop::block_for(std::chrono::nanoseconds d) {
  MonoTime end = now() + std::max(d, std::chrono::nanoseconds(0));
  // Passing false wakes only waiting threads, as when the main thread is blocked. Timers and tasks
  // falling due stay queued and run late, once the loop runs again.
  while (run_next_due(end, false)) {
  }
  advance_to(end);
  settle();
}

}  // namespace quenlo::appkit
