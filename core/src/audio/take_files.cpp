#include "audio/take_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file_read.h"
#include "base/file_replace.h"
#include "base/work_dir.h"

namespace quenlo {
namespace fs = std::filesystem;
namespace {

std::unexpected<std::string> system_error_text(int err) {
  return std::unexpected(std::string(std::strerror(err)));
}

std::string clip_file_stem(std::string_view clip_id) {
  std::string stem;
  for (char c : clip_id) {
    bool keep =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (keep) stem += c;
  }
  return stem;
}

bool write_all_bytes(int fd, ByteView bytes) {
  return write_all(fd, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Runs a call again while a signal interrupts it.
template <typename Call>
int retry_on_signal(Call call) {
  int rc;
  do {
    rc = call();
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// Opens a file for writing without ever waiting on a pipe; only a regular file (or a new one) is
// written. A link is refused rather than followed: every take file is one this system made, so
// a link in its place leads to a file of someone else's, elsewhere.
std::expected<int, std::string> open_regular_for_writing(const fs::path& path, int create_flags) {
  const auto not_regular = std::unexpected(std::string("it is not a regular file"));
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return not_regular;
  int fd = ::open(path.c_str(),
                  O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | create_flags, 0666);
  if (fd < 0) return errno == ELOOP ? not_regular : system_error_text(errno);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return not_regular;
  }
  return fd;
}

}  // namespace

fs::path original_take_path(std::string_view clip_id, const Env& env) {
  return work_dir("originals", env) / (clip_file_stem(clip_id) + ".wav");
}

void keep_take_original(std::string_view clip_id, ByteView bytes, const Env& env) {
  // A clip id with no usable character would share the name ".wav" with every other such id.
  if (clip_file_stem(clip_id).empty()) return;
  fs::path path = original_take_path(clip_id, env);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) return;
  // A temporary of its own per writer: an import and the volume worker may keep the same clip at
  // once, and neither may ever rename the other's half-written file into place.
  (void)replace_file_whole(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::expected<void, std::string> write_file_bytes(const fs::path& path, ByteView bytes) {
  return write_file_streamed(path, [bytes](const ByteSink& sink) { return sink(bytes); });
}

std::expected<void, std::string> write_file_streamed(const fs::path& path,
                                                     const ByteProducer& produce) {
  auto opened = open_regular_for_writing(path, O_CREAT | O_TRUNC);
  if (!opened) return std::unexpected(opened.error());
  const int fd = *opened;
  auto produced = produce([fd](ByteView piece) -> std::expected<void, std::string> {
    if (!write_all_bytes(fd, piece)) return system_error_text(errno);
    return {};
  });
  if (::close(fd) != 0 && produced) return system_error_text(errno);
  return produced;
}

std::expected<void, std::string> replace_take_file(const fs::path& path, ByteView bytes) {
  auto opened = open_regular_for_writing(path, O_CREAT);
  if (!opened) return std::unexpected(opened.error());
  const int fd = *opened;
  bool ok =
      write_all_bytes(fd, bytes) &&
      retry_on_signal([&] { return ::ftruncate(fd, static_cast<off_t>(bytes.size())); }) == 0 &&
      retry_on_signal([&] { return ::fsync(fd); }) == 0;
  int err = errno;
  ::close(fd);
  if (!ok) return system_error_text(err);
  return {};
}

std::expected<Bytes, std::string> read_file_bytes(const fs::path& path) {
  return read_regular_file_bytes(path, MAX_TAKE_BYTES);
}

}  // namespace quenlo
