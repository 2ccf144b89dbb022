/*
 * Simulated time for tests: a sleep returns at once and moves the monotonic and wall readings
 * forward together, under the mutex of the clock.
 */
#include "fake_clock.h"

namespace quenlo {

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

// Moves only the wall reading, as when a user resets the system clock; monotonic time keeps its
// value.
void FakeClock::set_wall(WallTime t) {
  std::lock_guard lock(mutex_);
  wall_ = t;
}

void FakeSleeper::sleep_for(std::chrono::nanoseconds d) {
  total_ += d.count();
  clock_.advance(d);
}

}  // namespace quenlo
