#include "base/file_read.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <concepts>
#include <cstring>

namespace quenlo {
namespace {

constexpr const char* NOT_REGULAR = "it is not a regular file";

std::unexpected<std::string> system_error_text(int err) {
  return std::unexpected(std::string(std::strerror(err)));
}

std::unexpected<std::string> too_large(uint64_t max_bytes) {
  constexpr uint64_t MB = 1'048'576;
  if (max_bytes < MB) return std::unexpected(fmt::format("it is larger than {} bytes", max_bytes));
  return std::unexpected(fmt::format("it is larger than {} MB", max_bytes / MB));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

template <class Buffer>
std::expected<Buffer, std::string> read_capped(const std::filesystem::path& path,
                                               uint64_t max_bytes) {
  // Checked before the open too: opening a device can have effects of its own.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return system_error_text(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(NOT_REGULAR));
  // Non-blocking, so a pipe swapped in after the check cannot hold the open.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return system_error_text(errno);
  if (::fstat(fd.get(), &st) != 0) return system_error_text(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(NOT_REGULAR));
  const auto size = static_cast<uint64_t>(std::max<off_t>(st.st_size, 0));
  if (size > max_bytes) return too_large(max_bytes);

  Buffer out;
  size_t filled = 0;
  int err = 0;
  // Fills [from, to) of the buffer as far as the file goes.
  auto fill = [&](uint8_t* data, size_t from, size_t to) {
    while (from < to) {
      ssize_t n = ::read(fd.get(), data + from, to - from);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        err = errno;
        break;
      }
      if (n == 0) break;
      from += static_cast<size_t>(n);
    }
    return from;
  };
  // One byte more than the size shows the end without growing the buffer. A text buffer is not
  // cleared first: the read writes every byte that stays.
  const size_t first_size = static_cast<size_t>(size) + 1;
  if constexpr (std::same_as<Buffer, std::string>) {
    out.resize_and_overwrite(first_size, [&](char* data, size_t n) {
      return filled = fill(reinterpret_cast<uint8_t*>(data), 0, n);
    });
    out.resize(first_size);  // keeps the bytes read; only a file that grew reaches past them
  } else {
    out.resize(first_size);
    filled = fill(out.data(), 0, first_size);
  }
  // The file grew while it was read: go on, but never past the cap.
  while (err == 0 && filled == out.size()) {
    if (filled > max_bytes) return too_large(max_bytes);
    out.resize(std::min<uint64_t>(out.size() * 2, max_bytes + 1));
    filled = fill(reinterpret_cast<uint8_t*>(out.data()), filled, out.size());
  }
  if (err != 0) return system_error_text(err);
  out.resize(filled);
  return out;
}

}  // namespace

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path,
                                                          uint64_t max_bytes) {
  return read_capped<std::string>(path, max_bytes);
}

std::expected<std::vector<uint8_t>, std::string> read_regular_file_bytes(
    const std::filesystem::path& path, uint64_t max_bytes) {
  return read_capped<std::vector<uint8_t>>(path, max_bytes);
}

}  // namespace quenlo
