#include "jobs/prepare_progress.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quenlo {

std::string short_number(double value) {
  std::string text = fmt::format("{:.1f}", value);
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  if (text == "-0") text = "0";
  return text;
}

std::string duration_text(double seconds) {
  if (!std::isfinite(seconds)) seconds = 0.0;
  seconds = std::min(seconds, 1e12);  // keeps the minute count inside a long long
  if (seconds >= 90.0) return fmt::format("{} min", std::llround(seconds / 60.0));
  return short_number(std::max(seconds, 1.0)) + " s";
}

std::string shortest_decimal(double value) {
  if (!std::isfinite(value)) return "0";
  char buf[512];  // fixed form of the largest double needs 309 digits
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

}  // namespace quenlo
