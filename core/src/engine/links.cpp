/*
 * Turns the list of linked projects into a JSON document and back, with one field list per type
 * serving both directions, so the two can't drift apart. The engine versions only pick the data
 * folder and leave the work to the versions that take a folder.
 */
#include "engine/links.h"

#include "base/log.h"
#include "base/record_json.h"
#include "engine/engine.h"

namespace quenlo {
namespace {

constexpr const char* LINKS_FILE = "linked-projects.json";

}  // namespace

// The field lists in file order, for the writer and the reader alike.
template <class Visit, class... P>
requires(std::same_as<std::remove_const_t<P>, LinkedProject>&&...) void fields(Visit&& visit,
                                                                               P&... p) {
  // The quoted names are the keys in the stored file, so renaming one changes the format of files
  // already on disk. Given two projects a and b, each call pairs their fields, as in
  // visit("tempo", a.tempo, b.tempo).
  visit("cpr_path", p.cpr_path...);
  visit("dawproject_path", p.dawproject_path...);
  visit("owner_key", p.owner_key...);
  visit("link_id", p.link_id...);
  visit("studio_project_id", p.studio_project_id...);
  visit("studio_url", p.studio_url...);
  visit("studio_version_id", p.studio_version_id...);
  visit("linked_at", p.linked_at...);
  visit("linked_mtime_ms", p.linked_mtime_ms...);
  visit("tempo", p.tempo...);
  visit("ts_num", p.ts_num...);
  visit("ts_den", p.ts_den...);
  visit("length_beats", p.length_beats...);
  visit("known_audio", p.known_audio...);
}

template <class Visit, class... L>
requires(std::same_as<std::remove_const_t<L>, Links>&&...) void fields(Visit&& visit, L&... l) {
  visit("projects", l.projects...);
}

std::expected<std::string, std::string> links_document(const std::vector<LinkedProject>& projects) {
  return record_document(Links{projects}, JsonLayout::Pretty, 1024);
}

std::vector<LinkedProject> load_links_from(const std::filesystem::path& dir) {
  return load_record<Links>(dir / LINKS_FILE).projects;
}

std::vector<LinkedProject> load_links(const Engine& engine) {
  return load_links_from(engine_data_dir(engine.deps));
}

void save_links_to(const std::filesystem::path& dir, const std::vector<LinkedProject>& projects) {
  // The document is passed on unopened, error included, so save_record is what meets a failed one.
  save_record(dir / LINKS_FILE, links_document(projects));
}

void save_links(const Engine& engine) {
  assert_engine_locked(engine, "save_links");
  save_links_to(engine_data_dir(engine.deps), engine.links);
}

}  // namespace quenlo
