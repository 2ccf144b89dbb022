#pragma once
// The projects prepared with Lyvo, keyed by project file and user, stored whole as
// linked-projects.json in the data folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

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

struct Links {
  std::vector<LinkedProject> projects;

  bool operator==(const Links&) const = default;
};

// The linked-projects.json text: pretty, two-blank indent, every field, no final line feed. A
// non-finite tempo or length is written as 0.0.
std::expected<std::string, std::string> links_document(const std::vector<LinkedProject>& projects);

// linked-projects.json of the data folder; the empty list when it is missing or breaks any read
// rule.
std::vector<LinkedProject> load_links();
std::vector<LinkedProject> load_links_from(const std::filesystem::path& dir);

// Replaces linked-projects.json whole (through linked-projects.tmp, owner-only). Failures are
// not reported.
void save_links(const std::vector<LinkedProject>& projects);
void save_links_to(const std::filesystem::path& dir, const std::vector<LinkedProject>& projects);

}  // namespace quenlo
