#pragma once
// The projects prepared with Lyvo, keyed by project file and user, stored whole as
// linked-projects.json in the data folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "jobs/linked_project.h"

namespace quenlo {

struct Links {
  std::vector<LinkedProject> projects;

  bool operator==(const Links&) const = default;
};

// The linked-projects.json text: pretty, two-blank indent, every field, no final line feed. A
// non-finite tempo or length is written as 0.0.
std::expected<std::string, std::string> links_document(const std::vector<LinkedProject>& projects);

struct Engine;

// linked-projects.json of the engine's data folder; the empty list when it is missing or breaks
// any read rule.
std::vector<LinkedProject> load_links(const Engine& engine);
std::vector<LinkedProject> load_links_from(const std::filesystem::path& dir);

// Replaces linked-projects.json of the engine's data folder whole with the engine's links
// (through linked-projects.tmp, owner-only). Called with the engine lock held. A failure is not
// reported.
void save_links(const Engine& engine);
void save_links_to(const std::filesystem::path& dir, const std::vector<LinkedProject>& projects);

}  // namespace quenlo
