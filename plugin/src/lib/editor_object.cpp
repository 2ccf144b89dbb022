#include "lib/editor_object.h"

namespace quenlo {

ChannelEditor::ChannelEditor(std::shared_ptr<EditorWindowState> window, EditorUiState ui,
                             std::shared_ptr<ChannelParams> params,
                             std::shared_ptr<PluginShared> shared, SharedEngine engine)
    : window_(std::move(window)),
      ui_(std::make_shared<Ui>()),
      params_(std::move(params)),
      shared_(std::move(shared)),
      engine_(std::move(engine)) {
  ui_->state = std::move(ui);
}

vst3::IPlugView* ChannelEditor::create_view() {
  return create_editor_view(*this);
}

void ChannelEditor::build() {
  write_ui([](EditorUiState& ui) { editor_build(ui); });
}

void ChannelEditor::update() {
  write_ui([this](EditorUiState& ui) { editor_update(ui, *this); });
}

}  // namespace quenlo
