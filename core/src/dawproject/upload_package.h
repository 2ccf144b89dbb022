#pragma once
// The zip the Prepare run uploads: the gzipped Live Set, the audio the service doesn't hold yet,
// the notes of every MIDI clip as Standard MIDI Files and, when the service holds some of the
// audio, the map of every audio file to its SHA-256.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>

#include "dawproject/daw_project.h"
#include "platform/env.h"

namespace quenlo {

// The service's limits.
struct PackageLimits {
  uint64_t max_live_set_gzip_bytes = 52'428'800;  // 50 MB
  size_t max_samples = 400;
  uint64_t min_sample_bytes = 256;
  uint64_t max_sample_bytes = 536'870'912;  // 512 MB
  uint64_t max_zip_bytes = 5'242'880'000;   // 5000 MB
};

struct PackageOptions {
  const Env& env;  // TMPDIR comes from here
  PackageLimits limits;
};

// `held`: SHA-256 text to the service's name for audio it already holds; `has_held`: whether
// that map has entries. Returns the path of "lyvo-link-{16 hex}.zip" in the temporary folder,
// or a sentence for the user; a zip begun before a failure is deleted. Blocks on file I/O.
std::expected<std::filesystem::path, std::string> write_upload_package(
    const DawProject& project, const std::map<std::string, std::string>& held, bool has_held,
    const PackageOptions& options);

// The folder the package goes into: TMPDIR when set and not empty, else /tmp.
std::filesystem::path package_temp_dir(const Env& env);

}  // namespace quenlo
