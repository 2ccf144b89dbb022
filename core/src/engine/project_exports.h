#pragma once
// Finding the DAWproject export that Cubase wrote next to a project. Nothing here locks or keeps
// state; a folder or entry that cannot be read simply yields nothing.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/engine.h"

namespace quenlo {

// Whether a file name has the extension "dawproject" (exactly; ".dawproject" alone has none).
bool has_dawproject_extension(std::string_view file_name);

// The export that one directory entry is, by its name and its own metadata (a symbolic link is
// not followed); none for another name, unreadable metadata or a time before 1970.
std::optional<ExportFile> export_candidate(const std::filesystem::directory_entry& entry);

// The one modified last; among equal times the later in the given (listing) order.
std::optional<ExportFile> newest_export(const std::vector<ExportFile>& candidates);

// The newest export directly in the folder (subfolders are not searched).
std::optional<ExportFile> newest_export_in(const std::filesystem::path& folder);

}  // namespace quenlo
