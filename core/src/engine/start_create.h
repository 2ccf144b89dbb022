#pragma once
// The engine operation behind the editor's Create button: checks that a Create can run for the
// open project, records the Request in the project's chat, saves the history and starts the run.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "cubase/recent_project.h"
#include "engine/engine.h"
#include "engine/links.h"
#include "jobs/create_run.h"

namespace quenlo {

inline constexpr uint32_t MAX_STEMS = 10;
inline constexpr size_t CHAT_TITLE_MAX_CHARS = 100;

// What the editor hands over.
struct CreateInput {
  std::string origin;
  std::string instrument;  // as typed or chosen; ids use "_" for blanks
  std::string styles;
  std::string lyrics;  // empty when the editor's lyrics are off
  double start_beats = 0.0;
  double end_beats = 0.0;
  double tempo = 120.0;
  uint32_t stems = 1;
  uint32_t ts_num = 4;
  uint32_t ts_den = 4;
};

// The new request id, or the refusal sentence (a refusal changes nothing). Called with the
// engine lock held. A refused thread start rolls the new Request back and is thrown on.
std::expected<std::string, std::string> start_create(Engine& engine, const CreateInput& input);

// As start_create, with the open project and its prepared-project record given.
std::expected<std::string, std::string> start_create_for(
    Engine& engine, const CreateInput& input, const std::optional<LinkedProject>& linked,
    const std::optional<RecentProject>& project);

// The run's parameters: the trimmed instrument, the styles as typed, the chosen model, the
// settings' sliders, a time signature without zeros.
CreateRunParams create_run_params(const Engine& engine, const CreateInput& input,
                                  const Request& request, const LinkedProject& linked,
                                  uint32_t stems);

// "Backing_Vocals", 3, " airy pop " gives "3 stems · Backing Vocals · airy pop"; at most 100
// characters.
std::string chat_title(std::string_view instrument, std::string_view styles, uint32_t stems);

}  // namespace quenlo
