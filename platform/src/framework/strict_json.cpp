/*
 * Parses text into a json tree through nlohmann's SAX interface, so each rule is checked as its
 * event arrives. StrictSax keeps a stack of the open containers, and place() puts each new value
 * into the innermost one. A callback that returns false ends the parse, and the tree is handed out
 * only if the whole text was accepted.
 */
#include "framework/strict_json.h"

#include <cmath>
#include <vector>

namespace quenlo::fw {
namespace {

using nlohmann::json;

// Builds the document like nlohmann's own DOM parser, refusing what a lenient reader accepts.
class StrictSax {
 public:
  bool null() { return put(json(nullptr)); }
  bool boolean(bool v) { return put(json(v)); }
  bool number_integer(json::number_integer_t v) { return put(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return put(json(v)); }
  bool number_float(json::number_float_t v, const std::string&) {
    return std::isfinite(v) && put(json(v));
  }
  bool string(std::string& v) { return put(json(std::move(v))); }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(json::object()); }
  bool key(std::string& k) {
    // This must be checked here, because place() would silently overwrite the earlier member of
    // that name.
    if (stack_.back()->contains(k)) return false;
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  json result;

 private:
  json* place(json value) {
    if (stack_.empty()) {
      result = std::move(value);
      return &result;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  bool put(json value) {
    place(std::move(value));
    return true;
  }
  bool open(json value) {
    // Checked before the push, so 128 open containers are accepted and the 129th is refused.
    if (stack_.size() >= kMaxJsonDepth) return false;
    stack_.push_back(place(std::move(value)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  // Points into result. A container gains no elements while a child of it is open, so these
  // pointers stay valid even though arrays reallocate as they grow.
  std::vector<json*> stack_;
  std::string key_;
};

}  // namespace

std::optional<json> parse_strict_json(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  StrictSax sax;
  bool ok = false;
  try {
    ok = json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, true);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!ok) return std::nullopt;
  return std::move(sax.result);
}

}  // namespace quenlo::fw
