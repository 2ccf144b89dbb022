/*
 * Turns a frame's input, the engine's change count and the playback flags into one answer: draw
 * again at the next tick, or wait out the idle period.
 */
#include "editor/frame_pacing.h"

namespace quenlo {

bool frame_had_input(const gui::FrameInput& input) {
  return !input.events.empty() || input.pointer_delta.x != 0.0f || input.pointer_delta.y != 0.0f ||
         input.any_button_down();
}

Redraw frame_pacing(EditorUiState& ui, MonoTime now, bool had_input, const EngineActivity& engine,
                    const PlaybackActivity& playback) {
  // The deadline moves before the test below, so the frame that saw input already answers
  // AtNextTick.
  if (had_input) ui.input_until = now + kInputKeepsFramesFor;
  bool busy = playback.preview_playing || playback.playing_in_channel
                  ? true
                  : playback.take_requested || engine.busy;
  if (engine.change_count != ui.last_change_count || busy || now < ui.input_until) {
    ui.last_change_count = engine.change_count;
    return Redraw::AtNextTick;
  }
  return Redraw::AfterIdlePeriod;
}

}  // namespace quenlo
