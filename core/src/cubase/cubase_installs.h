#pragma once
// What the Mac's files say about Cubase without asking Cubase: the installed applications and
// the projects it opened last. Both answer an empty list rather than an error.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cubase/recent_project.h"
#include "platform/tool_runner.h"

namespace quenlo {

struct CubaseInstall {
  std::string name;      // bundle file name without ".app"
  std::string app_path;  // path of the ".app" bundle
  std::string version;   // CFBundleShortVersionString, trimmed; empty when unreadable
  uint32_t major_version = 0;
  bool has_dawproject = false;
};

// Where installs are looked for and which tool reads their Info.plist; tests point these at
// fake trees and a stub tool.
struct InstallPlaces {
  std::vector<std::filesystem::path> application_folders{"/Applications",
                                                         "/Applications/Steinberg"};
  std::string plutil_path = "/usr/bin/plutil";
};

// Installed Cubase and Nuendo bundles, newest major version first; equal majors keep the
// order they were found in. The version is read with plutil through `tools`.
std::vector<CubaseInstall> find_cubase_installs(const InstallPlaces& places, ToolRunner& tools);

// Cubase's recent projects from Defaults.xml of the newest Cubase or Nuendo preferences
// folder under home that lists any.
std::vector<RecentProject> read_recent_projects(const std::optional<std::string>& home);

// Preferences folders named "Cubase N" or "Nuendo N" (N a version number) in a listing of
// Library/Preferences, as (N, folder), in listing order.
std::vector<std::pair<uint32_t, std::filesystem::path>> preferences_folders(
    const std::filesystem::path& preferences);

// Bounds on what one Defaults.xml may cost: a list longer or nested deeper is not read, and
// items past the first MAX_RECENT_ITEMS are not looked at. The length leaves each of those items
// 4 KiB, several times a full path and name.
inline constexpr size_t MAX_RECENT_XML_DEPTH = 64;
inline constexpr size_t MAX_RECENT_ITEMS = 256;
inline constexpr size_t MAX_RECENT_LIST_BYTES = MAX_RECENT_ITEMS * 4096;

// The recent projects that one Defaults.xml text lists, in document order.
std::vector<RecentProject> recent_projects_in_defaults(std::string_view text);

}  // namespace quenlo
