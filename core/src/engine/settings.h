#pragma once
// The user's choices that outlive the process, stored whole as settings.json in the data folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quenlo {

// Field order is the file's member order. Values are stored as given: no clamping here.
struct Settings {
  bool completed_first_run = false;
  bool accepted_upload_terms = false;
  bool auto_insert = true;
  float weirdness = 0.5f;
  float style_influence = 0.5f;
  float audio_influence = 0.25f;
  uint32_t stems = 1;
  std::string model = "wendro-pellam";
  std::string last_instrument = "Synth";
  std::vector<std::string> tutorial_seen_for;
  bool automate_cubase = true;
  std::optional<std::string> selected_project;
  std::vector<std::string> auto_prepared;
  bool auto_prepare = true;

  bool operator==(const Settings&) const = default;
};

// The settings.json text: pretty, two-blank indent, every field, no final line feed. A
// non-finite float is written as its default.
std::expected<std::string, std::string> settings_document(const Settings& s);

struct Engine;

// settings.json of the engine's data folder; the defaults when it is missing or breaks any read
// rule.
Settings load_settings(const Engine& engine);
Settings load_settings_from(const std::filesystem::path& dir);

// Replaces settings.json of the engine's data folder whole with the engine's settings (through
// settings.tmp, owner-only). Called with the engine lock held. A failure is not reported.
void save_settings(const Engine& engine);
void save_settings_to(const std::filesystem::path& dir, const Settings& s);

}  // namespace quenlo
