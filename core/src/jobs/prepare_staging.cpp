#include "jobs/prepare_staging.h"

#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "base/random_id.h"
#include "base/sha256.h"
#include "base/text.h"

namespace quenlo {
namespace {

// The staging folders of the runs alive in this process. Never destroyed, so a detached run
// may end after static destruction.
struct LiveFolders {
  std::mutex mutex;
  std::set<std::filesystem::path> paths;
};

LiveFolders& live_folders() {
  static auto* live = new LiveFolders();
  return *live;
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);  // a link is removed as a link, never followed
}

}  // namespace

std::filesystem::path export_staging_root(const std::filesystem::path& data_folder,
                                          const std::filesystem::path& export_path) {
  std::string digest = sha256_hex(path_text(export_path));
  std::filesystem::path root = data_folder / "work" / ("project-" + digest.substr(0, 12));
  std::error_code ec;
  // Leftovers are cleared inside the root, so it must be a folder of its own: a link in its place
  // is removed as a link (the folder it points to keeps its files), and a stray file goes too.
  std::filesystem::file_status status = std::filesystem::symlink_status(root, ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_directory(status))
    std::filesystem::remove(root, ec);
  std::filesystem::create_directories(root, ec);
  return root;
}

StagingFolder::StagingFolder(const std::filesystem::path& root)
    : path_(root / ("run-" + secure_random_hex(8))) {
  LiveFolders& live = live_folders();
  std::lock_guard lock(live.mutex);
  std::vector<std::filesystem::path> leftovers;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (!live.paths.contains(it->path())) leftovers.push_back(it->path());
  for (const auto& old : leftovers) remove_quietly(old);
  remove_quietly(path_);
  live.paths.insert(path_);
}

StagingFolder::~StagingFolder() {
  remove_quietly(path_);
  LiveFolders& live = live_folders();
  std::lock_guard lock(live.mutex);
  live.paths.erase(path_);
}

}  // namespace quenlo
