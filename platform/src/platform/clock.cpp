#include "platform/clock.h"

#include <time.h>

#include <thread>

namespace quenlo {
namespace {

class RealClock final : public Clock {
 public:
  MonoTime mono_now() const override { return std::chrono::steady_clock::now(); }
  WallTime wall_now() const override { return std::chrono::system_clock::now(); }
  WallTime wall_now_coarse() const override {
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME_COARSE, &ts) != 0) return wall_now();
    return WallTime(std::chrono::duration_cast<WallTime::duration>(
        std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
  }
};

class RealSleeper final : public Sleeper {
 public:
  void sleep_for(std::chrono::nanoseconds d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

Clock& system_clock() {
  static auto* clock = new RealClock();
  return *clock;
}

Sleeper& system_sleeper() {
  static auto* sleeper = new RealSleeper();
  return *sleeper;
}

// Starts at an arbitrary but fixed point so tests see stable numbers.
FakeClock::FakeClock()
    : mono_(MonoTime(std::chrono::hours(1000))),
      wall_(WallTime(std::chrono::seconds(1'765'800'000))) {}

MonoTime FakeClock::mono_now() const {
  std::lock_guard lock(mutex_);
  return mono_;
}

WallTime FakeClock::wall_now() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

void FakeClock::advance(std::chrono::nanoseconds d) {
  std::lock_guard lock(mutex_);
  mono_ += d;
  wall_ += std::chrono::duration_cast<WallTime::duration>(d);
}

void FakeClock::set_wall(WallTime t) {
  std::lock_guard lock(mutex_);
  wall_ = t;
}

void FakeSleeper::sleep_for(std::chrono::nanoseconds d) {
  total_ += d.count();
  clock_.advance(d);
}

}  // namespace quenlo
