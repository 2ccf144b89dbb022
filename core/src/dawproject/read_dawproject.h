#pragma once
// Reads an exported DAWproject file into a DawProject, copying the audio it holds into a
// staging folder on the way.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "dawproject/daw_project.h"
#include "platform/env.h"

namespace quenlo {

// Largest project.xml the reader unpacks; anything bigger is no project a host writes.
inline constexpr uint64_t PROJECT_XML_MAX_BYTES = 256ull * 1024 * 1024;
// Largest audio file the service takes; bigger archive entries are refused before staging.
inline constexpr uint64_t AUDIO_FILE_MAX_BYTES = 536'870'912;
// Deepest nesting of clips inside clips.
inline constexpr int CLIP_MAX_DEPTH = 64;

// `host_tempo`: the tempo the host is playing, given only when it is fresh; it replaces the
// file's tempo when above 1 and more than 0.01 apart, noted in the log of `env`'s data folder.
// The error is a sentence for the user. Blocks on file and archive reading.
std::expected<DawProject, std::string> read_dawproject(const std::filesystem::path& path,
                                                       const std::filesystem::path& staging_dir,
                                                       std::optional<double> host_tempo,
                                                       const Env& env);

// "Audio {path} is missing from the DAWproject."
std::string missing_audio_error(std::string_view path);

}  // namespace quenlo
