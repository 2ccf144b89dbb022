#include "jobs/device_id.h"

#include <mutex>
#include <optional>

#include "base/file_replace.h"
#include "base/log.h"
#include "base/random_id.h"
#include "base/record_json.h"
#include "base/unicode_text.h"

namespace quenlo {
namespace {

std::optional<std::string> stored_id(const std::filesystem::path& file) {
  std::optional<std::string> text = read_whole_file(file);
  if (!text || to_valid_utf8(*text) != *text) return std::nullopt;
  std::string id(trim_white_space(*text));
  if (id.empty()) return std::nullopt;
  return id;
}

}  // namespace

std::string device_id(const std::filesystem::path& folder) {
  // Runs that start together make one id between them rather than one each.
  static std::mutex first_creation;
  std::lock_guard lock(first_creation);
  const std::filesystem::path file = folder / DEVICE_ID_FILE;
  if (auto id = stored_id(file)) return *id;
  std::string id = secure_random_hex(16);
  // Replaced, not written through: what stood there (a pipe, a link) may not be a plain file.
  write_file_replacing(file, id);
  return id;
}

}  // namespace quenlo
