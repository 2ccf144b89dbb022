/*
 * Holds the parts of record reading and writing that need no template: the typed reads of single
 * values, the text map and the file ends. Each scalar read_json pairs a checked json_* read with
 * store, so the templates in the header can call one name for any field type they support. Errors
 * travel back as text, and save_record is where such a text ends up in the log.
 */
#include "base/record_json.h"

#include <fmt/format.h>

#include "base/file_read.h"
#include "base/file_replace.h"
#include "base/log.h"

namespace quenlo {
namespace {

// Stores a typed read into out, or passes its error on.
template <class T>
std::expected<void, std::string> store(std::expected<T, std::string> value, T& out) {
  // On an error out keeps its old value.
  if (!value) return std::unexpected(value.error());
  out = std::move(*value);
  return {};
}

}  // namespace

// std::map iterates in key order, so equal maps give members in the same order.
void write_json(JsonWriter& w, const std::map<std::string, std::string>& map) {
  w.begin_object();
  for (const auto& [key, value] : map) w.member(key, value);
  w.end_object();
}

std::expected<void, std::string> read_json(const JsonValue& j, bool& out) {
  return store(json_bool(j), out);
}
std::expected<void, std::string> read_json(const JsonValue& j, uint32_t& out) {
  return store(json_u32(j), out);
}
std::expected<void, std::string> read_json(const JsonValue& j, int64_t& out) {
  return store(json_i64(j), out);
}
std::expected<void, std::string> read_json(const JsonValue& j, float& out) {
  return store(json_f32(j), out);
}
std::expected<void, std::string> read_json(const JsonValue& j, double& out) {
  return store(json_f64(j), out);
}
std::expected<void, std::string> read_json(const JsonValue& j, std::string& out) {
  return store(json_string(j), out);
}

std::expected<void, std::string> read_json(const JsonValue& j,
                                           std::map<std::string, std::string>& out) {
  const JsonObject* members = j.object();
  if (members == nullptr) return std::unexpected(std::string("expected an object"));
  out.clear();
  for (const auto& [key, value] : *members) {
    const std::string* text = value.string();
    // Members read before the bad one stay in out, so a caller must drop it on an error; the
    // record reader passes in a fresh value for this reason.
    if (text == nullptr) return std::unexpected(json_quote(key) + ": expected a string");
    out.insert_or_assign(key, *text);
  }
  return {};
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path, uint64_t max_bytes) {
  auto bytes = read_regular_file(path, max_bytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

void save_record(const std::filesystem::path& path,
                 std::expected<std::string, std::string> document) {
  if (!document) {
    // The log sits beside the record, so the folder comes from path and no Env is needed.
    log_line_in(path.parent_path(), fmt::format("records: {} was not saved: {}",
                                                path.filename().string(), document.error()));
    return;
  }
  write_file_replacing(path, std::move(*document));
}

}  // namespace quenlo
