#pragma once
// Stand-ins for the neighbouring subsystems that the plug-in shell calls but that are not built
// yet: later editor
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

// --- Editor steps that later work draws (plugin/src/editor) ---------------------------------
// The frame calls each in its place; the stand-ins do nothing.
enum class LaterEditorStep {
  RemovalDialog,  // the dialog that confirms removing a run
  Count,
};
void later_editor_step(LaterEditorStep step);

// How often each stand-in was called in this process, for tests.
struct NeighbourCalls {
  std::array<std::atomic<int>, static_cast<size_t>(LaterEditorStep::Count)> later_editor_steps{};
};
NeighbourCalls& neighbour_calls();

}  // namespace quenlo
