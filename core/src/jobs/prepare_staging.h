#pragma once
// Where a Prepare run stages the export's audio: under "work" in the data folder, in the folder
// "project-" and 12 hex digits of the SHA-256 of the export's path, one folder per run inside it,
// so a run still winding down never has its files removed or overwritten by the next.
#include <filesystem>
#include <string>

namespace quenlo {

// "project-{first 12 hex digits}" under the data folder's "work" folder, created.
std::filesystem::path export_staging_root(const std::filesystem::path& data_folder,
                                          const std::filesystem::path& export_path);

// A run's own staging folder. Claiming one first removes whatever the root holds that no live
// run of this process owns (the leftovers of earlier runs); the folder itself is removed with
// everything in it when the claim ends.
class StagingFolder {
 public:
  explicit StagingFolder(const std::filesystem::path& root);
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quenlo
