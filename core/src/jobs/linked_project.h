#pragma once
// A project prepared with Lyvo: which project file, for which user, and the studio project it
// is linked with. The Prepare run makes one; the engine keeps the list of them as a record file.
#include <cstdint>
#include <map>
#include <string>

namespace quenlo {

// Field order is the file's member order.
struct LinkedProject {
  std::string cpr_path;
  std::string dawproject_path;
  std::string owner_key;
  std::string link_id;
  std::string studio_project_id;
  std::string studio_url;
  std::string studio_version_id;
  int64_t linked_at = 0;
  int64_t linked_mtime_ms = 0;
  double tempo = 0.0;
  uint32_t ts_num = 0;
  uint32_t ts_den = 0;
  double length_beats = 0.0;
  std::map<std::string, std::string> known_audio;  // keys once each, in byte order

  bool operator==(const LinkedProject&) const = default;
};

}  // namespace quenlo
