#pragma once
// Pieces of the upload package: the gzip stream of the Live Set and the SHA-256 of an audio
// file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quenlo {

// A gzip stream at level 9 with the fixed 10-byte header 1F 8B 08 00 00000000 02 FF (no flags,
// no time, extra flags 2, operating system unknown), so the same document always packs to the
// same bytes.
std::expected<std::string, std::string> gzip_document(std::string_view text);

// The same stream built from pieces of text as they come; the bytes do not depend on how the
// text is cut. Once its output passes `max_bytes` it takes no more input, so a document far too
// big to send is never compressed whole.
class GzipWriter {
 public:
  static std::expected<GzipWriter, std::string> start(uint64_t max_bytes);
  GzipWriter(GzipWriter&&) noexcept;
  GzipWriter& operator=(GzipWriter&&) noexcept;
  ~GzipWriter();

  // False once the output has passed the limit or the compressor failed.
  bool add(std::string_view text);
  bool over_limit() const;
  // The whole stream; an error when the compressor failed.
  std::expected<std::string, std::string> finish();

 private:
  struct State;
  explicit GzipWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The file's SHA-256 as 64 lower-case hex digits, read in 8 KiB pieces; empty when the file
// can't be opened or read, or isn't a regular file.
std::string sha256_file(const std::filesystem::path& path);
// The digests of many files, in their order, read on a few threads at once.
std::vector<std::string> sha256_files(const std::vector<std::filesystem::path>& paths);

}  // namespace quenlo
