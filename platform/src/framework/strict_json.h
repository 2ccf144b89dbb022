#pragma once
// A strict JSON reader for the plug-in state: one value, no byte-order mark, no trailing text,
// no key given twice in an object, no number that overflows to infinity. Plus the small writer
// pieces the state needs: escaped strings and shortest floats.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quenlo::fw {

// Deepest nesting accepted. The state nests two levels; more is damage or hostile, and a deep
// tree would make every later copy or walk of it recurse as deep on the host's thread.
inline constexpr size_t kMaxJsonDepth = 128;

// Refuses nesting beyond kMaxJsonDepth as well.
std::optional<nlohmann::json> parse_strict_json(std::string_view text);

// Appends text as a JSON string: quotes, backslashes and control characters escaped.
void append_json_string(std::string& out, std::string_view text);
// Shortest text that reads back to the same value, always with a point or an exponent;
// non-finite values, which JSON cannot hold, are written as 0.0.
std::string json_float(float value);
std::string json_double(double value);

}  // namespace quenlo::fw
