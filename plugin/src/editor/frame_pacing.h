#pragma once
// When the editor draws its next frame: at once while something may change (the engine moved,
// work runs, input came within 0.6 s), otherwise 150 ms after this one.
#include <chrono>
#include <cstdint>

#include "editor/editor_ui_state.h"
#include "gui/context.h"

namespace quenlo {

inline constexpr std::chrono::milliseconds kIdleFramePeriod{150};
inline constexpr std::chrono::nanoseconds kInputKeepsFramesFor{600'000'000};

// What engine section A reads.
struct EngineActivity {
  bool busy = false;  // a Create run runs or a download is in flight
  uint64_t change_count = 0;
};

// What the channel's playback says.
struct PlaybackActivity {
  bool preview_playing = false;
  bool playing_in_channel = false;
  bool take_requested = false;  // a take is loading for the channel
};

enum class Redraw { AtNextTick, AfterIdlePeriod };

// Any event, pointer movement or held button in this frame's input.
bool frame_had_input(const gui::FrameInput& input);

// Moves `input_until` on input and `last_change_count` when drawing at once; answers when the
// next frame is due.
Redraw frame_pacing(EditorUiState& ui, MonoTime now, bool had_input, const EngineActivity& engine,
                    const PlaybackActivity& playback);

}  // namespace quenlo
