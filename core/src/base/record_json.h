#pragma once
// Shared plumbing of the record files (settings, history, prepared projects). Each record lists
// its fields once, in file order, as `fields(visit, record...)`, which calls
// `visit(key, record.field...)` for each field; the same list drives the writer (which walks the
// record beside a default one) and the strict reader, so nothing about a field is said twice.
#include <algorithm>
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

template <class R>
concept Record = requires(const R& r) {
  fields([](std::string_view, const auto&...) {}, r, r);
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// A non-finite number is stored as `fallback` (the field's default): JSON cannot hold it, and a
// record that fails to read back would cost the user the whole file at the next start.
template <std::floating_point F>
F finite_or(F value, F fallback) {
  return std::isfinite(value) ? value : fallback;
}

// One value, with the value it has in a default record beside it: a number that is not finite is
// written as that default. Elements of a list and absent options fall back to their type's default.
template <class T>
void write_json(JsonWriter& w, const T& value, const T& fallback) {
  if constexpr (std::floating_point<T>) {
    w.value(finite_or(value, fallback));
  } else if constexpr (IsOptional<T>::value) {
    if (!value) {
      w.null();
    } else {
      write_json(w, *value, fallback ? *fallback : typename T::value_type{});
    }
  } else if constexpr (IsVector<T>::value) {
    const typename T::value_type element_default{};
    w.begin_array();
    for (const auto& item : value) write_json(w, item, element_default);
    w.end_array();
  } else if constexpr (Record<T>) {
    w.begin_object();
    fields(
        [&](std::string_view key, const auto& field, const auto& field_default) {
          w.key(key);
          write_json(w, field, field_default);
        },
        value, fallback);
    w.end_object();
  } else {
    write_json(w, value);  // texts, integers, switches and the records' own kinds: no fallback
  }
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
template <Record R>
std::expected<void, std::string> read_json(const JsonValue& j, R& record) {
  JsonFieldReader reader(j);
  fields(
      [&](std::string_view key, auto& field) {
        using T = std::remove_reference_t<decltype(field)>;
        reader.with(key, field, [](const JsonValue& v) -> std::expected<T, std::string> {
          T value{};
          if (auto ok = read_json(v, value); !ok) return std::unexpected(ok.error());
          return value;
        });
      },
      record);
  return reader.result();
}

// ---- files ----------------------------------------------------------------------------------

}  // namespace quenlo

#include "base/record_pull.h"  // after the typed reads above, which it calls

namespace quenlo {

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
  // Read as it comes, a window at a time: a long history never sits in memory as text too.
  auto file = RegularFileStream::open(path, max_bytes);
  if (!file) return R{};
  constexpr uint64_t WINDOW = 1 << 20;
  JsonPull in([&file](char* data, size_t room) { return file->read(data, room); },
              static_cast<size_t>(std::min(file->size() + 1, WINDOW)));
  // Empty records cost a hundred times their text in memory; twice the file's cap holds any real
  // file's records, while a planted file of them stops there rather than filling the machine.
  in.set_room(max_bytes > UINT64_MAX / 2 ? UINT64_MAX : 2 * max_bytes);
  R record{};
  if (!pull_record_document(in, record)) return R{};
  return record;
}

// Writes the document through write_file_replacing. A document that could not be built leaves
// the old file as it is, and the log of the file's folder says why.
void save_record(const std::filesystem::path& path,
                 std::expected<std::string, std::string> document);

// The record's file text; every number that is not finite is written as its field's default.
template <Record R>
std::expected<std::string, std::string> record_document(const R& record, JsonLayout layout,
                                                        size_t reserve = 128) {
  static const R defaults{};
  JsonWriter w(layout, reserve);
  write_json(w, record, defaults);
  return std::move(w).finish();
}

}  // namespace quenlo
