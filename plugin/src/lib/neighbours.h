#pragma once
// Stand-ins for the neighbouring subsystems that the plug-in shell calls but that are not built
// yet: the editor and its look, the DAW automation and the window layer. Every one of them is
// here and only here, so each lands by replacing its entry.
// Each stand-in does nothing useful: it counts its calls (see neighbour_calls) and returns the
// answer that means "not available".
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "framework/plugin.h"
#include "platform/clock.h"

namespace quenlo {

class ChannelPlugin;
class ChannelEditor;

// --- Editor and its look (plugin/src/editor, plugin/src/look) -------------------------------
// Reads the fonts and decodes the logos into process-wide caches.
void preload_look();

// The editor's working state; construction fills only these fields.
struct EditorUiState {
  std::string instrument;  // the Create panel's instrument text
  std::string custom_instrument;
  std::string styles;
  std::string lyrics;
  std::string action_error;
  std::string instance_id;
  std::map<std::string, std::pair<float, float>> take_regions;  // take id -> play region
  MonoTime made_at{};
  bool demo_controls = false;
};

// Run once when a window opens, and every frame.
void editor_build(EditorUiState& ui);
void editor_update(EditorUiState& ui, ChannelEditor& editor);
// The view the host embeds; nullptr while the window layer is missing.
vst3::IPlugView* create_editor_view(ChannelEditor& editor);

// --- DAW automation (plugin/src/mac) --------------------------------------------------------
// Installs the open and save panel hooks.
void hook_file_panels();
// Moves the DAW's cursor to the cycle start; true when it did.
bool move_cursor_to_cycle_start();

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

// How often each stand-in was called in this process, for tests.
struct NeighbourCalls {
  std::atomic<int> preload_look{0};
  std::atomic<int> editor_build{0};
  std::atomic<int> editor_update{0};
  std::atomic<int> create_editor_view{0};
  std::atomic<int> hook_file_panels{0};
  std::atomic<int> move_cursor_to_cycle_start{0};
  std::atomic<int> forward_key_to_project_window{0};
};
NeighbourCalls& neighbour_calls();

}  // namespace quenlo
