#include "dawproject/zip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "base/text.h"

namespace quenlo {
namespace {

// 1980-01-01 00:00:00 in MS-DOS form.
constexpr zip_uint16_t DOS_TIME = 0x0000;
constexpr zip_uint16_t DOS_DATE = 0x0021;

// What a source of plain bytes of this size tells: libzip lays the entry out by it.
zip_int64_t stat_of_size(zip_stat_t& st, uint64_t size) {
  zip_stat_init(&st);
  st.size = size;
  st.comp_size = size;
  st.comp_method = ZIP_CM_STORE;
  st.encryption_method = ZIP_EM_NONE;
  st.valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  return sizeof(zip_stat_t);
}

// The commands that the entry sources below answer alike.
zip_int64_t common_command(zip_error_t& error, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  switch (cmd) {
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&error, data, len);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// A made entry as libzip reads it: the bytes exist from open to close only.
struct MadeEntry {
  std::function<std::string()> make;
  std::optional<uint64_t> size;  // known once made
  std::string bytes;
  size_t at = 0;
  zip_error_t error{};
};

bool make_bytes(MadeEntry& e) {
  try {
    e.bytes = e.make();
    e.size = e.bytes.size();
    return true;
  } catch (...) {
    zip_error_set(&e.error, ZIP_ER_MEMORY, 0);
    return false;
  }
}

zip_int64_t made_entry(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto& e = *static_cast<MadeEntry*>(user);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      e.at = 0;
      return make_bytes(e) ? 0 : -1;
    case ZIP_SOURCE_READ: {
      const size_t n = static_cast<size_t>(std::min<zip_uint64_t>(len, e.bytes.size() - e.at));
      std::memcpy(data, e.bytes.data() + e.at, n);
      e.at += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      std::string().swap(e.bytes);
      return 0;
    case ZIP_SOURCE_STAT: {
      // Unless the entry was opened before, the size is made here, once, and the bytes dropped
      // again.
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &e.error);
      if (st == nullptr) return -1;
      if (!e.size) {
        if (!make_bytes(e)) return -1;
        std::string().swap(e.bytes);
      }
      return stat_of_size(*st, *e.size);
    }
    case ZIP_SOURCE_FREE:
      zip_error_fini(&e.error);
      delete &e;
      return 0;
    default:
      return common_command(e.error, data, len, cmd);
  }
}

std::string libzip_text(int code, int system_error) {
  zip_error_t error;
  zip_error_init(&error);
  zip_error_set(&error, code, system_error);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// A file entry as libzip reads it. The file is opened only as its entry is written, by then
// perhaps long after it was checked: opened without blocking and read only when it is still a
// regular file, since a FIFO put in its place would hold the close, and the Prepare with it, for
// good. At most the size seen when it was added is read, as libzip's own file source does.
struct FileEntry {
  std::string path;
  uint64_t size = 0;
  uint64_t left = 0;
  int fd = -1;
  zip_error_t error{};

  void close_file() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

bool open_regular(FileEntry& e) {
  e.close_file();
  e.fd = ::open(e.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (e.fd < 0) {
    zip_error_set(&e.error, ZIP_ER_OPEN, errno);
    return false;
  }
  struct stat st {};
  if (::fstat(e.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    zip_error_set(&e.error, ZIP_ER_CHANGED, 0);
    e.close_file();
    return false;
  }
  e.left = e.size;
  return true;
}

zip_int64_t file_entry(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto& e = *static_cast<FileEntry*>(user);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      return open_regular(e) ? 0 : -1;
    case ZIP_SOURCE_READ: {
      const auto want = static_cast<size_t>(std::min<zip_uint64_t>(len, e.left));
      ssize_t n = 0;
      do n = ::read(e.fd, data, want);
      while (n < 0 && errno == EINTR);
      if (n < 0) {
        zip_error_set(&e.error, ZIP_ER_READ, errno);
        return -1;
      }
      e.left -= static_cast<uint64_t>(n);
      return n;
    }
    case ZIP_SOURCE_CLOSE:
      e.close_file();
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &e.error);
      return st != nullptr ? stat_of_size(*st, e.size) : -1;
    }
    case ZIP_SOURCE_FREE:
      e.close_file();
      zip_error_fini(&e.error);
      delete &e;
      return 0;
    default:
      return common_command(e.error, data, len, cmd);
  }
}

// A source that reads through `callback` and owns `entry` from here on: libzip frees it with the
// source, and a source that can't be made frees it at once.
template <class Entry>
zip_source_t* entry_source(zip_t* archive, zip_source_callback callback, Entry* entry) {
  zip_error_init(&entry->error);
  zip_source_t* source = zip_source_function(archive, callback, entry);
  if (source == nullptr) {
    zip_error_fini(&entry->error);
    delete entry;
  }
  return source;
}

}  // namespace

std::expected<ZipWriter, std::string> ZipWriter::create(const std::filesystem::path& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_TRUNCATE, &code);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected("Couldn't start " + path_text(path) + ": " + text);
  }
  return ZipWriter(archive);
}

