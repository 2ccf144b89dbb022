#pragma once
// Whole-file reads of files that anyone may have put in place: the data folder's records, Cubase's
// preferences, take files named by a restored project. Only regular files are read (a pipe would
// block, a device never ends), the open never waits, and no read passes its cap.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace quenlo {

// Far above any record file, settings file or preferences file the system reads.
inline constexpr uint64_t MAX_RECORD_BYTES = 64ull << 20;  // 64 MiB

// The whole file at path (a symbolic link is followed) when it is a regular file of at most
// max_bytes. Errors are short texts to follow "Couldn't ...: ": the system's text,
// "it is not a regular file" or "it is larger than N MB" (N bytes for a cap below 1 MB).
std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path,
                                                          uint64_t max_bytes);
std::expected<std::vector<uint8_t>, std::string> read_regular_file_bytes(
    const std::filesystem::path& path, uint64_t max_bytes);

// The same file read piece by piece, for readers that take it as it comes: the same checks at the
// open, the same texts, and a read that fails once more than max_bytes have come.
class RegularFileStream {
 public:
  static std::expected<RegularFileStream, std::string> open(const std::filesystem::path& path,
                                                            uint64_t max_bytes);
  RegularFileStream(RegularFileStream&& other) noexcept;
  RegularFileStream& operator=(RegularFileStream&& other) noexcept;
  ~RegularFileStream();

  // The file's size when it was opened.
  uint64_t size() const { return size_; }
  // Up to room bytes into data: how many, 0 at the end of the file.
  std::expected<size_t, std::string> read(char* data, size_t room);

 private:
  RegularFileStream(int fd, uint64_t size, uint64_t max_bytes)
      : fd_(fd), size_(size), max_bytes_(max_bytes) {}
  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t max_bytes_ = 0;
  uint64_t taken_ = 0;
};

}  // namespace quenlo
