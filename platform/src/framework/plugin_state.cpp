/*
 * Turns a PluginState into compact JSON text and back. Writing streams through one JsonWriter,
 * with each parameter wrapped in a one-member object whose key names its type. Reading parses the
 * text strictly first, then checks version, params and fields in turn and stops at the first wrong
 * type, so the caller gets a whole state or nothing.
 */
#include "framework/plugin_state.h"

#include <cmath>

#include "framework/strict_json.h"
#include "json/json_writer.h"

namespace quenlo::fw {
namespace {

using nlohmann::json;

// A number JSON cannot hold is stored as 0.0, so the host always gets a state.
void write_value(JsonWriter& w, const StateValue& value) {
  w.begin_object();
  if (const float* f = std::get_if<float>(&value)) {
    w.member("f32", std::isfinite(*f) ? *f : 0.0f);
  } else if (const int32_t* i = std::get_if<int32_t>(&value)) {
    w.member("i32", int64_t{*i});
  } else if (const bool* b = std::get_if<bool>(&value)) {
    w.member("bool", *b);
  } else {
    w.member("string", std::get<StateString>(value).text);
  }
  w.end_object();
}

std::optional<StateValue> read_value(const json& node) {
  // Exactly one member is required, so begin() is valid and the kind cannot be ambiguous.
  if (!node.is_object() || node.size() != 1) return std::nullopt;
  auto member = node.begin();
  const std::string& kind = member.key();
  const json& v = member.value();
  if (kind == "f32" && v.is_number()) {
    // Integers pass is_number() too, so {"f32":1} reads as 1.0f. The finite check follows the cast
    // because 1e39 is a fine double but lies beyond the range of a float.
    double d = v.get<double>();
    auto f = static_cast<float>(d);
    if (!std::isfinite(f)) return std::nullopt;
    return f;
  }
  if (kind == "i32" && (v.is_number_integer())) {
    // nlohmann keeps parsed non-negative integers as unsigned, so they need their own test:
    // 2147483648 is refused here, and a number above INT64_MAX would come out wrong if it were
    // read as int64_t first.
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

// A missing section succeeds and leaves out empty. After a failure out may hold the members read
// so far, so the caller must discard it.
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
  JsonWriter w(JsonLayout::Compact, 256);
  w.begin_object().member("version", state.version);
  w.key("params").begin_object();
  for (const auto& [id, value] : state.params) {
    w.key(id);
    write_value(w, value);
  }
  w.end_object();
  w.key("fields").begin_object();
  for (const auto& [key, text] : state.fields) w.member(key, text);
  w.end_object().end_object();
  // Balanced, and every number finite: the document is always there.
  return std::move(w).finish().value();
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
