#include "dawproject/zip_writer.h"

#include <zip.h>

#include <utility>

#include "base/text.h"

namespace quenlo {
namespace {

// 1980-01-01 00:00:00 in MS-DOS form.
constexpr zip_uint16_t DOS_TIME = 0x0000;
constexpr zip_uint16_t DOS_DATE = 0x0021;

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

std::expected<void, std::string> ZipWriter::add_bytes(std::string_view name, std::string bytes,
                                                      ZipMethod method) {
  const std::string& kept = buffers_.emplace_back(std::move(bytes));
  zip_source_t* source = zip_source_buffer(archive_, kept.data(), kept.size(), 0);
  if (source == nullptr) return std::unexpected(error_text());
  std::string entry(name);
  zip_int64_t index = zip_file_add(archive_, entry.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) zip_source_free(source);
  return finish_entry(index, method);
}

std::expected<void, std::string> ZipWriter::add_file(std::string_view name,
                                                     const std::filesystem::path& file,
                                                     ZipMethod method) {
  zip_source_t* source = zip_source_file(archive_, file.c_str(), 0, -1);
  if (source == nullptr) return std::unexpected(error_text());
  std::string entry(name);
  zip_int64_t index = zip_file_add(archive_, entry.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) zip_source_free(source);
  return finish_entry(index, method);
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
