#pragma once
// How the Prepare run reports progress, and the short number and duration texts its progress
// lines use.
#include <functional>
#include <string>

namespace quenlo {

struct ProgressReport {
  std::string text;
  float fraction = 0.0f;
};

// Sends one PrepareProgress (text, fraction 0..1) of the run and asks for a redraw.
using PrepareProgressFn = std::function<void(std::string text, float fraction)>;

// At most one decimal, and none on a whole value: 3 -> "3", 2.25 -> "2.3", 12.5 -> "12.5".
std::string short_number(double value);

// "{} min" (whole minutes, halves away from zero) from 90 s on; below, "{} s" of at least 1.
std::string duration_text(double seconds);

}  // namespace quenlo
