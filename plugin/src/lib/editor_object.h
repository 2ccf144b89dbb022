#pragma once
// The plug-in's editor object: made once per instance at construction and kept by the framework
// until the instance goes. The window opens later, when the host attaches a view.
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "editor/editor_frame.h"
#include "editor/editor_ui_state.h"
#include "editor/run_view.h"
#include "engine/engine.h"
#include "framework/plugin.h"
#include "gui/context.h"
#include "lib/channel_params.h"
#include "lib/neighbours.h"
#include "lib/plugin_shared.h"
#include "platform/clock.h"
#include "take/load_channel_take.h"

namespace quenlo {

class ChannelEditor final : public fw::Editor {
 public:
  ChannelEditor(std::shared_ptr<EditorWindowState> window, EditorUiState ui,
                std::shared_ptr<ChannelParams> params, std::shared_ptr<PluginShared> shared,
                SharedEngine engine, const Seams& seams);

  vst3::IPlugView* create_view(vst3::FUnknown* owner) override;
  void set_object_lock(fw::ObjectLock& lock) override { object_lock_ = &lock; }
  // The plug-in object's lock; nullptr until the framework gives it.
  fw::ObjectLock* object_lock() const { return object_lock_; }

  // Run by the window shell: once when a window opens, then every frame.
  void build(gui::Context& gui);
  void update(gui::Context& gui);

  // What the panels draw (later work fills them) and the clock that times frames.
  EditorPanels& panels() { return panels_; }
  const Clock& timing_clock() const { return *timing_clock_; }
  // The instance's seams; the editor's log lines go to their environment's data folder.
  const Seams& seams() const { return seams_; }
  const Env& log_env() const { return seams_.env; }
  void set_timing_clock(const Clock& clock) { timing_clock_ = &clock; }
  // How the frame loads a take it puts in the channel: the instance's seams unless replaced.
  const TakeLoaderDeps& take_loader() const { return *take_loader_; }
  void set_take_loader(const TakeLoaderDeps& deps) { take_loader_.emplace(deps); }

  const std::shared_ptr<EditorWindowState>& window() const { return window_; }
  // The working state, behind its read-write lock.
  template <typename F>
  auto read_ui(F&& f) const {
    std::shared_lock lock(ui_->mutex);
    return f(static_cast<const EditorUiState&>(ui_->state));
  }
  template <typename F>
  auto write_ui(F&& f) {
    std::unique_lock lock(ui_->mutex);
    return f(ui_->state);
  }
  const std::shared_ptr<ChannelParams>& params() const { return params_; }
  const std::shared_ptr<PluginShared>& shared() const { return shared_; }
  const SharedEngine& engine() const { return engine_; }

 private:
  Seams seams_;  // the instance's own
  const Clock* timing_clock_;
  std::optional<TakeLoaderDeps> take_loader_;
  struct Ui {
    mutable std::shared_mutex mutex;
    EditorUiState state;
  };
  std::shared_ptr<EditorWindowState> window_;
  std::shared_ptr<Ui> ui_;
  std::shared_ptr<ChannelParams> params_;
  std::shared_ptr<PluginShared> shared_;
  SharedEngine engine_;
  fw::ObjectLock* object_lock_ = nullptr;
  EditorPanels panels_{
      .header = {}, .create_panel = {}, .central = {}, .removal_dialog = removal_dialog};
};

}  // namespace quenlo
