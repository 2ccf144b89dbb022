#pragma once
// A strict JSON reader for the plug-in state: one value, no byte-order mark, no trailing text,
// no key given twice in an object, no number that overflows to infinity. The state is written
// with the project's one writer (json/json_writer.h).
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

}  // namespace quenlo::fw
