#pragma once
// Names from the user's project (project, track, clip, audio file) made into file names that are
// safe inside the upload package and the staging folder.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace quenlo {

inline constexpr size_t SAFE_FILE_NAME_MAX_CHARS = 80;

// Letters, digits and " -_.()" stay, every other character (and every invalid UTF-8 sequence)
// becomes "_"; white space is trimmed, leading and trailing dots removed, at most 80 characters
// kept. Never empty: "Untitled" stands in for nothing left.
std::string safe_file_name(std::string_view name);

// Names kept apart within one output: a name as it is the first time, then "2 name", "3 name", …,
// skipping any number already handed out.
class NumberedNames {
 public:
  std::string take(const std::string& name);

 private:
  std::set<std::string> taken_;
  // A name handed out stays taken, so each name's numbering goes on from where it stopped:
  // trying the low numbers again for every clash would cost time quadratic in the clashes.
  std::map<std::string, uint64_t> next_;
};

}  // namespace quenlo
