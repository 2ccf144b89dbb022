#pragma once
// Time for tests: a clock that moves only when told to, and a sleeper that moves it instead of
// waiting.
#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/clock.h"

namespace quenlo {

// Safe to read from several threads.
class FakeClock final : public Clock {
 public:
  FakeClock();
  MonoTime mono_now() const override;
  WallTime wall_now() const override;
  void advance(std::chrono::nanoseconds d);
  void set_wall(WallTime t);

 private:
  mutable std::mutex mutex_;
  MonoTime mono_;
  WallTime wall_;
};

class FakeSleeper final : public Sleeper {
 public:
  explicit FakeSleeper(FakeClock& clock) : clock_(clock) {}
  void sleep_for(std::chrono::nanoseconds d) override;
  std::chrono::nanoseconds total_slept() const { return std::chrono::nanoseconds(total_.load()); }

 private:
  FakeClock& clock_;
  std::atomic<long long> total_{0};
};

}  // namespace quenlo
