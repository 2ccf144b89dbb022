#pragma once
// Whole-file writes that replace a file in one step: a reader sees the old content or the new,
// never a mix. Failures are not reported: a record that cannot be written keeps its old content.
#include <filesystem>
#include <string>
#include <system_error>

namespace quenlo {

// Writes bytes to "<path with extension tmp>" (private to the owner from the start), then
// renames it over path.
void write_file_replacing(const std::filesystem::path& path, std::string bytes);
std::error_code restrict_file_to_owner(const std::filesystem::path& path);

// Writes every byte, retrying interrupted and short writes; false on an error.
bool write_all(int fd, const char* data, size_t size);

}  // namespace quenlo
