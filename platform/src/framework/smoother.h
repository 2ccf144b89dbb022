#pragma once
// Moves a value towards its target over a fixed time, one step per sample. Logarithmic style
// moves by a constant factor, so a gain fades evenly in dB.
#include <cstdint>

namespace quenlo::fw {

enum class SmoothingStyle { None, Logarithmic };

class Smoother {
 public:
  Smoother() = default;
  Smoother(SmoothingStyle style, float ms) : style_(style), ms_(ms) {}

  // Jumps to value at once.
  void reset(float value);
  // Starts a move from the current value to target over the smoothing time at this rate.
  void set_target(double sample_rate, float target);
  float next();
  float current() const { return current_; }
  float target() const { return target_; }
  uint32_t steps_left() const { return steps_left_; }

 private:
  SmoothingStyle style_ = SmoothingStyle::None;
  float ms_ = 0.0f;
  float current_ = 0.0f;
  float target_ = 0.0f;
  float factor_ = 1.0f;
  uint32_t steps_left_ = 0;
};

}  // namespace quenlo::fw
