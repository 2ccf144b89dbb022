#include "framework/plugin_state.h"

#include <cmath>

#include "framework/strict_json.h"

namespace quenlo::fw {
namespace {

using nlohmann::json;

void append_value(std::string& out, const StateValue& value) {
  if (const float* f = std::get_if<float>(&value)) {
    out += "{\"f32\":" + json_float(*f) + "}";
  } else if (const int32_t* i = std::get_if<int32_t>(&value)) {
    out += "{\"i32\":" + std::to_string(*i) + "}";
  } else if (const bool* b = std::get_if<bool>(&value)) {
    out += *b ? "{\"bool\":true}" : "{\"bool\":false}";
  } else {
    out += "{\"string\":";
    append_json_string(out, std::get<StateString>(value).text);
    out += "}";
  }
}

std::optional<StateValue> read_value(const json& node) {
  if (!node.is_object() || node.size() != 1) return std::nullopt;
  auto member = node.begin();
  const std::string& kind = member.key();
  const json& v = member.value();
  if (kind == "f32" && v.is_number()) {
    double d = v.get<double>();
    auto f = static_cast<float>(d);
    if (!std::isfinite(f)) return std::nullopt;
    return f;
  }
  if (kind == "i32" && (v.is_number_integer())) {
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT32_MAX))
      return std::nullopt;
    if (!v.is_number_unsigned()) {
      int64_t n = v.get<int64_t>();
      if (n < INT32_MIN || n > INT32_MAX) return std::nullopt;
    }
    return static_cast<int32_t>(v.get<int64_t>());
  }
  if (kind == "bool" && v.is_boolean()) return v.get<bool>();
  if (kind == "string" && v.is_string()) return StateString{v.get<std::string>()};
  return std::nullopt;
}

template <typename Map, typename Read>
bool read_members(const json& doc, const char* key, Map& out, Read read) {
  auto it = doc.find(key);
  if (it == doc.end()) return true;
  if (!it->is_object()) return false;
  for (const auto& [name, node] : it->items()) {
    auto value = read(node);
    if (!value) return false;
    out.emplace(name, std::move(*value));
  }
  return true;
}

}  // namespace

std::string write_plugin_state(const PluginState& state) {
  std::string out = "{\"version\":";
  append_json_string(out, state.version);
  out += ",\"params\":{";
  bool first = true;
  for (const auto& [id, value] : state.params) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, id);
    out += ':';
    append_value(out, value);
  }
  out += "},\"fields\":{";
  first = true;
  for (const auto& [key, text] : state.fields) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, key);
    out += ':';
    append_json_string(out, text);
  }
  out += "}}";
  return out;
}

std::optional<PluginState> read_plugin_state(std::string_view bytes) {
  std::optional<json> doc = parse_strict_json(bytes);
  if (!doc || !doc->is_object()) return std::nullopt;
  PluginState state;
  if (auto it = doc->find("version"); it != doc->end()) {
    if (!it->is_string()) return std::nullopt;
    state.version = it->get<std::string>();
  }
  if (!read_members(*doc, "params", state.params, read_value)) return std::nullopt;
  auto read_text = [](const json& node) -> std::optional<std::string> {
    if (!node.is_string()) return std::nullopt;
    return node.get<std::string>();
  };
  if (!read_members(*doc, "fields", state.fields, read_text)) return std::nullopt;
  return state;
}

}  // namespace quenlo::fw
