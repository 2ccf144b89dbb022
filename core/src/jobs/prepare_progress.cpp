/*
 * Formats the numbers and durations shown in progress lines, rounding first and trimming the text
 * afterwards.
 */
#include "jobs/prepare_progress.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quenlo {

std::string short_number(double value) {
  std::string text = fmt::format("{:.1f}", value);
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  // -0.04 prints as "-0.0" and loses its ".0", which would leave "-0" on screen.
  if (text == "-0") text = "0";
  return text;
}

std::string duration_text(double seconds) {
  if (!std::isfinite(seconds)) seconds = 0.0;
  seconds = std::min(seconds, 1e12);  // keeps the minute count inside a long long
  if (seconds >= 90.0) return fmt::format("{} min", std::llround(seconds / 60.0));
  return short_number(std::max(seconds, 1.0)) + " s";
}

}  // namespace quenlo
