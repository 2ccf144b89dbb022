#pragma once
// The first row of every take in the take list: play/stop, the take's number, its waveform
// (click to listen from a point, drag to mark the part to listen to) and the sign of the take
// going into the project. Playing is the audio side's: the row only writes the flags and the
// region it reads.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "editor/editor_ui_state.h"
#include "engine/chats.h"
#include "gui/context.h"

namespace quenlo {

class ChannelEditor;

// The colour of a run's instrument on its waveforms; any other text is grey.
gui::Color32 instrument_colour(std::string_view instrument);

// One column of a waveform at t (0..1 along it): the outer and the inner bar heights as
// fractions of the half height.
struct WaveBar {
  float outer = 0.0f;
  float inner = 0.0f;
};
WaveBar waveform_bar(std::span<const float> wave, std::span<const float> peaks, float t,
                     bool pending, float phase);

// The label of a take that did not come through.
std::string failed_take_label(std::string_view failure);

// What happened on a waveform in one frame.
struct WaveformGesture {
  bool drag_started = false;
  bool dragged = false;
  bool drag_stopped = false;
  bool clicked = false;
  std::optional<float> p;  // the pointer along the waveform, 0..1
};
// Updates the take's region and the region being dragged; answers the part to play (from,
// to) when the gesture asks for one.
std::optional<std::pair<float, float>> waveform_reaction(EditorUiState& ui,
                                                         const std::string& clip_id,
                                                         const WaveformGesture& gesture);

// Inputs of one preview row; `take` is none for a placeholder of a run still waiting.
struct PreviewRowInputs {
  const Request& run;
  size_t index = 0;
  const Take* take = nullptr;
  std::string requested_take_id;
  std::string loaded_take_id;
  float input_time = 0.0f;
};
void take_preview_row(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor,
                      const PreviewRowInputs& in);

// A take has arrived when it is Ready, Adding or Added with a clip id.
bool take_arrived(const Take& take);

}  // namespace quenlo
