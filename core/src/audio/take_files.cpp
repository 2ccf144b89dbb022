#include "audio/take_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

bool write_all(int fd, ByteView bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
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
  fs::path part = fs::path(path).replace_extension("part");
  bool ok = write_file_bytes(part, bytes).has_value();
  if (ok) {
    fs::rename(part, path, ec);
    ok = !ec;
  }
  if (!ok) fs::remove(part, ec);
}

std::expected<void, std::string> write_file_bytes(const fs::path& path, ByteView bytes) {
  return write_file_streamed(path, [bytes](const ByteSink& sink) { return sink(bytes); });
}

std::expected<void, std::string> write_file_streamed(const fs::path& path,
                                                     const ByteProducer& produce) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return system_error_text(errno);
  auto produced = produce([fd](ByteView piece) -> std::expected<void, std::string> {
    if (!write_all(fd, piece)) return system_error_text(errno);
    return {};
  });
  if (::close(fd) != 0 && produced) return system_error_text(errno);
  return produced;
}

std::expected<void, std::string> replace_take_file(const fs::path& path, ByteView bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return write_file_bytes(path, bytes);
  bool ok =
      write_all(fd, bytes) &&
      retry_on_signal([&] { return ::ftruncate(fd, static_cast<off_t>(bytes.size())); }) == 0 &&
      retry_on_signal([&] { return ::fsync(fd); }) == 0;
  int err = errno;
  ::close(fd);
  if (!ok) return system_error_text(err);
  return {};
}

std::expected<Bytes, std::string> read_file_bytes(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return system_error_text(errno);
  // The size fstat reports sizes the buffer once, and the reads go straight into it; a file that
  // is longer than it said is still read to its end.
  struct stat st {};
  const size_t expected =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0;
  Bytes out(expected);
  size_t have = 0;
  uint8_t more[65536];
  for (;;) {
    // Past the expected size, reads go through a small buffer, so the end costs no growth.
    const bool past = have == out.size();
    ssize_t n =
        past ? ::read(fd, more, sizeof more) : ::read(fd, out.data() + have, out.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return system_error_text(err);
    }
    if (n == 0) break;
    if (past) out.insert(out.end(), more, more + n);
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(have);
  return out;
}

}  // namespace quenlo
