#pragma once
// Included by record_json.h after the typed reads it relies on.
// Reading a record straight from its file's text, in one pass: each value goes into its field
// as the reader meets it, with no tree of the document in between. The rules are those of the
// tree readers in record_json.h, which this follows step by step: keys in any order, a missing
// key keeps the field's default, unknown keys are checked and skipped, a known key given twice or
// a bad value fails the whole record; scalars go through the same typed reads.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <concepts>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json_pull.h"
#include "base/strict_json.h"

namespace quenlo {

template <class T>
bool pull_json(JsonPull& in, T& out);

namespace record_pull {

// A scalar through the tree reader's own typed read.
template <class T>
bool through_value(JsonPull& in, T& out) {
  JsonValue v;
  if (!in.read_value(v)) return false;
  auto done = read_json(v, out);
  return done ? true : in.fail(done.error());
}

// A float straight from its digits when it is plainly inside the float range; anything else
// (integers, huge or tiny magnitudes) through the typed read, which decides those cases.
inline bool pull_float(JsonPull& in, float& out) {
  const char c = in.peek();
  if (c != '-' && (c < '0' || c > '9')) return through_value(in, out);
  if (in.read_plain_float(out)) return true;
  std::string_view text;
  bool integer = false;
  if (!in.read_number_text(text, integer)) return false;
  if (!integer) {
    float direct = 0.0f;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), direct);
    if (ec == std::errc() && ptr == text.data() + text.size() &&
        std::fabs(direct) < std::numeric_limits<float>::max()) {
      out = direct;
      return true;
    }
  }
  JsonPull again(text);
  JsonValue v;
  if (!again.read_scalar(v)) return in.fail(again.error());
  auto done = read_json(v, out);
  return done ? true : in.fail(done.error());
}

template <class T>
concept Optional = requires {
  typename T::value_type;
}
&&std::same_as<T, std::optional<typename T::value_type>>;
template <class T>
concept Vector = requires {
  typename T::value_type;
}
&&std::same_as<T, std::vector<typename T::value_type>>;

template <Record R>
bool pull_record(JsonPull& in, R& record) {
  if (!in.begin_object()) return false;
  uint64_t seen = 0;  // one bit per field; records have far fewer than 64
  std::string key;
  while (in.next_member(key)) {
    size_t index = 0;
    bool known = false, done = true;
    // Inlined, so that each field the key is not costs a compare rather than a call.
    fields(
        [&](std::string_view name, auto& field) __attribute__((always_inline)) {
          if (known || name != key) {
            ++index;
            return;
          }
          known = true;
          const uint64_t bit = index < 64 ? uint64_t{1} << index : 0;
          if (bit == 0) {
            done = in.fail("a record with more fields than the reader tracks");
            return;
          }
          if ((seen & bit) != 0) {
            done = in.fail(json_quote(key) + ": key given twice");
            return;
          }
          seen |= bit;
          std::remove_reference_t<decltype(field)> value{};
          done = pull_json(in, value);
          if (done) field = std::move(value);
        },
        record);
    if (!known) done = in.skip_value();
    if (!done) return false;
  }
  return in.ok();
}

}  // namespace record_pull

template <class T>
bool pull_json(JsonPull& in, T& out) {
  using namespace record_pull;
  if constexpr (std::same_as<T, float>) {
    return pull_float(in, out);
  } else if constexpr (std::same_as<T, std::string>) {
    if (in.peek() != '"') return through_value(in, out);
    out.clear();
    return in.read_string(out);
  } else if constexpr (std::same_as<T, bool> || std::same_as<T, uint32_t> ||
                       std::same_as<T, int64_t> || std::same_as<T, double>) {
    return through_value(in, out);
  } else if constexpr (Optional<T>) {
    if (in.peek() == 'n') {
      out.reset();
      return in.read_null();
    }
    typename T::value_type value{};
    if (!pull_json(in, value)) return false;
    out = std::move(value);
    return true;
  } else if constexpr (std::same_as<T, std::vector<float>>) {
    // Long lists of numbers (waveforms) gather in a buffer kept for the thread, then move over
    // in one allocation of the exact size.
    thread_local std::vector<float> gathered;
    if (!in.begin_array()) return false;
    gathered.clear();
    for (;;) {
      // Taken a chunk at a time into room made ahead.
      constexpr size_t CHUNK = 512;
      const size_t size = gathered.size();
      gathered.resize(size + CHUNK);
      const size_t taken = in.take_plain_floats(gathered.data() + size, CHUNK);
      gathered.resize(size + taken);
      if (!in.take_room(taken * sizeof(float))) return false;
      if (taken == CHUNK) continue;
      float value = 0.0f;
      const JsonPull::Element next = in.next_float_element(value);
      if (next == JsonPull::Element::End) break;
      if (next == JsonPull::Element::Other && !pull_float(in, value)) return false;
      if (!in.take_room(sizeof(float))) return false;
      gathered.push_back(value);
    }
    if (!in.ok()) return false;
    out.assign(gathered.begin(), gathered.end());
    return true;
  } else if constexpr (Vector<T>) {
    if (!in.begin_array()) return false;
    out.clear();
    while (in.next_element()) {
      if (!in.take_room(sizeof(typename T::value_type))) return false;
      typename T::value_type value{};  // elements start from the record's defaults
      if (!pull_json(in, value)) return false;
      out.push_back(std::move(value));
    }
    return in.ok();
  } else if constexpr (std::same_as<T, std::map<std::string, std::string>>) {
    if (!in.begin_object()) return false;
    out.clear();
    std::string key, value;
    while (in.next_member(key)) {
      if (in.peek() != '"') return in.fail(json_quote(key) + ": expected a string");
      // A map entry is a node of its own besides its two texts.
      if (!in.take_room(sizeof(typename T::value_type) + 4 * sizeof(void*))) return false;
      value.clear();
      if (!in.read_string(value)) return false;
      out.insert_or_assign(key, value);
    }
    return in.ok();
  } else if constexpr (Record<T>) {
    return pull_record(in, out);
  } else {
    // Small values with a shape of their own (a status, a pair) keep their tree readers.
    return through_value(in, out);
  }
}

// The record from a whole document: false when any rule is broken anywhere in the text.
template <class R>
bool pull_record_document(JsonPull& in, R& record) {
  if (in.starts_with("\xEF\xBB\xBF")) return false;  // no byte-order mark in the records
  return pull_json(in, record) && in.finish();
}
template <class R>
bool pull_record_document(std::string_view text, R& record) {
  JsonPull in(text);
  return pull_record_document(in, record);
}

}  // namespace quenlo
