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

}  // namespace quenlo
