#pragma once
// The upload package, written through libzip: named entries from memory, made as they are
// written, or streamed from files, each with its compression and the fixed time 1980-01-01
// 00:00:00.
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

struct zip;
struct zip_source;

namespace quenlo {

enum class ZipMethod { Store, FastDeflate, BestDeflate };

class ZipWriter {
 public:
  // Starts an archive over the (new, empty) file at path; nothing is written before close().
  static std::expected<ZipWriter, std::string> create(const std::filesystem::path& path);

  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) = delete;
  ~ZipWriter();  // an archive not closed is dropped

  std::expected<void, std::string> add_bytes(std::string_view name, std::string bytes,
                                             ZipMethod method);
  // An entry whose bytes are made only while the archive is closed, one entry at a time, and
  // dropped at once: entries that are each small but many never sit in memory together. make is
  // called twice (for the size, then for the bytes) and must give the same bytes each time.
  std::expected<void, std::string> add_made(std::string_view name,
                                            std::function<std::string()> make, ZipMethod method);
  // The file is read when the archive is closed, through a fixed buffer: at most the size it had
  // when added, and only while it is still a regular file.
  std::expected<void, std::string> add_file(std::string_view name,
                                            const std::filesystem::path& file, ZipMethod method);
  // Writes every entry and the central directory; the error is libzip's text.
  std::expected<void, std::string> close();

 private:
  explicit ZipWriter(struct zip* archive) : archive_(archive) {}
  // Adds the entry and takes the source over, also on failure.
  std::expected<void, std::string> add_source(std::string_view name, struct zip_source* source,
                                              ZipMethod method);
  std::expected<void, std::string> finish_entry(int64_t index, ZipMethod method);
  std::string error_text() const;

  struct zip* archive_ = nullptr;
  std::deque<std::string> buffers_;  // kept until close: libzip reads them then
};

}  // namespace quenlo
