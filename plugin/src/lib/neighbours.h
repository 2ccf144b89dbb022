#pragma once
// Stand-ins for the neighbouring subsystems that the plug-in shell calls but that are not built
// yet: the window layer's keyboard hand-over and later editor
// steps. Every one of them is here and only here, so each lands by replacing its entry.
// Each stand-in does nothing useful: it counts its calls (see neighbour_calls) and returns the
// answer that means "not available".
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/engine.h"

namespace quenlo {

// --- Window layer (window/) -----------------------------------------------------------------
// A key event the DAW handed to the plug-in view (8 bytes).
struct KeyEvent {
  char16_t key = 0;
  int16_t key_code = 0;
  int16_t modifiers = 0;
  bool down = false;
};
// Sends a key to the DAW's project window; true when it was sent.
bool forward_key_to_project_window(const KeyEvent& event);

// --- Editor steps that later work draws (plugin/src/editor) ---------------------------------
// The frame calls each in its place; the stand-ins do nothing.
enum class LaterEditorStep {
  TextFieldFocus,  // text-field focus and the keyboard hand-over decision
  HandedKeys,      // keys handed over by the DAW become GUI input
  RemovalDialog,   // the dialog that confirms removing a run
  PointerCursor,   // the pointer's cursor
  Count,
};
void later_editor_step(LaterEditorStep step);

// How often each stand-in was called in this process, for tests.
struct NeighbourCalls {
  std::array<std::atomic<int>, static_cast<size_t>(LaterEditorStep::Count)> later_editor_steps{};
  std::atomic<int> forward_key_to_project_window{0};
};
NeighbourCalls& neighbour_calls();

}  // namespace quenlo
