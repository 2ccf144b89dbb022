#include "base/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quenlo {
namespace fs = std::filesystem;

bool write_all(int fd, const char* data, size_t size) {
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

void write_file_replacing(const fs::path& path, std::string bytes) {
  fs::path tmp = path;
  tmp.replace_extension("tmp");
  // Created private from the start so the content is never readable by others, even briefly.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)::fchmod(fd, 0600);  // an older tmp file keeps its bits through O_TRUNC
  bool ok = write_all(fd, bytes.data(), bytes.size());
  // Flushed before the rename so a crash leaves either the old record or the whole new one.
  if (ok) ok = ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) return;
  (void)restrict_file_to_owner(tmp);
  std::error_code ec;
  fs::rename(tmp, path, ec);
}

}  // namespace quenlo
