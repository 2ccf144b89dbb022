#pragma once
// Shared plumbing of the record files (settings, history, prepared projects). Each record lists
// its fields once, in file order, as `fields(record, visit)`; the same list drives the writer and
// the strict reader, so the two can never disagree on a key or its order.
#include <cmath>
#include <concepts>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/file_read.h"
#include "base/strict_json.h"

namespace quenlo {

// ---- writing --------------------------------------------------------------------------------

template <class T>
concept JsonScalar =
    std::same_as<T, bool> || std::same_as<T, uint32_t> || std::same_as<T, int64_t> ||
    std::same_as<T, float> || std::same_as<T, double> || std::same_as<T, std::string>;

template <JsonScalar T>
void write_json(JsonWriter& w, const T& v) {
  w.value(v);
}
void write_json(JsonWriter& w, const std::map<std::string, std::string>& map);

template <class T>
void write_json(JsonWriter& w, const std::optional<T>& v) {
  if (v) {
    write_json(w, *v);
  } else {
    w.null();
  }
}

template <class T>
void write_json(JsonWriter& w, const std::vector<T>& items) {
  w.begin_array();
  for (const T& item : items) write_json(w, item);
  w.end_array();
}

// A record as an object whose members are its fields in list order.
template <class R>
requires requires(const R& r) {
  fields(r, [](std::string_view, const auto&) {});
}
void write_json(JsonWriter& w, const R& record) {
  w.begin_object();
  fields(record, [&](std::string_view key, const auto& value) {
    w.key(key);
    write_json(w, value);
  });
  w.end_object();
}

// ---- reading --------------------------------------------------------------------------------

std::expected<void, std::string> read_json(const JsonValue& j, bool& out);
std::expected<void, std::string> read_json(const JsonValue& j, uint32_t& out);
std::expected<void, std::string> read_json(const JsonValue& j, int64_t& out);
std::expected<void, std::string> read_json(const JsonValue& j, float& out);
std::expected<void, std::string> read_json(const JsonValue& j, double& out);
std::expected<void, std::string> read_json(const JsonValue& j, std::string& out);
// Members in any order; every value a string; a repeated key keeps the last value.
std::expected<void, std::string> read_json(const JsonValue& j,
                                           std::map<std::string, std::string>& out);

template <class T>
std::expected<void, std::string> read_json(const JsonValue& j, std::optional<T>& out) {
  if (j.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  if (auto ok = read_json(j, value); !ok) return ok;
  out = std::move(value);
  return {};
}

template <class T>
std::expected<void, std::string> read_json(const JsonValue& j, std::vector<T>& out) {
  const JsonArray* items = j.array();
  if (items == nullptr) return std::unexpected(std::string("expected an array"));
  out.clear();
  out.reserve(items->size());
  for (const JsonValue& item : *items) {
    T value{};  // elements start from the record's defaults
    if (auto ok = read_json(item, value); !ok) return ok;
    out.push_back(std::move(value));
  }
  return {};
}

// A record from an object: keys in any order, a missing key keeps the field's default, unknown
// keys are skipped, a known key given twice or a bad value fails the whole record.
template <class R>
requires requires(R& r) {
  fields(r, [](std::string_view, auto&) {});
}
std::expected<void, std::string> read_json(const JsonValue& j, R& record) {
  JsonFieldReader reader(j);
  fields(record, [&](std::string_view key, auto& field) {
    using T = std::remove_reference_t<decltype(field)>;
    reader.with(key, field, [](const JsonValue& v) -> std::expected<T, std::string> {
      T value{};
      if (auto ok = read_json(v, value); !ok) return std::unexpected(ok.error());
      return value;
    });
  });
  return reader.result();
}

// ---- files ----------------------------------------------------------------------------------

}  // namespace quenlo

#include "base/record_pull.h"  // after the typed reads above, which it calls

namespace quenlo {

// A non-finite number is stored as `fallback` (the field's default): JSON cannot hold it, and a
// record that fails to read back would cost the user the whole file at the next start.
template <std::floating_point F>
F finite_or(F value, F fallback) {
  return std::isfinite(value) ? value : fallback;
}

// The whole file, or nothing when it cannot be read (missing, no permission, not a regular file,
// larger than max_bytes, MAX_RECORD_BYTES unless the record says otherwise). Never waits on a pipe.
std::optional<std::string> read_whole_file(const std::filesystem::path& path,
                                           uint64_t max_bytes = MAX_RECORD_BYTES);

// The record read from the file at path; a file that is missing or breaks any rule gives the
// record's defaults (never a mix). Nothing is reported and nothing is written back.
// The text is read straight into the record in one pass (record_pull.h), by the same rules as
// parse_strict_json followed by read_json.
// A record may have a cap of its own.
template <class R>
R load_record(const std::filesystem::path& path, uint64_t max_bytes = MAX_RECORD_BYTES) {
  std::optional<std::string> bytes = read_whole_file(path, max_bytes);
  if (!bytes) return R{};
  R record{};
  if (!pull_record_document(*bytes, record)) return R{};
  return record;
}

// Writes the document through write_file_replacing; a document that could not be built (a
// non-finite number slipped through) leaves the old file as it is.
void save_record(const std::filesystem::path& path,
                 std::expected<std::string, std::string> document);

template <class R>
std::expected<std::string, std::string> record_document(const R& record, JsonLayout layout,
                                                        size_t reserve = 128) {
  JsonWriter w(layout, reserve);
  write_json(w, record);
  return std::move(w).finish();
}

}  // namespace quenlo
