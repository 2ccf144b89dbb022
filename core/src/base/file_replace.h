#pragma once
// Whole-file writes that replace a file in one step: a reader sees the old content or the new,
// never a mix.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace quenlo {

// Writes the bytes to a temporary sibling of its own ("<name without extension>.<16 hex
// digits>.tmp", created new, never through a link, private to the owner from the start), flushes
// it and renames it over path. Two writers of one path never share a temporary; on a failure the
// temporary is removed and path keeps its old content. Errors are the system's text.
std::expected<void, std::string> replace_file_whole(const std::filesystem::path& path,
                                                    const char* data, size_t size);

// replace_file_whole for the record files, whose writers are not told of a failure. It first
// removes the record's stale temporaries, so those of writes cut short do not pile up.
void write_file_replacing(const std::filesystem::path& path, std::string bytes);

// Removes what writes of path left behind when the process ended between creating a temporary
// and renaming it (and the fixed "<name>.tmp" of older versions).
void remove_temporary_siblings(const std::filesystem::path& path);

// A temporary unchanged this long belongs to no live writer: a write takes seconds at most, and
// a process sharing the folder may be writing the younger ones.
constexpr std::chrono::hours STALE_TEMPORARY_AGE{1};

// Removes the temporaries of path, as regular files, last changed at least STALE_TEMPORARY_AGE
// ago.
void remove_stale_temporaries(const std::filesystem::path& path);

std::error_code restrict_file_to_owner(const std::filesystem::path& path);

// Writes every byte, retrying interrupted and short writes; false on an error. A write that would
// take the file past the process's file-size limit fails with EFBIG before any byte is written,
// since passing it sends a signal that ends the host.
bool write_all(int fd, const char* data, size_t size);

}  // namespace quenlo
