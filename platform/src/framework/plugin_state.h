#pragma once
// The plug-in state document the host stores: {"version":…,"params":{id:{kind:value}},
// "fields":{key:"json text"}}, compact, keys in byte order. Reading is lenient on keys (unknown
// ones skipped, missing ones empty) and strict on values (a wrong type fails the whole read).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quenlo::fw {

struct StateString {
  std::string text;
  bool operator==(const StateString&) const = default;
};

// {"f32":…}, {"i32":…}, {"bool":…} or {"string":…}.
using StateValue = std::variant<float, int32_t, bool, StateString>;

struct PluginState {
  std::string version;
  std::map<std::string, StateValue> params;
  std::map<std::string, std::string> fields;
  bool operator==(const PluginState&) const = default;
};

std::string write_plugin_state(const PluginState& state);
std::optional<PluginState> read_plugin_state(std::string_view bytes);

}  // namespace quenlo::fw
