#pragma once
// Strict JSON for the record files: a reader that keeps every object member in file order
// (duplicates included, so a record reader can refuse a known key given twice and still skip
// repeated unknown keys) and typed getters that refuse wrong types and numbers outside a field's
// width. The writer is the project's one, from json/json_writer.h.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/json_writer.h"

namespace quenlo {

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonMember = std::pair<std::string, JsonValue>;
using JsonObject = std::vector<JsonMember>;  // file order, duplicates kept

// A number with a fraction or exponent (or too large for 64 bits), with its text kept so a
// 32-bit float is read from the digits, not from a double rounded once already.
struct JsonFloat {
  double value = 0.0;
  std::string text;
};

struct JsonValue {
  // Non-negative integers arrive as uint64_t, negative ones as int64_t.
  std::variant<std::nullptr_t, bool, int64_t, uint64_t, JsonFloat, std::string, JsonArray,
               JsonObject>
      data;

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(data); }
  const JsonObject* object() const { return std::get_if<JsonObject>(&data); }
  const JsonArray* array() const { return std::get_if<JsonArray>(&data); }
  const std::string* string() const { return std::get_if<std::string>(&data); }
};

// Deepest nesting the reader accepts; records nest a few levels, so more is damage.
inline constexpr size_t JSON_MAX_DEPTH = 128;

// Parses one whole document. Refuses a byte-order mark, invalid JSON or UTF-8, nesting beyond
// JSON_MAX_DEPTH and anything but white space after the top-level value.
std::expected<JsonValue, std::string> parse_strict_json(std::string_view bytes);

// Typed reads of one value. Integers must be JSON integers (2.0 is refused) inside the width;
// floats accept any JSON number whose value is finite at the width.
std::expected<bool, std::string> json_bool(const JsonValue& v);
std::expected<uint32_t, std::string> json_u32(const JsonValue& v);
std::expected<int64_t, std::string> json_i64(const JsonValue& v);
std::expected<float, std::string> json_f32(const JsonValue& v);
std::expected<double, std::string> json_f64(const JsonValue& v);
std::expected<std::string, std::string> json_string(const JsonValue& v);
// null gives nullopt; otherwise as json_string.
std::expected<std::optional<std::string>, std::string> json_optional_string(const JsonValue& v);

// Reads every element of an array with `read` (const JsonValue& -> std::expected<T, std::string>).
template <class Read>
auto json_array_of(const JsonValue& v, Read read)
    -> std::expected<std::vector<typename decltype(read(v))::value_type>, std::string> {
  using T = typename decltype(read(v))::value_type;
  const JsonArray* items = v.array();
  if (items == nullptr) return std::unexpected(std::string("expected an array"));
  std::vector<T> out;
  out.reserve(items->size());
  for (size_t i = 0; i < items->size(); ++i) {
    auto item = read((*items)[i]);
    if (!item) return std::unexpected("[" + std::to_string(i) + "]: " + item.error());
    out.push_back(std::move(*item));
  }
  return out;
}

// Read-only view of an object for schema readers. Looking a key up refuses it when the object
// holds it more than once; keys never looked up (unknown to the record) may repeat freely.
class JsonObjectView {
 public:
  static std::expected<JsonObjectView, std::string> of(const JsonValue& v);

  // The key's value, nullptr when missing, an error when the key is given more than once.
  std::expected<const JsonValue*, std::string> find(std::string_view key) const;
  // The first of `keys` that the object holds more than once.
  std::optional<std::string> repeated_key(std::initializer_list<std::string_view> keys) const;
  const JsonObject& members() const { return *members_; }

  // nullopt when the key is missing; an error for a repeated key or a wrong value.
  std::expected<std::optional<bool>, std::string> get_bool(std::string_view key) const;
  std::expected<std::optional<uint32_t>, std::string> get_u32(std::string_view key) const;
  std::expected<std::optional<int64_t>, std::string> get_i64(std::string_view key) const;
  std::expected<std::optional<float>, std::string> get_f32(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> get_string(std::string_view key) const;

  // Reads the key with `read` (const JsonValue& -> std::expected<T, std::string>).
  template <class Read>
  auto get(std::string_view key, Read read) const -> std::expected<
      std::optional<typename decltype(read(std::declval<const JsonValue&>()))::value_type>,
      std::string> {
    using T = typename decltype(read(std::declval<const JsonValue&>()))::value_type;
    auto found = find(key);
    if (!found) return std::unexpected(found.error());
    if (*found == nullptr) return std::optional<T>();
    auto value = read(**found);
    if (!value) return std::unexpected(quoted(key) + ": " + value.error());
    return std::optional<T>(std::move(*value));
  }

 private:
  explicit JsonObjectView(const JsonObject& members) : members_(&members) {}
  static std::string quoted(std::string_view key);
  const JsonObject* members_;
};

// Fills a record field by field: a missing key leaves the field at its default, the first
// failure (wrong type, width, repeated key) is kept and later reads do nothing.
class JsonFieldReader {
 public:
  explicit JsonFieldReader(const JsonValue& v);

  JsonFieldReader& field(std::string_view key, bool& out) { return with(key, out, json_bool); }
  JsonFieldReader& field(std::string_view key, uint32_t& out) { return with(key, out, json_u32); }
  JsonFieldReader& field(std::string_view key, int64_t& out) { return with(key, out, json_i64); }
  JsonFieldReader& field(std::string_view key, float& out) { return with(key, out, json_f32); }
  JsonFieldReader& field(std::string_view key, double& out) { return with(key, out, json_f64); }
  JsonFieldReader& field(std::string_view key, std::string& out) {
    return with(key, out, json_string);
  }
  JsonFieldReader& field(std::string_view key, std::optional<std::string>& out) {
    return with(key, out, json_optional_string);
  }
  JsonFieldReader& field(std::string_view key, std::vector<std::string>& out);
  JsonFieldReader& field(std::string_view key, std::vector<float>& out);

  // Reads the key with `read` (const JsonValue& -> std::expected<T, std::string>) into out.
  template <class T, class Read>
  JsonFieldReader& with(std::string_view key, T& out, Read read) {
    if (!view_) return *this;
    auto value = view_->get(key, read);
    if (!value) {
      view_ = std::unexpected(value.error());
    } else if (*value) {
      out = std::move(**value);
    }
    return *this;
  }

  bool ok() const { return view_.has_value(); }
  std::expected<void, std::string> result() const;

 private:
  std::expected<JsonObjectView, std::string> view_;
};

}  // namespace quenlo