ZipWriter::ZipWriter(ZipWriter&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)), buffers_(std::move(other.buffers_)) {}

ZipWriter::~ZipWriter() {
  if (archive_ != nullptr) zip_discard(archive_);
}

std::string ZipWriter::error_text() const {
  return zip_strerror(archive_);
}

std::expected<void, std::string> ZipWriter::finish_entry(int64_t index, ZipMethod method) {
  if (index < 0) return std::unexpected(error_text());
  auto i = static_cast<zip_uint64_t>(index);
  int rc = 0;
  switch (method) {
    case ZipMethod::Store:
      rc = zip_set_file_compression(archive_, i, ZIP_CM_STORE, 0);
      break;
    case ZipMethod::FastDeflate:
      rc = zip_set_file_compression(archive_, i, ZIP_CM_DEFLATE, 1);
      break;
    case ZipMethod::BestDeflate:
      rc = zip_set_file_compression(archive_, i, ZIP_CM_DEFLATE, 9);
      break;
  }
  if (rc != 0 || zip_file_set_dostime(archive_, i, DOS_TIME, DOS_DATE, 0) != 0)
    return std::unexpected(error_text());
  return {};
}

std::expected<void, std::string> ZipWriter::add_source(std::string_view name,
                                                       struct zip_source* source,
                                                       ZipMethod method) {
  std::string entry(name);
  zip_int64_t index = zip_file_add(archive_, entry.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) zip_source_free(source);
  return finish_entry(index, method);
}

std::expected<void, std::string> ZipWriter::add_bytes(std::string_view name, std::string bytes,
                                                      ZipMethod method) {
  const std::string& kept = buffers_.emplace_back(std::move(bytes));
  zip_source_t* source = zip_source_buffer(archive_, kept.data(), kept.size(), 0);
  if (source == nullptr) return std::unexpected(error_text());
  return add_source(name, source, method);
}

std::expected<void, std::string> ZipWriter::add_made(std::string_view name,
                                                     std::function<std::string()> make,
                                                     ZipMethod method) {
  auto* entry = new MadeEntry;
  entry->make = std::move(make);
  zip_source_t* source = entry_source(archive_, made_entry, entry);
  if (source == nullptr) return std::unexpected(error_text());
  return add_source(name, source, method);
}

std::expected<void, std::string> ZipWriter::add_file(std::string_view name,
                                                     const std::filesystem::path& file,
                                                     ZipMethod method) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::unexpected(libzip_text(ZIP_ER_OPEN, errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(libzip_text(ZIP_ER_CHANGED, 0));
  auto* entry = new FileEntry;
  entry->path = file.native();
  entry->size = static_cast<uint64_t>(st.st_size);
  zip_source_t* source = entry_source(archive_, file_entry, entry);
  if (source == nullptr) return std::unexpected(error_text());
  return add_source(name, source, method);
}

std::expected<void, std::string> ZipWriter::close() {
  if (zip_close(archive_) != 0) {
    std::string text = error_text();
    zip_discard(archive_);
    archive_ = nullptr;
    return std::unexpected(text);
  }
  archive_ = nullptr;
  buffers_.clear();
  return {};
}

}  // namespace quenlo
