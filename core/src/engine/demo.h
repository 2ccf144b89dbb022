#pragma once
// The demo session: a complete, self-consistent engine (signed in, a saved project prepared with
// Lyvo, a Create history with finished takes and their waveforms) built without the service and
// without Cubase, so the editor's states can be shown and checked. It lives only in memory.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/demo_session.h"
#include "api/session.h"
#include "engine/engine.h"
#include "platform/env.h"

namespace quenlo {

inline constexpr const char* DEMO_VAR = "LYVO_QUENLO_DEMO";
inline constexpr int64_t DEMO_CREDITS = 2480;
inline constexpr size_t DEMO_WAVE_PAIRS = 480;
// What a Create started in the demo ends with: the demo never calls the service.
inline constexpr const char* DEMO_CREATE_REFUSAL =
    "The demo doesn\u2019t reach Lyvo, so it can\u2019t create takes. Sign in outside the demo to "
    "create.";

// The scenario word: LYVO_QUENLO_DEMO when its value is valid UTF-8 and the data-folder variable
// is present too (so the demo always works in a folder of its own choosing); else none. An
// empty word is still a demo.
std::optional<std::string> demo_word(const Env& env);

enum class DemoShape { Bass, Drum };

// The fixed signed-in user of the demo.
Session demo_session();
// True for the demo's own session; its token means nothing to the service and never goes there.
bool is_demo_session(const Session& session);

// The demo's Cubase project: "<data folder>/Demo Song", and its project file in there.
std::filesystem::path demo_project_folder(const std::filesystem::path& data_folder);
std::filesystem::path demo_project_file(const std::filesystem::path& data_folder);

// A finished take with a synthetic waveform of 480 (peak, RMS) pairs; the same arguments always
// give the same wave.
Take build_demo_take(std::string clip_id, uint32_t number, DemoShape shape, TakeStatus status);
// The xorshift seed of a demo take's waveform.
uint32_t demo_wave_seed(uint32_t number, DemoShape shape);

// A finished Create run over eight bars at 96 BPM.
Request build_demo_request(std::string id, std::string instrument, std::string styles,
                           std::vector<Take> takes, int64_t created_at);

// The normal start-up, then the demo picture for the scenario word (compared exactly; any word
// that is not one of the scenarios gives the full demo). Writes no record file.
Engine build_demo_engine(const EngineDeps& deps, std::string_view scenario);

}  // namespace quenlo
