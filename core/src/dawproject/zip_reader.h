#pragma once
// The DAWproject archive, read through libzip: entries looked up by their exact name, read or
// streamed with their CRC-32 checked, and never allowed to unpack past the size they declare.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct zip;

namespace quenlo {

class ZipReader {
 public:
  // Opens a regular file as a zip archive. Errors are sentences for the user: "Couldn't open
  // {path}: {reason}" when the file can't be opened, "This file isn't a DAWproject (it isn't a
  // zip)." when it isn't an archive.
  static std::expected<ZipReader, std::string> open(const std::filesystem::path& path);

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  // The index of the entry named exactly `name`.
  std::optional<uint64_t> find(std::string_view name) const;
  // The entry's uncompressed size as its headers declare it.
  std::optional<uint64_t> declared_size(uint64_t index) const;

  // The whole entry. An entry that declares more than `max_bytes` is refused before anything is
  // unpacked ("{name} is larger than {limit}."); read failures, a CRC mismatch and an entry that
  // unpacks past its declared size give "Couldn't read {name} from the DAWproject: {reason}".
  std::expected<std::string, std::string> read_all(uint64_t index, std::string_view name,
                                                   uint64_t max_bytes) const;

  // Streams the entry into an open file descriptor through a fixed buffer, with the same checks
  // as read_all but without a size limit of its own. Write failures give "Couldn't write
  // {target}: {reason}".
  std::expected<void, std::string> copy_to(uint64_t index, std::string_view name, int fd,
                                           std::string_view target) const;

 private:
  explicit ZipReader(struct zip* archive) : archive_(archive) {}
  struct zip* archive_ = nullptr;
};

}  // namespace quenlo
