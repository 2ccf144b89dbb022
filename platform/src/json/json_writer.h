#pragma once
// The one JSON writer of the project: the record files, the plug-in state and every other document
// we write. Exact pretty and compact layouts, shortest floats that read back the same, invalid
// UTF-8 repaired to U+FFFD, and no document at all when a number is not finite.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlo {

// Text of a float as the records write it: the shortest digits that read back as the same
// value at that width, plain decimals with ".0" on whole values, an exponent only for very large
// or small magnitudes (1e20, 1.5e-7). Non-finite values give nullopt.
std::optional<std::string> json_float_text(float f);
std::optional<std::string> json_float_text(double d);

// A JSON string literal, quotes included; control characters, quote and backslash escaped,
// other characters kept as UTF-8. Invalid UTF-8 becomes U+FFFD so the file always reads back.
std::string json_quote(std::string_view s);

enum class JsonLayout {
  Pretty,   // two blanks per level, `"key": value`, members and elements on their own lines
  Compact,  // no white space at all
};

// Streams one document. Members come out in the order they are written. Neither layout ends
// with a line feed. A non-finite number or an unbalanced structure makes finish() fail, so a
// broken record is never handed on to be written.
class JsonWriter {
 public:
  explicit JsonWriter(JsonLayout layout, size_t reserve = 128);

  JsonWriter& begin_object() { return open(true); }
  JsonWriter& end_object() { return close(true); }
  JsonWriter& begin_array() { return open(false); }
  JsonWriter& end_array() { return close(false); }
  JsonWriter& key(std::string_view k);

  JsonWriter& null() { return scalar("null"); }
  JsonWriter& value(bool b) { return scalar(b ? "true" : "false"); }
  JsonWriter& value(uint32_t n) { return scalar(std::to_string(n)); }
  JsonWriter& value(uint64_t n) { return scalar(std::to_string(n)); }
  JsonWriter& value(int64_t n) { return scalar(std::to_string(n)); }
  JsonWriter& value(float f);
  JsonWriter& value(double d);
  JsonWriter& value(std::string_view s) { return scalar(json_quote(s)); }
  JsonWriter& value(const char* s) { return value(std::string_view(s)); }
  JsonWriter& value(const std::string& s) { return value(std::string_view(s)); }
  JsonWriter& value(const std::optional<std::string>& s);
  JsonWriter& value(const std::vector<std::string>& items);
  JsonWriter& value(const std::vector<float>& items);

  template <class T>
  JsonWriter& member(std::string_view k, const T& v) {
    key(k);
    return value(v);
  }

  // The document, or why it cannot be written.
  std::expected<std::string, std::string> finish() &&;

 private:
  struct Level {
    bool is_object;
    size_t count;
  };
  void separate();
  void before_value();
  JsonWriter& scalar(std::string_view text);
  JsonWriter& open(bool is_object);
  JsonWriter& close(bool is_object);
  void fail(std::string why);

  JsonLayout layout_;
  std::string out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
  bool done_ = false;  // a whole top-level value has been written
  std::optional<std::string> error_;
};

}  // namespace quenlo
