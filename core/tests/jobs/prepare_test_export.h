#pragma once
// A stand-in for the DAWproject reader and the package writer in Prepare tests.
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "jobs/prepare_run.h"
#include "test_files.h"

namespace quenlo::test {

// The reader and package writer as the run sees them: fixed facts, a zip of known bytes, and a
// record of what the run handed them.
struct TestExport {
  ReadExport facts;
  std::string zip_bytes = random_bytes(200'000, 3);
  std::filesystem::path zip_dir;
  std::string zip_name = "lyvo-link-0123456789abcdef.zip";
  std::optional<std::string> read_error;
  std::optional<std::string> pack_error;
  std::function<void()> while_reading;  // e.g. a cancel pressed meanwhile

  std::vector<std::filesystem::path> staging_dirs;
  std::vector<std::optional<double>> tempos;
  std::vector<std::string> names;
  std::vector<std::map<std::string, std::string>> held;
  std::vector<std::filesystem::path> zips;

  ExportReader reader() {
    return [this](const std::filesystem::path&, const std::filesystem::path& staging,
                  std::optional<double> tempo) -> std::expected<ReadExport, std::string> {
      staging_dirs.push_back(staging);
      tempos.push_back(tempo);
      std::filesystem::create_directories(staging);
      write_file(staging / "kick.wav", "staged");
      if (while_reading) while_reading();
      if (read_error) return std::unexpected(*read_error);
      ReadExport read = facts;
      read.write_package = [this](const std::string& name,
                                  const std::map<std::string, std::string>& held_audio)
          -> std::expected<std::filesystem::path, std::string> {
        names.push_back(name);
        held.push_back(held_audio);
        if (pack_error) return std::unexpected(*pack_error);
        std::filesystem::path zip = zip_dir / zip_name;
        write_file(zip, zip_bytes);
        zips.push_back(zip);
        return zip;
      };
      return read;
    };
  }
};

}  // namespace quenlo::test
