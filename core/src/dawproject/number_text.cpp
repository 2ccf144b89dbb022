#include "dawproject/number_text.h"

#include <charconv>
#include <cmath>

namespace quenlo {
namespace {

template <class F>
std::string fixed_shortest(F value) {
  if (!std::isfinite(value)) return "0";
  // The largest double needs 309 digits before the point; the smallest subnormal about 770
  // after it.
  char buf[800];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

}  // namespace

std::string shortest_decimal(double value) {
  return fixed_shortest(value);
}

std::string shortest_decimal(float value) {
  return fixed_shortest(value);
}

}  // namespace quenlo
