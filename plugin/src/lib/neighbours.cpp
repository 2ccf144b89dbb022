#include "lib/neighbours.h"

namespace quenlo {

NeighbourCalls& neighbour_calls() {
  static auto* calls = new NeighbourCalls();
  return *calls;
}

void preload_look() {
  neighbour_calls().preload_look.fetch_add(1);
}

void editor_build(EditorUiState&) {
  neighbour_calls().editor_build.fetch_add(1);
}

void editor_update(EditorUiState&, ChannelEditor&) {
  neighbour_calls().editor_update.fetch_add(1);
}

vst3::IPlugView* create_editor_view(ChannelEditor&) {
  neighbour_calls().create_editor_view.fetch_add(1);
  return nullptr;
}

void hook_file_panels() {
  neighbour_calls().hook_file_panels.fetch_add(1);
}

bool move_cursor_to_cycle_start() {
  neighbour_calls().move_cursor_to_cycle_start.fetch_add(1);
  return false;
}

bool forward_key_to_project_window(const KeyEvent&) {
  neighbour_calls().forward_key_to_project_window.fetch_add(1);
  return false;
}

}  // namespace quenlo
