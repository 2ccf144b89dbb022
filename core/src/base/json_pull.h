#pragma once
// The strict JSON reader under the record files: one pass over the bytes, handing out one value
// at a time, so a record reader fills its fields straight from the text and builds no tree. It
// accepts exactly what parse_strict_json accepts (the tests hold the two together); that one
// stays for service answers, whose error texts name the line and column. Strict as RFC 8259: no
// comments, no trailing commas, no leading zeros or bare dots in numbers, no control characters in
// strings, only valid UTF-8 and paired surrogate escapes, numbers that overflow a double refused;
// nesting beyond JSON_MAX_DEPTH refused. The first fault stops the reader; every later call fails.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/strict_json.h"

namespace quenlo {

class JsonPull {
 public:
  explicit JsonPull(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}
  // The text as a source hands it over (a file read piece by piece): fills data with up to room
  // bytes and tells how many, 0 at the end, or why it cannot. Only a window of the text is held
  // at a time, grown only for a number longer than half of it.
  using Source = std::function<std::expected<size_t, std::string>(char* data, size_t room)>;
  JsonPull(Source source, size_t window);

  // Whether the text starts with these bytes (nothing is taken).
  bool starts_with(std::string_view bytes);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Records the first fault; always false.
  bool fail(std::string why);

  // The first byte of the next value, after white space ('\0' at the end of the text).
  char peek() {
    // Compact text has none before most values: no call for those.
    if (p_ != end_ && static_cast<unsigned char>(*p_) > ' ') return *p_;
    return peek_past_space();
  }

  // Containers: begin_* takes the opening bracket; next_* then tells whether another member or
  // element follows (taking the separator and, for objects, the key and its colon) or takes the
  // closing bracket. Check ok() when next_* answers false.
  bool begin_object();
  bool next_member(std::string& key);
  bool begin_array();
  bool next_element();
  // next_element and read_plain_float in one step, for long arrays of numbers: End when the
  // array ends (or a fault stops it), Float with out set, Other when an element of another form
  // waits to be read.
  enum class Element { End, Float, Other };
  Element next_float_element(float& out);
  // Inside an array: takes up to room of the elements that follow in the compact form the
  // history writes (each a plain float, comma-separated, no white space) into out, and stops
  // before the first that is not, or near the end of the text, for next_float_element to go on
  // from. How many it took.
  size_t take_plain_floats(float* out, size_t room);

  bool read_string(std::string& out);
  bool read_null();
  // A number's text and whether it is an integer (no fraction, no exponent).
  bool read_number_text(std::string_view& text, bool& integer);
  // A number with a fraction, read straight to the nearest float when its digits allow an exact
  // answer without a general conversion: true with out set and the number taken; false with
  // nothing taken (another form, a rare value or a fault), for the caller's general read.
  bool read_plain_float(float& out);
  // null, true, false, a number or a string as a value; numbers as the tree keeps them.
  bool read_scalar(JsonValue& out);
  // Any value, containers as a tree.
  bool read_value(JsonValue& out);
  // Any value, checked as strictly as if it were read, and dropped.
  bool skip_value();
  // Only white space may remain.
  bool finish();

  // A cap on the memory the values read may take, for readers that fill records: a file of
  // empty records costs far more room in memory than in text. take_room charges the bytes of one
  // value and fails once the cap is passed. No cap unless one is set.
  void set_room(uint64_t bytes) { room_ = bytes; }
  bool take_room(uint64_t bytes) {
    if (bytes > room_) return fail("the values take more memory than the file may");
    room_ -= bytes;
    return true;
  }

 private:
  void skip_space();
  char peek_past_space();
  // Moves what is left of the window to its start and reads more behind it: false when the text
  // has no more.
  bool refill();
  // At least n bytes from here in the window, unless the text ends first.
  void ensure(size_t n) {
    while (!drained_ && static_cast<size_t>(end_ - p_) < n && refill()) {
    }
  }
  bool open_container();
  bool close_container();  // takes the closing bracket; always false
  bool literal(std::string_view word);
  bool number_value(std::string_view text, bool integer, JsonValue& out);
  bool string_escape(std::string& out);
  bool utf8_sequence(std::string& out);

  const char* p_;
  const char* end_;
  Source source_;
  std::unique_ptr<char[]> window_;
  size_t window_size_ = 0;
  bool drained_ = true;  // no more text to come than what is in hand
  size_t depth_ = 0;
  bool fresh_[JSON_MAX_DEPTH + 1] = {};  // per open container: no member or element read yet
  std::string error_;
  uint64_t room_ = UINT64_MAX;
};

}  // namespace quenlo
