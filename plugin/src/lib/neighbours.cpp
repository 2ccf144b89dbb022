/*
 * Counts editor-step calls in one process-wide record, created on first use and never freed.
 */
#include "lib/neighbours.h"

namespace quenlo {

NeighbourCalls& neighbour_calls() {
  static auto* calls = new NeighbourCalls();
  return *calls;
}

void later_editor_step(LaterEditorStep step) {
  neighbour_calls().later_editor_steps[static_cast<size_t>(step)].fetch_add(1);
}

}  // namespace quenlo
