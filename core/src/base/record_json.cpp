#include "base/record_json.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_replace.h"
#include "base/log.h"

namespace quenlo {
namespace {

// Stores a typed read into out, or passes its error on.
template <class T>
std::expected<void, std::string> store(std::expected<T, std::string> value, T& out) {
  if (!value) return std::unexpected(value.error());
  out = std::move(*value);
  return {};
}

}  // namespace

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
    if (text == nullptr) return std::unexpected(json_quote(key) + ": expected a string");
    out.insert_or_assign(key, *text);
  }
  return {};
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // Sized once from fstat and read straight in; a file longer than it said is still read to
    // its end, through a small buffer.
    bytes.emplace(static_cast<size_t>(st.st_size), '\0');
    size_t have = 0;
    char more[65536];
    for (;;) {
      const bool past = have == bytes->size();
      ssize_t n = past ? ::read(fd, more, sizeof more)
                       : ::read(fd, bytes->data() + have, bytes->size() - have);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        bytes.reset();
        break;
      }
      if (n == 0) {
        bytes->resize(have);
        break;
      }
      if (past) bytes->append(more, static_cast<size_t>(n));
      have += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  return bytes;
}

void save_record(const std::filesystem::path& path,
                 std::expected<std::string, std::string> document) {
  if (document) write_file_replacing(path, std::move(*document));
}

}  // namespace quenlo
