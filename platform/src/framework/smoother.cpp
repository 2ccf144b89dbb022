/*
 * Prepares the moves that next() and fill() then carry out, one multiplication by factor_ per
 * sample.
 */
#include "framework/smoother.h"

#include <cmath>

namespace quenlo::fw {

void Smoother::reset(float value) {
  current_ = value;
  target_ = value;
  steps_left_ = 0;
}

void Smoother::start_move(double sample_rate, float target) {
  target_ = target;
  double steps = std::round(sample_rate * static_cast<double>(ms_) / 1000.0);
  // A logarithmic move needs both ends above zero; otherwise the value jumps.
  if (style_ == SmoothingStyle::None || !(steps >= 1.0) || !(current_ > 0.0f) || !(target > 0.0f)) {
    reset(target);
    return;
  }
  steps_left_ = steps > 4.0e9 ? 4'000'000'000u : static_cast<uint32_t>(steps);
  // The factor is the steps_left_-th root of target / current: 1.0 to 0.25 in two steps gives 0.5.
  factor_ = static_cast<float>(
      std::exp((std::log(static_cast<double>(target)) - std::log(static_cast<double>(current_))) /
               static_cast<double>(steps_left_)));
}

}  // namespace quenlo::fw
