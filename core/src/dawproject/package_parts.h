#pragma once
// Pieces of the upload package: the gzip stream of the Live Set and the SHA-256 of an audio
// file.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quenlo {

// A gzip stream at level 9 with the fixed 10-byte header 1F 8B 08 00 00000000 02 FF (no flags,
// no time, extra flags 2, operating system unknown), so the same document always packs to the
// same bytes.
std::expected<std::string, std::string> gzip_document(std::string_view text);

// The file's SHA-256 as 64 lower-case hex digits, read in 8 KiB pieces; empty when the file
// can't be opened or read, or isn't a regular file.
std::string sha256_file(const std::filesystem::path& path);
// The digests of many files, in their order, read on a few threads at once.
std::vector<std::string> sha256_files(const std::vector<std::filesystem::path>& paths);

}  // namespace quenlo
