#pragma once
// Keeping the channel's take in step with the history: takes that could not go into Cubase
// play in the channel instead, the first finished take of a run started in this window goes
// into the channel by itself, the playback gain follows the take's volume, and a take on its way
// into the project stops playing here. Plain functions of copied state, and the two short engine
// sections that take what they need.
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "audio/gain_worker.h"
#include "engine/engine.h"
#include "platform/clock.h"

namespace quenlo {

// One take of the listed runs, by position.
struct TakeChoice {
  size_t run_index = 0;
  size_t take_index = 0;
  bool operator==(const TakeChoice&) const = default;
};

// --- Takes that could not be inserted ---------------------------------------------------------
// Under the engine lock: takes this window's entries out of manual_imports and leaves other
// windows' entries for them.
std::vector<ManualImport> take_manual_imports(Engine& engine, std::string_view origin);
// Where each entry's take is among the listed runs; an entry whose run or take is not listed is
// dropped.
std::vector<TakeChoice> manual_import_choices(const std::vector<Request>& runs,
                                              const std::vector<ManualImport>& imports);

// --- Auto insert --------------------------------------------------------------------------------
// For each listed run of this window not handled yet: its first Ready take with a clip id; the
// run is then marked handled. A run without one is looked at again next time.
std::vector<TakeChoice> auto_insert_choices(const std::vector<Request>& runs,
                                            std::string_view origin,
                                            std::set<std::string>& auto_inserted_runs);

// --- Playback gain, take_added and the stop on import ------------------------------------------
struct ChannelPlaybackFacts {
  std::string requested_take_id;
  std::string loaded_take_id;
  float take_gain_db = 0.0f;  // the volume the loaded file already has
};

struct ChannelPlayback {
  float take_gain = 1.0f;  // linear, for the audio thread
  bool take_added = false;
  bool stop = false;                // a take just started going into the project
  std::set<std::string> importing;  // clip ids of listed takes Adding or Added
};

ChannelPlayback channel_playback(const std::vector<Request>& runs,
                                 const std::map<std::string, float>& volume_edits,
                                 const std::optional<std::set<std::string>>& importing_before,
                                 const ChannelPlaybackFacts& facts);

// --- Take-file check ----------------------------------------------------------------------------
inline constexpr std::chrono::seconds kTakeFileCheckPeriod{3};

// Never checked yet, or 3 s or more ago (a clock that went backwards counts as not yet).
bool take_file_check_due(const std::optional<MonoTime>& last_check, MonoTime now);
// The takes with a WAV file inside the project folder not handed over yet, in history order.
std::vector<TakeVolumeItem> take_files_to_check(const std::vector<Chat>& chats,
                                                std::string_view project_folder,
                                                const std::set<std::string>& already_queued);
// Under the engine lock: at most every 3 s, hands the project's new take files to the volume
// worker for a check, from a thread of its own. A refused thread takes the marks back and throws.
// `queue` is the engine's own (Engine::gain_queue) outside tests.
void check_project_take_files(Engine& engine, MonoTime now, GainQueue& queue);

}  // namespace quenlo
