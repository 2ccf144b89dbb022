#include "base/file_read.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <concepts>
#include <cstring>
#include <utility>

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

template <class Buffer>
std::expected<Buffer, std::string> read_capped(const std::filesystem::path& path,
                                               uint64_t max_bytes) {
  auto file = RegularFileStream::open(path, max_bytes);
  if (!file) return std::unexpected(std::move(file.error()));
  Buffer out;
  size_t filled = 0;
  std::string error;
  // Fills [from, to) of the buffer as far as the file goes.
  auto fill = [&](char* data, size_t from, size_t to) {
    while (from < to) {
      auto n = file->read(data + from, to - from);
      if (!n) {
        error = std::move(n.error());
        break;
      }
      if (*n == 0) break;
      from += *n;
    }
    return from;
  };
  // One byte more than the size shows the end without growing the buffer. A text buffer is not
  // cleared first: the read writes every byte that stays.
  const size_t first_size = static_cast<size_t>(file->size()) + 1;
  if constexpr (std::same_as<Buffer, std::string>) {
    out.resize_and_overwrite(first_size,
                             [&](char* data, size_t n) { return filled = fill(data, 0, n); });
    out.resize(first_size);  // keeps the bytes read; only a file that grew reaches past them
  } else {
    out.resize(first_size);
    filled = fill(reinterpret_cast<char*>(out.data()), 0, first_size);
  }
  // The file grew while it was read: go on; the stream stops it past the cap.
  while (error.empty() && filled == out.size()) {
    out.resize(std::min<uint64_t>(out.size() * 2, max_bytes + 1));
    filled = fill(reinterpret_cast<char*>(out.data()), filled, out.size());
  }
  if (!error.empty()) return std::unexpected(std::move(error));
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

std::expected<RegularFileStream, std::string> RegularFileStream::open(
    const std::filesystem::path& path, uint64_t max_bytes) {
  // Checked before the open too: opening a device can have effects of its own.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return system_error_text(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(NOT_REGULAR));
  // Non-blocking, so a pipe swapped in after the check cannot hold the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return system_error_text(errno);
  RegularFileStream file(fd, 0, max_bytes);
  if (::fstat(fd, &st) != 0) return system_error_text(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(NOT_REGULAR));
  file.size_ = static_cast<uint64_t>(std::max<off_t>(st.st_size, 0));
  if (file.size_ > max_bytes) return too_large(max_bytes);
  return file;
}

RegularFileStream::RegularFileStream(RegularFileStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      max_bytes_(other.max_bytes_),
      taken_(other.taken_) {}

RegularFileStream& RegularFileStream::operator=(RegularFileStream&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    max_bytes_ = other.max_bytes_;
    taken_ = other.taken_;
  }
  return *this;
}

RegularFileStream::~RegularFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<size_t, std::string> RegularFileStream::read(char* data, size_t room) {
  for (;;) {
    const ssize_t n = ::read(fd_, data, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_error_text(errno);
    taken_ += static_cast<uint64_t>(n);
    if (taken_ > max_bytes_) return too_large(max_bytes_);
    return static_cast<size_t>(n);
  }
}

}  // namespace quenlo
