#pragma once
// The block at the bottom of the window: the tempo card (the project, Cubase's tempo and cycle,
// the Controls icon, a spinner while a Prepare is under way) and the Create card (instrument,
// lyrics, style and the Create button).
#include "editor/editor_frame.h"
#include "editor/panel_rules.h"
#include "engine/start_create.h"

namespace quenlo {

struct PluginShared;

// Cubase's tempo, cycle and time signature as the plug-in last heard them.
HostTiming host_timing(const PluginShared& shared);

// What a Create press hands to start_create: the typed instrument for "Custom", lyrics only for
// the two vocal families, 0..0 without a cycle, 120 without a tempo, 4/4 without a signature.
CreateInput create_input(const EditorUiState& ui, const HostTiming& timing, uint32_t stems);

// A Prepare is under way: running, waiting for Cubase's export, or asking Cubase for it.
bool prepare_busy(const Engine& engine);

void create_panel(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor,
                  const FrameSnapshot& snapshot);

}  // namespace quenlo
