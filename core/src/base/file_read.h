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

}  // namespace quenlo
