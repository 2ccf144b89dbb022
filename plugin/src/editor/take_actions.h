#pragma once
// The second row of a take that arrived: put it onto a track at the cycle start, its WAV and
// MIDI files (made on a click, dragged into Cubase once they exist), and its volume as a fader
// and a dB box. The row only starts work; the engine's operations and jobs do it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "editor/editor_ui_state.h"
#include "engine/chats.h"
#include "engine/engine.h"
#include "gui/context.h"
#include "lib/channel_info.h"

namespace quenlo {

class ChannelEditor;

inline constexpr std::string_view NO_PROJECT_FOR_MIDI =
    "Save your project in Cubase first, so the MIDI has a folder to go into.";

// The import pill's texts and where it puts the take, by the channel this plug-in sits on.
struct ImportPill {
  std::string label;
  std::string explanation;
  std::optional<std::string> new_track;  // the new track's name; none: the selected track
};
ImportPill import_pill(const ChannelKind& channel, std::string_view instrument);

// A dB value rounded to 0.1 dB, half away from zero.
float round_to_tenth_db(float db);
// A typed volume: a finite number (an optional " dB" after it), clamped to -40..+6; none
// when the text is no number.
std::optional<float> parse_typed_db(std::string_view text);

// Under the engine lock: starts the job that writes the take's notes as a MIDI file into the
// project's MIDI folder. Nothing when the take is gone; the status line when no project is open.
void start_take_midi(Engine& engine, std::string_view request_id, std::string_view clip_id,
                     int32_t ts_numerator, int32_t ts_denominator);

struct ActionRowInputs {
  const Request& run;
  const Take& take;
  ChannelKind channel;
  bool adding = false;
  std::optional<std::string> wav;   // the take's WAV when the file is there
  std::optional<std::string> midi;  // its MIDI file when that is there
  bool wav_in_flight = false;
  bool midi_in_flight = false;
};
void take_actions_row(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor,
                      const ActionRowInputs& in);

}  // namespace quenlo
