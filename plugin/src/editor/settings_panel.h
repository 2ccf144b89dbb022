#pragma once
// The settings card at the end of the central area: automatic Prepare, the three generation
// sliders, Auto insert, stems and model. A change goes into the engine and settings.json at the
// end of the frame that made it.
#include <vector>

#include "editor/editor_ui_state.h"
#include "engine/engine.h"
#include "engine/settings.h"
#include "gui/context.h"

namespace quenlo {

struct SliderRow {
  const char* label;
  float Settings::*field;
  float reset;
};
inline constexpr SliderRow SETTINGS_SLIDERS[] = {
    {"Weirdness", &Settings::weirdness, 0.5f},
    {"Style Influence", &Settings::style_influence, 0.5f},
    {"Audio Influence", &Settings::audio_influence, 0.25f},
};

// The fields the panel edits, copied from `edited` into `into`.
void apply_settings_panel_fields(const Settings& edited, Settings& into);

void settings_panel(gui::Context& gui, Settings settings, const std::vector<ModelInfo>& models,
                    EditorUiState& ui, const SharedEngine& engine);

}  // namespace quenlo
