/*
 * Backs the clock and sleep seams with the standard steady and system clocks and the standard
 * thread sleep. Each accessor builds its object on the first call and returns that same object
 * from then on.
 */
#include "platform/clock.h"

#include <time.h>

#include <thread>

namespace quenlo {
namespace {

class RealClock final : public Clock {
 public:
  MonoTime mono_now() const override { return std::chrono::steady_clock::now(); }
  WallTime wall_now() const override { return std::chrono::system_clock::now(); }
  [[gnu::hot]] WallTime wall_now_coarse() const override {
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME_COARSE, &ts) != 0) return wall_now();
    // Both parts are summed in nanoseconds before the cast to the system clock's own tick.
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

}  // namespace quenlo
