#pragma once
// Time seams: every piece of the system reads time and sleeps through these, so tests can step
// time without real waits.
#include <atomic>
#include <chrono>
#include <mutex>

namespace quenlo {

using MonoTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual MonoTime mono_now() const = 0;
  virtual WallTime wall_now() const = 0;
  // Wall time at the system tick's resolution (a few ms), cheaper to read: for time stamps
  // that readers only compare at the scale of seconds, taken where every nanosecond counts.
  virtual WallTime wall_now_coarse() const { return wall_now(); }
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleep_for(std::chrono::nanoseconds d) = 0;
};

// The process's real clocks and sleep; shared, never destroyed.
Clock& system_clock();
Sleeper& system_sleeper();

// A clock that moves only when told to. Safe to read from several threads.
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

// Sleeping on a FakeSleeper advances its clock instead of waiting.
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
