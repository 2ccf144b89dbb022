/*
 * Decides whether to prepare the current project without being asked, and starts the export if so.
 * The engine's state is first copied into plain facts; the decision and the logged reason are then
 * worked out from those facts alone. A start marks the project's path as tried in the engine,
 * which makes later decisions for that path come out as not now.
 */
#include "editor/auto_prepare.h"

#include <fmt/format.h>

#include <array>

#include "base/log.h"
#include "editor/engine_section.h"
#include "engine/current_project.h"
#include "engine/demo.h"
#include "engine/project_paths.h"

namespace quenlo {
namespace {

// Scans the whole set because paths_equal, not string equality, decides a match; a set lookup
// would find only identical spellings.
bool path_in(const std::set<std::string>& paths, const std::string& path) {
  for (const std::string& p : paths)
    if (paths_equal(p, path)) return true;
  return false;
}

// The first entry that applies gives the text, so order matters: with no project and the setting
// off, the log names the missing project.
struct Reason {
  bool (*applies)(const AutoPrepareFacts&);
  std::string_view text;
};

// The log's order, which groups some of the conditions differently from the decision's.
constexpr std::array<Reason, 10> kReasons{{
    {[](const AutoPrepareFacts& f) { return !f.has_project; }, "no Cubase project recognised yet"},
    {[](const AutoPrepareFacts& f) { return !f.auto_prepare; }, "Prepare automatically is off"},
    {[](const AutoPrepareFacts& f) { return !f.signed_in; }, "not signed in to Lyvo"},
    {[](const AutoPrepareFacts& f) { return f.has_studio_access == false; },
     "no Lyvo Studio access"},
    {[](const AutoPrepareFacts& f) { return !f.accepted_upload_terms; },
     "upload terms not accepted"},
    {[](const AutoPrepareFacts& f) { return !f.project_recognised; }, "project not recognised"},
    {[](const AutoPrepareFacts& f) { return f.linked; }, "Lyvo already has this project"},
    {[](const AutoPrepareFacts& f) {
       return f.preparing || f.export_waiting || f.export_requested;
     },
     "already preparing"},
    {[](const AutoPrepareFacts& f) { return f.has_prepare_error || f.has_auto_prepare_stop; },
     "the last Prepare stopped (Try again)"},
    {[](const AutoPrepareFacts& f) { return f.already_tried; }, "already tried in this session"},
}};

}  // namespace

AutoPrepareFacts auto_prepare_facts(const Engine& engine) {
  AutoPrepareFacts f;
  std::optional<RecentProject> project = current_project(engine);
  f.has_project = project.has_value();
  f.auto_prepare = engine.settings.auto_prepare;
  f.signed_in = session_snapshot(engine).has_value();
  f.has_studio_access = engine.has_studio_access;
  f.accepted_upload_terms = engine.settings.accepted_upload_terms;
  f.project_recognised = project_recognised(project_clues(engine));
  f.linked = find_linked_project(engine, project) != nullptr;
  f.preparing = engine.prepare.has_value();
  f.export_requested = engine.export_requested;
  f.has_prepare_error = engine.prepare_error.has_value();
  f.export_waiting = engine.export_wait.waiting;
  f.has_auto_prepare_stop = engine.auto_prepare_stop.has_value();
  // Without a project this stays false and the path isn't read; has_project already blocks the
  // start.
  f.already_tried = project && path_in(engine.auto_prepare_tried, project->path);
  return f;
}

// Must be true exactly when no entry of kReasons applies. A condition added here alone would log
// "start" while nothing starts.
bool auto_prepare_start(const AutoPrepareFacts& f) {
  return f.has_project && f.auto_prepare && f.signed_in && f.has_studio_access != false &&
         f.accepted_upload_terms && f.project_recognised && !f.linked && !f.preparing &&
         !f.export_requested && !f.has_prepare_error && !f.export_waiting &&
         !f.has_auto_prepare_stop && !f.already_tried;
}

std::optional<std::string_view> auto_prepare_not_now_reason(const AutoPrepareFacts& facts) {
  for (const Reason& r : kReasons)
    if (r.applies(facts)) return r.text;
  return std::nullopt;
}

std::string auto_prepare_decision_line(const AutoPrepareFacts& facts) {
  std::optional<std::string_view> reason = auto_prepare_not_now_reason(facts);
  if (!reason) return "prepare: automatic Prepare decided: start";
  return fmt::format("prepare: automatic Prepare decided: not now ({})", *reason);
}

// True only when the outcome differs from last, which it then updates, so repeated calls don't
// repeat the log line. A new reason for the same outcome isn't a change: going from not signed in
// to terms not accepted stays NotNow and returns false.
bool note_auto_prepare_decision(AutoPrepareDecision& last, bool start) {
  AutoPrepareDecision now = start ? AutoPrepareDecision::Start : AutoPrepareDecision::NotNow;
  if (last == now) return false;
  last = now;
  return true;
}

// False only when there is no current project; a path already in the set still gives true and
// isn't added in a second spelling.
bool mark_auto_prepare_tried(Engine& engine) {
  std::optional<RecentProject> project = current_project(engine);
  if (!project) return false;
  if (!path_in(engine.auto_prepare_tried, project->path))
    engine.auto_prepare_tried.insert(project->path);
  return true;
}

void decide_auto_prepare(const SharedEngine& engine, AutoPrepareDecision& last,
                         const std::function<void()>& start_export) {
  const Env& env = engine->engine.deps.seams.env;  // fixed at the engine's creation
  // Returns before last is touched, so with this variable set nothing is decided, logged or
  // marked.
  if (env.get(DEMO_VAR)) return;
  bool start = engine_section(
      engine, [](const Engine& e) { return auto_prepare_start(auto_prepare_facts(e)); });
  if (note_auto_prepare_decision(last, start)) {
    engine_section(engine, [&env](const Engine& e) {
      log_timing_mark(env, auto_prepare_decision_line(auto_prepare_facts(e)));
    });
  }
  if (!start) return;
  // Marked before the export starts, so the next decision finds already_tried set and doesn't
  // start again, however the export ends.
  engine_section(engine, [](Engine& e) { return mark_auto_prepare_tried(e); });
  log_line(env, "prepare: preparing this project by itself");
  start_export();
}

}  // namespace quenlo
