/*
 * Opens a zip archive through libzip and unpacks its entries into memory or a file descriptor. A
 * caller opens the archive, finds an entry's index by name, then passes that index to read_all or
 * copy_to, which both run through stream_entry and differ in their sink. The name given along with
 * the index only words the errors. All methods share one libzip handle, so a reader must not be
 * used from two threads at once.
 */
#include "dawproject/zip_reader.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/file_replace.h"
#include "base/text.h"

namespace quenlo {
namespace {

constexpr const char* NOT_A_ZIP = "This file isn't a DAWproject (it isn't a zip).";
constexpr size_t COPY_BUFFER = 8192;

std::string open_error(const std::filesystem::path& path, std::string_view reason) {
  return fmt::format("Couldn't open {}: {}", path_text(path), reason);
}

std::string read_error(std::string_view name, std::string_view reason) {
  return fmt::format("Couldn't read {} from the DAWproject: {}", name, reason);
}

// Closes the entry on every way out of stream_entry, early error returns included.
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Unpacks the entry chunk by chunk into `sink` (a callable taking a pointer and a size and
// returning an error text or nothing). libzip checks the CRC-32 once the entry is read to its
// end; the declared size bounds the reading, so a damaged or hostile entry can't inflate on.
template <class Sink>
std::expected<void, std::string> stream_entry(zip_t* archive, uint64_t index, std::string_view name,
                                              Sink&& sink) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0)
    return std::unexpected(read_error(name, zip_error_strerror(zip_get_error(archive))));
  ZipFilePtr file(zip_fopen_index(archive, index, 0));
  if (!file) return std::unexpected(read_error(name, zip_error_strerror(zip_get_error(archive))));
  std::array<char, COPY_BUFFER> buf;
  uint64_t total = 0;
  for (;;) {
    zip_int64_t n = zip_fread(file.get(), buf.data(), buf.size());
    if (n < 0) return std::unexpected(read_error(name, zip_file_strerror(file.get())));
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    // Tested before the sink gets the chunk, so the sink never receives more than the declared
    // size. With 10000 bytes declared, a total of 8192 passes, and a next chunk of 1809 bytes or
    // more is refused.
    if (total > st.size)
      return std::unexpected(read_error(name, "it unpacks to more than its stated size."));
    if (auto ok = sink(buf.data(), static_cast<size_t>(n)); !ok) return ok;
  }
  // A stream that ends early is an error too, though the sink has already taken the bytes before
  // it.
  if (total != st.size)
    return std::unexpected(read_error(name, "it unpacks to less than its stated size."));
  return {};
}

// Only exact multiples are shown in MB, so the stated limit is never rounded: 52428800 gives "50
// MB", 1000000 gives "1000000 bytes".
std::string size_text(uint64_t bytes) {
  constexpr uint64_t MB = 1024 * 1024;
  if (bytes % MB == 0) return fmt::format("{} MB", bytes / MB);
  return fmt::format("{} bytes", bytes);
}

}  // namespace

std::expected<ZipReader, std::string> ZipReader::open(const std::filesystem::path& path) {
  // Non-blocking, so a FIFO or device named like a project can't hang the read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(open_error(path, std::strerror(errno)));
  struct stat st {};
  // Checks the open descriptor rather than the path, so the file tested is the very one read
  // later.
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    int err = errno;
    ::close(fd);
    return std::unexpected(open_error(path, std::strerror(err)));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(open_error(path, "it isn't a regular file."));
  }
  // libzip reads an empty file as an empty archive; it holds no zip at all.
  if (st.st_size == 0) {
    ::close(fd);
    return std::unexpected(std::string(NOT_A_ZIP));
  }
  // From here on the descriptor belongs to `fp`, and closing that closes both.
  FILE* fp = ::fdopen(fd, "rb");
  if (fp == nullptr) {
    int err = errno;
    ::close(fd);
    return std::unexpected(open_error(path, std::strerror(err)));
  }
  zip_error_t error;
  zip_error_init(&error);
  // On success the source takes over `fp`; on failure it is still ours to close. The range 0, -1
  // covers the whole file.
  zip_source_t* source = zip_source_filep_create(fp, 0, -1, &error);
  if (source == nullptr) {
    std::fclose(fp);
    // The text belongs to `error`, so it is copied before zip_error_fini releases it.
    std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(open_error(path, reason));
  }
  // On success the archive owns the source, so a later zip_discard releases the file as well. On
  // failure the source stays with the caller.
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (archive == nullptr) {
    zip_source_free(source);  // closes the file
    return std::unexpected(std::string(NOT_A_ZIP));
  }
  return ZipReader(archive);
}

// The source is left with a null handle, so its destructor does nothing. It may then only be
// destroyed or assigned to, as the other methods use the handle unchecked.
ZipReader::ZipReader(ZipReader&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)) {}

ZipReader& ZipReader::operator=(ZipReader&& other) noexcept {
  // Without this test, moving a reader onto itself would discard the archive it is meant to keep.
  if (this != &other) {
    if (archive_ != nullptr) zip_discard(archive_);
    archive_ = std::exchange(other.archive_, nullptr);
  }
  return *this;
}

ZipReader::~ZipReader() {
  if (archive_ != nullptr) zip_discard(archive_);
}

std::optional<uint64_t> ZipReader::find(std::string_view name) const {
  std::string key(name);
  // libzip takes a C string, which would end at an embedded NUL and could match an entry with the
  // shorter name.
  if (key.find('\0') != std::string::npos) return std::nullopt;
  zip_int64_t index = zip_name_locate(archive_, key.c_str(), 0);
  if (index < 0) return std::nullopt;
  return static_cast<uint64_t>(index);
}

std::optional<uint64_t> ZipReader::declared_size(uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, index, 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0)
    return std::nullopt;
  return st.size;
}

std::expected<std::string, std::string> ZipReader::read_all(uint64_t index, std::string_view name,
                                                            uint64_t max_bytes) const {
  std::optional<uint64_t> size = declared_size(index);
  if (!size) return std::unexpected(read_error(name, "its size can't be read."));
  // An entry of exactly `max_bytes` is still accepted.
  if (*size > max_bytes)
    return std::unexpected(fmt::format("{} is larger than {}.", name, size_text(max_bytes)));
  // The declared size only bounds the reading; memory grows with the bytes really unpacked.
  constexpr uint64_t RESERVE_AT_MOST = 16 * 1024 * 1024;
  std::string out;
  // An entry declaring 20 MB starts with 16 MB reserved, and append grows the string if more bytes
  // really arrive.
  out.reserve(static_cast<size_t>(std::min(*size, RESERVE_AT_MOST)));
  auto ok = stream_entry(archive_, index, name, [&](const char* data, size_t n) {
    out.append(data, n);
    return std::expected<void, std::string>();
  });
  if (!ok) return std::unexpected(ok.error());
  return out;
}

std::expected<void, std::string> ZipReader::copy_to(uint64_t index, std::string_view name, int fd,
                                                    std::string_view target) const {
  // Bytes go out as they are unpacked, so after an error the descriptor may hold part of the
  // entry; nothing here removes it.
  return stream_entry(
      archive_, index, name, [&](const char* data, size_t n) -> std::expected<void, std::string> {
        if (write_all(fd, data, n)) return {};
        return std::unexpected(fmt::format("Couldn't write {}: {}", target, std::strerror(errno)));
      });
}

}  // namespace quenlo
