#include "appkit/run_loop.h"

#include <algorithm>

namespace quenlo::appkit {
namespace {

// AppKit's timers do not repeat faster than this.
constexpr std::chrono::nanoseconds kMinimumInterval{100'000};

}  // namespace

RunLoop::RunLoop() = default;

std::shared_ptr<Timer> RunLoop::add_timer(MonoTime first_fire, std::chrono::nanoseconds interval,
                                          bool repeats, std::function<void(Timer&)> callback) {
  auto timer = std::make_shared<Timer>();
  timer->callback_ = std::move(callback);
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
  tasks_.push_back(
      Task{now() + std::max(delay, std::chrono::nanoseconds(0)), next_seq_++, std::move(task)});
}

size_t RunLoop::pending_tasks() const {
  return tasks_.size();
}

void RunLoop::clear() {
  for (auto& t : timers_) t->invalidate();
  timers_.clear();
  tasks_.clear();
}

bool RunLoop::run_next_due(MonoTime end) {
  std::erase_if(timers_, [](const auto& t) { return !t->valid(); });
  std::shared_ptr<Timer> timer;
  for (const auto& t : timers_)
    if (!t->firing_ && (!timer || t->fire_date_ < timer->fire_date_)) timer = t;
  auto task = std::min_element(tasks_.begin(), tasks_.end(), [](const Task& a, const Task& b) {
    return a.due != b.due ? a.due < b.due : a.seq < b.seq;
  });
  bool take_timer = timer && (task == tasks_.end() || timer->fire_date_ <= task->due);
  MonoTime due = take_timer ? timer->fire_date_ : (task != tasks_.end() ? task->due : end);
  if ((!take_timer && task == tasks_.end()) || due > end) return false;
  if (due > now()) clock_.advance(due - now());
  if (!take_timer) {
    std::function<void()> run = std::move(task->run);
    tasks_.erase(task);
    run();
    return true;
  }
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
    auto missed = (at - timer->fire_date_) / timer->interval_ + 1;
    timer->fire_date_ += timer->interval_ * missed;
  }
  return true;
}

void RunLoop::run_for(std::chrono::nanoseconds d) {
  MonoTime end = now() + std::max(d, std::chrono::nanoseconds(0));
  while (run_next_due(end)) {
  }
  if (now() < end) clock_.advance(end - now());
}

}  // namespace quenlo::appkit
