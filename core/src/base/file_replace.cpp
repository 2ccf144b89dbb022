#include "base/file_replace.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/random_id.h"

namespace quenlo {
namespace fs = std::filesystem;
namespace {

constexpr size_t TEMP_RANDOM_BYTES = 8;
constexpr int TEMP_NAME_ATTEMPTS = 8;

std::unexpected<std::string> system_error_text(int err) {
  return std::unexpected(std::string(std::strerror(err)));
}

// "settings.json" -> "settings", ".session" -> ".session": the part before the random digits.
std::string temporary_prefix(const fs::path& path) {
  return fs::path(path.filename()).replace_extension().string() + ".";
}

bool is_hex_digits(std::string_view text, size_t count) {
  if (text.size() != count) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A new file beside path under a name no other writer holds; -1 with errno on a failure.
int create_temporary(const fs::path& path, fs::path& tmp) {
  for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
    std::string random;
    try {
      random = secure_random_hex(TEMP_RANDOM_BYTES);
    } catch (const std::exception&) {
      errno = EIO;
      return -1;
    }
    tmp = path.parent_path() / (temporary_prefix(path) + random + ".tmp");
    // Private from the start, so the content is never readable by others, even briefly.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Calls visit with each name beside path that a write of path gives its temporary.
template <typename Visit>
void for_each_temporary(const fs::path& path, Visit visit) {
  const std::string prefix = temporary_prefix(path);
  std::error_code ec;
  fs::directory_iterator it(path.parent_path().empty() ? fs::path(".") : path.parent_path(), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() + 4 || !name.starts_with(prefix) || !name.ends_with(".tmp"))
      continue;
    std::string_view middle = std::string_view(name).substr(prefix.size());
    middle.remove_suffix(4);
    if (is_hex_digits(middle, TEMP_RANDOM_BYTES * 2)) visit(it->path());
  }
}

// Whether size more bytes at the file's end (or offset, the larger) stay within the soft limit.
bool within_file_size_limit(int fd, size_t size) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return true;
  off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0 || (::fcntl(fd, F_GETFL) & O_APPEND) != 0) at = st.st_size;
  return static_cast<uint64_t>(at) + size <= static_cast<uint64_t>(limit.rlim_cur);
}

}  // namespace

bool write_all(int fd, const char* data, size_t size) {
  if (!within_file_size_limit(fd, size)) {
    errno = EFBIG;
    return false;
  }
  while (size > 0) {
    ssize_t w = ::write(fd, data, size);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    size -= static_cast<size_t>(w);
  }
  return true;
}

std::error_code restrict_file_to_owner(const fs::path& path) {
  int rc;
  do {
    rc = ::chmod(path.c_str(), 0600);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? std::error_code() : std::error_code(errno, std::generic_category());
}

std::expected<void, std::string> replace_file_whole(const fs::path& path, const char* data,
                                                    size_t size) {
  fs::path tmp;
  int fd = create_temporary(path, tmp);
  if (fd < 0) return system_error_text(errno);
  (void)::fchmod(fd, 0600);  // a umask cannot widen it, but keep the bits exact
  // Flushed before the rename so a crash leaves either the old file or the whole new one.
  bool ok = write_all(fd, data, size) && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (ok) return {};
  ::unlink(tmp.c_str());
  return system_error_text(err);
}

void write_file_replacing(const fs::path& path, std::string bytes) {
  // Before the write, so the room they took is free for it on a nearly full disk.
  remove_stale_temporaries(path);
  (void)replace_file_whole(path, bytes.data(), bytes.size());
}

void remove_temporary_siblings(const fs::path& path) {
  std::error_code ec;
  fs::remove(path.parent_path() / (temporary_prefix(path) + "tmp"), ec);
  for_each_temporary(path, [](const fs::path& tmp) {
    std::error_code remove_ec;
    fs::remove(tmp, remove_ec);
  });
}

void remove_stale_temporaries(const fs::path& path) {
  const auto now = fs::file_time_type::clock::now();
  for_each_temporary(path, [now](const fs::path& tmp) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(tmp, ec))) return;
    const auto changed = fs::last_write_time(tmp, ec);
    if (ec || now - changed < STALE_TEMPORARY_AGE) return;
    fs::remove(tmp, ec);
  });
}

}  // namespace quenlo
