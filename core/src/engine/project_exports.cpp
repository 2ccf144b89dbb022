/*
 * Finds the most recently modified DAWproject export lying directly in one folder.
 * newest_export_in lists the folder, export_candidate turns an entry into a path, time and size or
 * drops it, and newest_export picks the winner from what is left.
 */
#include "engine/project_exports.h"

#include <sys/stat.h>

namespace quenlo {
namespace fs = std::filesystem;

bool has_dawproject_extension(std::string_view file_name) {
  size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  // Only the text after the last dot counts: "Song.v2.dawproject" passes, "Song.dawproject.bak"
  // does not.
  return file_name.substr(dot + 1) == "dawproject";
}

std::optional<ExportFile> export_candidate(const fs::directory_entry& entry) {
  const fs::path& path = entry.path();
  if (!has_dawproject_extension(path.filename().native())) return std::nullopt;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  // Negative seconds would wrap to a huge value in the unsigned cast below and win every
  // comparison.
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  // 12 s and 345,678,901 ns become 12,345 ms; the rest of the nanoseconds is cut off.
  uint64_t ms = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000 +
                static_cast<uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
  return ExportFile{path.string(), ms, static_cast<uint64_t>(st.st_size)};
}

std::optional<ExportFile> newest_export(const std::vector<ExportFile>& candidates) {
  const ExportFile* newest = nullptr;
  for (const ExportFile& c : candidates)
    if (newest == nullptr || c.modified_ms >= newest->modified_ms) newest = &c;
  if (newest == nullptr) return std::nullopt;
  return *newest;
}

std::optional<ExportFile> newest_export_in(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<ExportFile> candidates;
  // A listing that breaks off keeps what it found so far.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (auto candidate = export_candidate(*it)) candidates.push_back(std::move(*candidate));
  }
  return newest_export(candidates);
}

}  // namespace quenlo
