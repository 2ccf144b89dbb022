#include "dawproject/zip_writer.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "base/text.h"

namespace quenlo {
namespace {

// 1980-01-01 00:00:00 in MS-DOS form.
constexpr zip_uint16_t DOS_TIME = 0x0000;
constexpr zip_uint16_t DOS_DATE = 0x0021;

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
      // What a buffer tells: libzip lays the entry out by its size. Unless the entry was opened
      // before, the size is made here, once, and the bytes dropped again.
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &e.error);
      if (st == nullptr) return -1;
      if (!e.size) {
        if (!make_bytes(e)) return -1;
        std::string().swap(e.bytes);
      }
      zip_stat_init(st);
      st->size = *e.size;
      st->comp_size = *e.size;
      st->comp_method = ZIP_CM_STORE;
      st->encryption_method = ZIP_EM_NONE;
      st->valid =
          ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&e.error, data, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&e.error);
      delete &e;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&e.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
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
  zip_error_init(&entry->error);
  zip_source_t* source = zip_source_function(archive_, made_entry, entry);
  if (source == nullptr) {
    zip_error_fini(&entry->error);
    delete entry;
    return std::unexpected(error_text());
  }
  return add_source(name, source, method);
}

std::expected<void, std::string> ZipWriter::add_file(std::string_view name,
                                                     const std::filesystem::path& file,
                                                     ZipMethod method) {
  zip_source_t* source = zip_source_file(archive_, file.c_str(), 0, -1);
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
