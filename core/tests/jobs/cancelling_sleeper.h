#pragma once
// A sleeper that sets a cancel flag at its n-th pause and moves the fake clock instead of waiting.
#include <atomic>
#include <chrono>
#include <cstddef>

#include "fake_clock.h"
#include "platform/clock.h"

namespace quenlo::test {

class CancellingSleeper final : public Sleeper {
 public:
  CancellingSleeper(FakeClock& clock, std::atomic<bool>& cancel, size_t at)
      : clock_(clock), cancel_(cancel), at_(at) {}
  void sleep_for(std::chrono::nanoseconds d) override {
    clock_.advance(d);
    if (++count_ == at_) cancel_ = true;
  }
  size_t count() const { return count_; }

 private:
  FakeClock& clock_;
  std::atomic<bool>& cancel_;
  size_t at_;
  std::atomic<size_t> count_{0};
};

}  // namespace quenlo::test
