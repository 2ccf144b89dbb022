/*
 * Loads and saves the user's settings as one JSON record. The engine variants only work out the
 * data folder and pass it to the variants that take a folder, which can therefore be used without
 * an Engine.
 */
#include "engine/settings.h"

#include "base/log.h"
#include "base/record_json.h"
#include "engine/engine.h"

namespace quenlo {
namespace {

constexpr const char* SETTINGS_FILE = "settings.json";

}  // namespace

// The field list in file order, for the writer and the reader alike.
template <class Visit, class... S>
requires(std::same_as<std::remove_const_t<S>, Settings>&&...) void fields(Visit&& visit, S&... s) {
  // Each pack expands to one argument per Settings passed in: with two objects, visit gets the
  // name and then this member of both. A new member of Settings needs its line here, at the same
  // place as in the struct.
  visit("completed_first_run", s.completed_first_run...);
  visit("accepted_upload_terms", s.accepted_upload_terms...);
  visit("auto_insert", s.auto_insert...);
  visit("weirdness", s.weirdness...);
  visit("style_influence", s.style_influence...);
  visit("audio_influence", s.audio_influence...);
  visit("stems", s.stems...);
  visit("model", s.model...);
  visit("last_instrument", s.last_instrument...);
  visit("tutorial_seen_for", s.tutorial_seen_for...);
  visit("automate_cubase", s.automate_cubase...);
  visit("selected_project", s.selected_project...);
  visit("auto_prepared", s.auto_prepared...);
  visit("auto_prepare", s.auto_prepare...);
}

std::expected<std::string, std::string> settings_document(const Settings& s) {
  return record_document(s, JsonLayout::Pretty, 512);
}

Settings load_settings_from(const std::filesystem::path& dir) {
  return load_record<Settings>(dir / SETTINGS_FILE);
}

Settings load_settings(const Engine& engine) {
  return load_settings_from(engine_data_dir(engine.deps));
}

void save_settings_to(const std::filesystem::path& dir, const Settings& s) {
  save_record(dir / SETTINGS_FILE, settings_document(s));
}

void save_settings(const Engine& engine) {
  // engine.settings is read below, so the lock must already be held; load_settings reads only the
  // engine's deps.
  assert_engine_locked(engine, "save_settings");
  save_settings_to(engine_data_dir(engine.deps), engine.settings);
}

}  // namespace quenlo
