#pragma once
// The spine of the editor: what happens when a window opens (editor_build) and in each frame
// (editor_update and editor_frame): the short engine sections, the pacing of frames, the fault
// guard, and the window's three panels with the resize grip.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cubase/recent_project.h"
#include "editor/editor_ui_state.h"
#include "engine/chats.h"
#include "engine/engine.h"
#include "engine/notice.h"
#include "engine/settings.h"
#include "gui/context.h"

namespace quenlo {

class ChannelEditor;

// What one frame reads under the engine lock (section I) and hands to the panels.
struct FrameSnapshot {
  bool signed_in = false;
  std::string account_display;  // the display name, or the handle when that is empty
  std::optional<int64_t> credits;
  int64_t credits_per_create = 10;
  std::optional<Notice> notice;
  std::string owner_key;      // "oauth:<user id>"; empty when signed out
  std::vector<Request> runs;  // of the current project and owner, oldest first, the newest 20
  std::optional<RecentProject> current_project;
  bool project_recognised = false;
  bool project_prepared = false;
  bool create_running = false;
  std::optional<std::string> status_line;
  Settings settings;  // without the lists and project that are only stored (frame_settings)
  std::vector<ModelInfo> models;
};

inline constexpr size_t kMaxRunsShown = 20;

// Section I. Called with the engine lock held.
FrameSnapshot take_frame_snapshot(const Engine& engine);

// The contents of the three panels: the header, the Create panel and the central area unless
// replaced (tests replace them).
using PanelContents =
    std::function<void(gui::Context&, EditorUiState&, ChannelEditor&, const FrameSnapshot&)>;
struct EditorPanels {
  PanelContents header;        // top panel
  PanelContents create_panel;  // bottom panel
  PanelContents central;       // notice card, hints, take list, status line, settings
  // The confirmation of removing the run named by pending_removal; on "Remove" it calls
  // remove_pending_run (editor_decisions.h) with the snapshot's runs.
  PanelContents removal_dialog;
};

inline constexpr float kPanelMargin = 12.0f;
inline constexpr gui::Color32 kPanelFill = gui::rgb(15, 15, 17);

// Once when a window opens, before its first frame.
void editor_build(gui::Context& gui, EditorUiState& ui, const Seams& seams);
// Every frame: fonts, the frame inside the fault guard, its timing lines.
void editor_update(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor);
// One frame's work, in order.
void editor_frame(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor);

}  // namespace quenlo
