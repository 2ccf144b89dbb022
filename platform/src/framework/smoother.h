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
  // Starts a move from the current value to target over the smoothing time at this rate; does
  // nothing while the value rests at target or is already on its way there.
  void set_target(double sample_rate, float target) {
    if (target == target_ && (steps_left_ > 0 || current_ == target)) return;
    start_move(sample_rate, target);
  }
  // One step; inline, because the audio thread takes one per sample while a move runs.
  float next() {
    if (steps_left_ > 0) {
      current_ *= factor_;
      if (--steps_left_ == 0) current_ = target_;
    }
    return current_;
  }
  // out[k] = next() * scale for k < count: the same steps, with the state held in registers
  // rather than stored back after every sample.
  void fill(float* out, uint32_t count, float scale) {
    float c = current_;
    uint32_t left = steps_left_;
    uint32_t k = 0;
    for (; k < count && left > 0; ++k) {
      c *= factor_;
      if (--left == 0) c = target_;
      out[k] = c * scale;
    }
    for (; k < count; ++k) out[k] = c * scale;
    current_ = c;
    steps_left_ = left;
  }
  // No move runs: every next() returns current() unchanged.
  bool settled() const { return steps_left_ == 0; }
  float current() const { return current_; }
  float target() const { return target_; }
  uint32_t steps_left() const { return steps_left_; }

 private:
  void start_move(double sample_rate, float target);

  SmoothingStyle style_ = SmoothingStyle::None;
  float ms_ = 0.0f;
  float current_ = 0.0f;
  float target_ = 0.0f;
  float factor_ = 1.0f;
  uint32_t steps_left_ = 0;
};

}  // namespace quenlo::fw
