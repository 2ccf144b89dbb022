/*
 * Turns JSON text into a JsonValue tree and reads typed values out of it, with errors returned as
 * text. parse_strict_json lets nlohmann's SAX parser drive a TreeBuilder, which keeps repeated
 * members and the digits of fractional numbers, because later steps need both. The json_*
 * functions then check the kind and range of one value, JsonObjectView finds members by key and
 * refuses repeated ones, and JsonFieldReader reads fields into variables on top of that view.
 */
#include "base/strict_json.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/unicode_text.h"

namespace quenlo {
namespace {

// Builds a JsonValue tree from nlohmann's SAX events, keeping members in order with duplicates.
class TreeBuilder {
 public:
  using json = nlohmann::json;

  bool null() { return put(JsonValue{nullptr}); }
  bool boolean(bool b) { return put(JsonValue{b}); }
  // Only "-0" arrives here without being negative; it is the integer zero.
  bool number_integer(json::number_integer_t n) {
    // Stored as unsigned so that json_u32 takes "-0" as 0; it refuses whatever is held as int64_t.
    if (n == 0) return put(JsonValue{uint64_t{0}});
    return put(JsonValue{static_cast<int64_t>(n)});
  }
  bool number_unsigned(json::number_unsigned_t n) {
    return put(JsonValue{static_cast<uint64_t>(n)});
  }
  bool number_float(json::number_float_t d, const std::string& text) {
    // The digits stay beside the double because json_f32 rounds from them.
    return put(JsonValue{JsonFloat{d, text}});
  }
  bool string(std::string& s) { return put(JsonValue{std::move(s)}); }
  bool binary(json::binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(size_t) { return open(JsonValue{JsonObject{}}); }
  bool key(std::string& k) {
    // The key arrives before its value and waits here until put or open takes it.
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(size_t) { return open(JsonValue{JsonArray{}}); }
  bool end_array() { return close(); }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& e) {
    return fail(e.what());
  }

  std::expected<JsonValue, std::string> take() {
    // The error is looked at first because a root may exist beside it: in "1 2" the 1 is already
    // placed when the parser meets the 2.
    if (error_) return std::unexpected(*error_);
    if (!root_) return std::unexpected(std::string("no JSON value"));
    return std::move(*root_);
  }

 private:
  // Places a finished value into the open container (or as the root).
  bool put(JsonValue v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    JsonValue& top = stack_.back();
    if (auto* obj = std::get_if<JsonObject>(&top.data)) {
      obj->emplace_back(std::move(pending_key_), std::move(v));
      pending_key_.clear();
    } else {
      std::get<JsonArray>(top.data).push_back(std::move(v));
    }
    return true;
  }
  bool open(JsonValue container) {
    // Tested before the push, so JSON_MAX_DEPTH containers may be open at once and the next one is
    // refused.
    if (stack_.size() >= JSON_MAX_DEPTH) return fail("nesting too deep");
    // The key stays with the container until it is closed and placed.
    keys_.push_back(std::move(pending_key_));
    pending_key_.clear();
    stack_.push_back(std::move(container));
    return true;
  }
  bool close() {
    // A container joins its parent only when it is complete. For {"a":[1]}, opening the list puts
    // "a" on keys_; closing it takes the list off stack_, brings "a" back as the pending key, and
    // put files the list under "a" in the object, now on top again.
    JsonValue done = std::move(stack_.back());
    stack_.pop_back();
    pending_key_ = std::move(keys_.back());
    keys_.pop_back();
    return put(std::move(done));
  }
  bool fail(std::string why) {
    // The first reason is kept, and returning false tells the parser to stop.
    if (!error_) error_ = std::move(why);
    return false;
  }

  std::vector<JsonValue> stack_;
  std::vector<std::string> keys_;
  std::string pending_key_;
  std::optional<JsonValue> root_;
  std::optional<std::string> error_;
};

std::unexpected<std::string> wrong(const char* expected) {
  return std::unexpected(fmt::format("expected {}", expected));
}

// Largest magnitude that still rounds to a finite float (halfway to 2^128 rounds up to infinity).
constexpr double F32_ROUNDING_LIMIT = 0x1.ffffffp127;

}  // namespace

std::expected<JsonValue, std::string> parse_strict_json(std::string_view bytes) {
  // nlohmann skips a byte-order mark silently; the records never carry one.
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("byte-order mark"));
  TreeBuilder builder;
  bool ok = nlohmann::json::sax_parse(bytes, &builder, nlohmann::json::input_format_t::json,
                                      /*strict=*/true, /*ignore_comments=*/false);
  auto result = builder.take();
  // Covers a parse that stopped with no reason recorded, so that its root is not passed off as a
  // result.
  if (!ok && result) return std::unexpected(std::string("invalid JSON"));
  return result;
}

std::expected<bool, std::string> json_bool(const JsonValue& v) {
  if (auto* b = std::get_if<bool>(&v.data)) return *b;
  return wrong("true or false");
}

std::expected<uint32_t, std::string> json_u32(const JsonValue& v) {
  // Non-negative integers are held as uint64_t, negative ones as int64_t and fractions as
  // JsonFloat, so -1 and 1.0 are both refused here.
  auto* u = std::get_if<uint64_t>(&v.data);
  if (u == nullptr || *u > std::numeric_limits<uint32_t>::max())
    return wrong("an unsigned 32-bit integer");
  return static_cast<uint32_t>(*u);
}

std::expected<int64_t, std::string> json_i64(const JsonValue& v) {
  if (auto* i = std::get_if<int64_t>(&v.data)) return *i;
  auto* u = std::get_if<uint64_t>(&v.data);
  // The bound keeps the cast from wrapping: 9223372036854775807 passes, 9223372036854775808 is
  // refused.
  if (u == nullptr || *u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return wrong("a signed 64-bit integer");
  return static_cast<int64_t>(*u);
}

std::expected<double, std::string> json_f64(const JsonValue& v) {
  // The parser already refuses numbers that overflow a double.
  if (auto* f = std::get_if<JsonFloat>(&v.data)) return f->value;
  // Integers count as numbers too; beyond 2^53 in magnitude they may be rounded to the nearest
  // double.
  if (auto* i = std::get_if<int64_t>(&v.data)) return static_cast<double>(*i);
  if (auto* u = std::get_if<uint64_t>(&v.data)) return static_cast<double>(*u);
  return wrong("a number");
}

std::expected<float, std::string> json_f32(const JsonValue& v) {
  auto d = json_f64(v);
  if (!d) return std::unexpected(d.error());
  // Written as a negated "less than" so that a NaN would fail as well.
  if (!(std::fabs(*d) < F32_ROUNDING_LIMIT)) return wrong("a number within 32-bit float range");
  if (auto* f = std::get_if<JsonFloat>(&v.data)) {
    // Straight from the digits: going through a double first could round twice.
    float direct = 0.0f;
    const char* end = f->text.data() + f->text.size();
    auto [ptr, ec] = std::from_chars(f->text.data(), end, direct);
    if (ec == std::errc() && ptr == end && std::isfinite(direct)) return direct;
  }
  // Integers come this way, as do digits that from_chars did not turn into a finite float. A
  // magnitude between the largest float and F32_ROUNDING_LIMIT becomes the largest float, as
  // rounding would make it.
  double clamped = std::clamp(*d, -static_cast<double>(std::numeric_limits<float>::max()),
                              static_cast<double>(std::numeric_limits<float>::max()));
  return static_cast<float>(clamped);
}

std::expected<std::string, std::string> json_string(const JsonValue& v) {
  if (const std::string* s = v.string()) return *s;
  return wrong("a string");
}

std::expected<std::optional<std::string>, std::string> json_optional_string(const JsonValue& v) {
  if (v.is_null()) return std::optional<std::string>();
  auto s = json_string(v);
  // Replaces json_string's message, since null would have been accepted too.
  if (!s) return wrong("a string or null");
  return std::optional<std::string>(std::move(*s));
}

// ---- object view ----------------------------------------------------------------------------

std::expected<JsonObjectView, std::string> JsonObjectView::of(const JsonValue& v) {
  if (const JsonObject* obj = v.object()) return JsonObjectView(*obj);
  return wrong("an object");
}

std::string JsonObjectView::quoted(std::string_view key) {
  return json_quote(key);
}

// Has three outcomes: a pointer to the member's value, a null pointer when the key is absent, and
// an error when it is repeated. The scan runs on past a match because a second one may follow. The
// pointer leads into the viewed members and is not a copy.
std::expected<const JsonValue*, std::string> JsonObjectView::find(std::string_view key) const {
  const JsonValue* found = nullptr;
  for (const auto& [k, v] : *members_) {
    if (k != key) continue;
    if (found != nullptr) return std::unexpected(quoted(key) + ": key given twice");
    found = &v;
  }
  return found;
}

std::optional<std::string> JsonObjectView::repeated_key(
    std::initializer_list<std::string_view> keys) const {
  for (std::string_view key : keys) {
    // This tests the expected, not the pointer in it. find fails only on a repeated key, so an
    // absent key passes. With several repeated keys, the first in the order of the list given is
    // returned.
    if (!find(key)) return std::string(key);
  }
  return std::nullopt;
}

std::expected<std::optional<bool>, std::string> JsonObjectView::get_bool(
    std::string_view key) const {
  return get(key, json_bool);
}
std::expected<std::optional<uint32_t>, std::string> JsonObjectView::get_u32(
    std::string_view key) const {
  return get(key, json_u32);
}
std::expected<std::optional<int64_t>, std::string> JsonObjectView::get_i64(
    std::string_view key) const {
  return get(key, json_i64);
}
std::expected<std::optional<float>, std::string> JsonObjectView::get_f32(
    std::string_view key) const {
  return get(key, json_f32);
}
std::expected<std::optional<std::string>, std::string> JsonObjectView::get_string(
    std::string_view key) const {
  return get(key, json_string);
}

// ---- field reader ---------------------------------------------------------------------------

JsonFieldReader::JsonFieldReader(const JsonValue& v) : view_(JsonObjectView::of(v)) {}

JsonFieldReader& JsonFieldReader::field(std::string_view key, std::vector<std::string>& out) {
  return with(key, out, [](const JsonValue& v) { return json_array_of(v, json_string); });
}

JsonFieldReader& JsonFieldReader::field(std::string_view key, std::vector<float>& out) {
  return with(key, out, [](const JsonValue& v) { return json_array_of(v, json_f32); });
}

std::expected<void, std::string> JsonFieldReader::result() const {
  // A value that was not an object left its error in view_ at construction, so it comes out here
  // even if no field was read.
  if (!view_) return std::unexpected(view_.error());
  return {};
}

}  // namespace quenlo
