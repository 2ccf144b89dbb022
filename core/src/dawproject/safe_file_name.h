#pragma once
// Names from the user's project (project, track, clip, audio file) made into file names that are
// safe inside the upload package and the staging folder.
#include <string>
#include <string_view>

namespace quenlo {

inline constexpr size_t SAFE_FILE_NAME_MAX_CHARS = 80;

// Letters, digits and " -_.()" stay, every other character (and every invalid UTF-8 sequence)
// becomes "_"; white space is trimmed, leading and trailing dots removed, at most 80 characters
// kept. Never empty: "Untitled" stands in for nothing left.
std::string safe_file_name(std::string_view name);

}  // namespace quenlo
