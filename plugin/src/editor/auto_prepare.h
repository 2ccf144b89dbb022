#pragma once
// Whether the editor prepares the open project by itself, once per project and process, as
// soon as everything a Prepare needs is in place. Decided right after each read of Cubase's
// windows; its reason is logged only when the decision changes.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "editor/editor_ui_state.h"
#include "engine/engine.h"

namespace quenlo {

// What the decision reads, copied under the engine lock.
struct AutoPrepareFacts {
  bool has_project = false;
  bool auto_prepare = false;
  bool signed_in = false;
  std::optional<bool> has_studio_access;  // none until the account is loaded
  bool accepted_upload_terms = false;
  bool project_recognised = false;
  bool linked = false;  // Lyvo has this project for this user
  bool preparing = false;
  bool export_requested = false;
  bool has_prepare_error = false;
  bool export_waiting = false;
  bool has_auto_prepare_stop = false;
  bool already_tried = false;  // the project's path is in auto_prepare_tried
};

AutoPrepareFacts auto_prepare_facts(const Engine& engine);

// Every condition, in order; the first that fails says not now.
bool auto_prepare_start(const AutoPrepareFacts& facts);
// Why not now, by the order the user would fix things in; none when nothing stands in the way.
std::optional<std::string_view> auto_prepare_not_now_reason(const AutoPrepareFacts& facts);
// "prepare: automatic Prepare decided: start" or "...: not now (<reason>)".
std::string auto_prepare_decision_line(const AutoPrepareFacts& facts);

// Keeps the decision; true when it is the first since the window opened or differs from the last,
// that is when it is to be logged.
bool note_auto_prepare_decision(AutoPrepareDecision& last, bool start);

// Adds the current project's path to auto_prepare_tried unless an equal path is there. False
// without a current project.
bool mark_auto_prepare_tried(Engine& engine);

// One decision with its log line and, when it says start, the Prepare. Takes the engine lock
// for each section in turn; `start_export` runs outside it. Does nothing in the demo.
void decide_auto_prepare(const SharedEngine& engine, AutoPrepareDecision& last,
                         const std::function<void()>& start_export);

}  // namespace quenlo
