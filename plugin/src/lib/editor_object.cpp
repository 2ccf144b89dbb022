/*
 * Holds what an open editor window works with and runs the per-frame code on it. The constructor
 * takes over the UI state and sets the panel functions; build and update then lend that state out
 * under its write lock.
 */
#include "lib/editor_object.h"

#include "editor/central_area.h"
#include "editor/create_panel.h"
#include "editor/editor_view.h"
#include "editor/header.h"

namespace quenlo {

ChannelEditor::ChannelEditor(std::shared_ptr<EditorWindowState> window, EditorUiState ui,
                             std::shared_ptr<ChannelParams> params,
                             std::shared_ptr<PluginShared> shared, SharedEngine engine,
                             const Seams& seams)
    : seams_(seams),
      timing_clock_(&seams.clock),
      take_loader_(take_loader_deps(seams)),
      window_(std::move(window)),
      ui_(std::make_shared<Ui>()),
      params_(std::move(params)),
      shared_(std::move(shared)),
      engine_(std::move(engine)) {
  // No lock is needed, as nothing else can reach ui_ yet.
  ui_->state = std::move(ui);
  panels_.header = header;
  panels_.create_panel = create_panel;
  panels_.central = central_area;
}

vst3::IPlugView* ChannelEditor::create_view(vst3::FUnknown* owner) {
  return create_editor_view(*this, owner);
}

void ChannelEditor::build(gui::Context& gui) {
  write_ui([this, &gui](EditorUiState& ui) { editor_build(gui, ui, seams_); });
}

void ChannelEditor::update(gui::Context& gui) {
  // The lock isn't recursive: editor_update must use the ui it is given and not call read_ui or
  // write_ui on the editor.
  write_ui([this, &gui](EditorUiState& ui) { editor_update(gui, ui, *this); });
}

}  // namespace quenlo
