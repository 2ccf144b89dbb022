/*
 * Picks the editor's notice card in two stages. The engine's state is first copied into a plain
 * set of facts, then a fixed order of checks runs over those facts alone, so the choice itself
 * needs no engine. The order carries meaning: sign-in, plan and terms come before anything about
 * the project, and later helpers rely on what earlier checks have ruled out, such as a missing
 * project. A last step looks at the chosen card's buttons and replaces the card when it would
 * start work on a project that is only guessed.
 */
#include "editor/notice_choice.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/commands.h"
#include "engine/current_project.h"
#include "engine/export_wait.h"
#include "engine/project_paths.h"

namespace quenlo {
namespace {

constexpr const char* kPreparingTitle = "Preparing your project";
constexpr const char* kExportBody =
    "Your Cubase project will be sent to Lyvo, so takes fit it. Edits since the last export need "
    "a new export.";

Notice sign_in_notice(const NoticeFacts& f) {
  if (f.sign_in_progress)
    return new_notice("Signing in\u2026", *f.sign_in_progress, {{"cancel_sign_in", "Cancel"}},
                      std::nullopt);
  // After a failed sign-in the error takes the place of the body only. Title and button stay, so
  // the same card serves as the retry.
  return new_notice(
      "Sign in to start creating",
      f.sign_in_error.value_or("Connect your Lyvo account so Quenlo can create with your project."),
      {{"sign_in", "Sign in"}}, std::nullopt);
}

Notice upload_progress_notice(const NoticeFacts::Preparing& p) {
  return new_notice(kPreparingTitle, fmt::format("Step 2 of 2 \u00B7 {}", p.status_text),
                    {{"cancel_upload", "Cancel upload"}}, p.progress);
}

// Reads the project without a check. Both callers run only after rule_notice has returned for a
// missing project, and a new caller has to keep that order.
Notice export_wait_notice(const NoticeFacts& f) {
  return export_progress_notice(f.project->name, f.export_mb);
}

// While automatic Prepare is on and Lyvo does not have the project yet.
Notice automatic_prepare_notice(const NoticeFacts& f) {
  // A running upload wins over a waiting export, and both win over a stop or an error, so an old
  // failure stays hidden while work goes on. prepare_by_hand_notice ranks the error above the
  // waiting export instead.
  if (f.preparing) return upload_progress_notice(*f.preparing);
  if (f.export_waiting) return export_wait_notice(f);
  if (f.auto_prepare_stop || f.prepare_error) {
    Notice n = new_notice(kPreparingTitle, f.auto_prepare_stop.value_or(*f.prepare_error),
                          {{"export", "Try again"}}, std::nullopt);
    n.failed = true;
    return n;
  }
  // The state between steps: nothing runs, waits or has failed. A requested export needs no check
  // of its own here, because it would give this same card.
  return preparing_notice("Getting ready\u2026");
}

// The newest export against the link: none when Lyvo is up to date.
std::optional<Notice> export_notice(const NoticeFacts& f) {
  if (!f.newest_export)
    return new_notice("Let Lyvo hear your project",
                      "Quenlo sends Lyvo a DAWproject copy of this project (tempo, tracks and "
                      "audio) so new parts fit it. MIDI tracks: use Render in Place first so Lyvo "
                      "can hear them.",
                      {{"export", "Prepare project"}}, std::nullopt);
  if (!f.link)
    return new_notice("Prepare your project", kExportBody,
                      {{"upload", "Upload project"}, {"export", "Export again"}}, std::nullopt);
  // The sign is tested before the cast because a negative time would turn into a huge unsigned
  // one: -1 becomes 2^64 - 1 and would pass as newer than the export. Equal times count as up to
  // date, so a link at 5000 covers an export at 5000 but not one at 5001.
  bool up_to_date = f.link->linked_mtime_ms >= 0 &&
                    static_cast<uint64_t>(f.link->linked_mtime_ms) >= f.newest_export->modified_ms;
  // Matching times are not enough: a link without a studio project still gets the update card.
  if (up_to_date && f.link->has_studio_project) return std::nullopt;
  return new_notice("Update your project", kExportBody,
                    {{"upload", "Update project"}, {"export", "Export again"}}, std::nullopt);
}

// Automatic Prepare off, or the project linked.
std::optional<Notice> prepare_by_hand_notice(const NoticeFacts& f) {
  if (f.preparing) return upload_progress_notice(*f.preparing);
  if (f.prepare_error)
    return new_notice("Couldn't prepare your project", *f.prepare_error, {{"export", "Try again"}},
                      std::nullopt);
  if (f.export_waiting) return export_wait_notice(f);
  if (f.export_requested) return preparing_notice("Getting ready\u2026");
  // Reached only when nothing runs, waits, is requested or has failed. notice_facts looks for the
  // newest export under these same conditions, so a change to the checks above must be made there
  // too.
  return export_notice(f);
}

Notice save_your_project_notice() {
  return new_notice("Save your project", "Save this project in Cubase once, so Quenlo can find it.",
                    {}, std::nullopt);
}

std::optional<Notice> rule_notice(const NoticeFacts& f) {
  if (!f.signed_in) return sign_in_notice(f);
  // Compares an optional with false, so only a known refusal matches. While the account is not
  // loaded the value is empty and the checks go on.
  if (f.has_studio_access == false)
    return new_notice("Lyvo Quenlo is not included in your plan",
                      "Bring Lyvo into your Cubase sessions. Upgrade to Altivo.",
                      {{"open_plans", "See plans"}}, std::nullopt);
  if (!f.accepted_upload_terms)
    return new_notice(
        "Audio Upload Terms",
        "By uploading anything to our Service, you represent and warrant that your uploads comply "
        "with our Terms of Service, including that they are original to you and/or that you have "
        "obtained all required permissions to submit them to the Service.",
        {{"agree_terms", "I agree"}, {"terms", "Read the terms"}}, std::nullopt);
  if (f.auto_prepare && !f.project_recognised && !f.link)
    return new_notice("Save your project in Cubase first",
                      "Quenlo prepares it for Lyvo by itself as soon as it\u2019s saved.", {},
                      std::nullopt);
  // From here on the project is present, which the two helpers below depend on. The check above
  // may return earlier with a project set, when that project is neither recognised nor linked.
  if (!f.project) return save_your_project_notice();
  if (f.auto_prepare && !f.link) return automatic_prepare_notice(f);
  return prepare_by_hand_notice(f);
}

// Judges a card by the commands its buttons carry, not by its title, so a new card with an export
// or upload button is covered without a change here. Cards that only cancel something, or have no
// button, do not count.
bool starts_a_prepare(const Notice& notice) {
  return std::any_of(notice.buttons.begin(), notice.buttons.end(), [](const NoticeButton& b) {
    return b.command == EngineCommand::EXPORT || b.command == EngineCommand::UPLOAD;
  });
}

}  // namespace

NoticeFacts notice_facts(const Engine& engine) {
  NoticeFacts f;
  f.auto_prepare = engine.settings.auto_prepare;
  f.accepted_upload_terms = engine.settings.accepted_upload_terms;
  f.signed_in = session_snapshot(engine).has_value();
  if (engine.sign_in_state) f.sign_in_progress = engine.sign_in_state->progress;
  f.sign_in_error = engine.sign_in_error;
  f.has_studio_access = engine.has_studio_access;
  f.project_recognised = project_recognised(project_clues(engine));
  f.project = current_project(engine);
  // The linked project comes back as a pointer into other data, so the two values needed are
  // copied out and the facts hold no pointer to it.
  if (const LinkedProject* link = find_linked_project(engine, f.project))
    f.link = NoticeFacts::Link{link->linked_mtime_ms, !link->studio_project_id.empty()};
  if (engine.prepare)
    f.preparing = NoticeFacts::Preparing{engine.prepare->status_text, engine.prepare->progress};
  f.prepare_error = engine.prepare_error;
  f.auto_prepare_stop = engine.auto_prepare_stop;
  f.export_waiting = engine.export_wait.waiting;
  f.export_mb = engine.export_wait.export_mb;
  f.export_requested = engine.export_requested;
  // Looking for the export may read the folder: only when the card can depend on it.
  bool export_matters = f.signed_in && f.project && !f.preparing && !f.prepare_error &&
                        !f.export_waiting && !f.export_requested;
  // When the search is skipped the field stays empty, which export_notice would read as "no export
  // yet". That is harmless only because the skipped cases return before export_notice is reached.
  if (export_matters) f.newest_export = find_project_export(engine, f.project->path);
  return f;
}

// Example: with automatic Prepare off, a guessed project and no export, the rules give the
// "Prepare project" card. Its export button makes this step answer the save card instead. An
// upload already running keeps its progress card, since that one only offers to cancel.
std::optional<Notice> choose_notice(const NoticeFacts& facts) {
  std::optional<Notice> notice = rule_notice(facts);
  // A Prepare acts only on a project recognised for sure, never on a guess among the recent
  // projects: until then the user is asked to save it.
  if (notice && !facts.project_recognised && starts_a_prepare(*notice))
    return save_your_project_notice();
  return notice;
}

std::optional<Notice> choose_notice(const Engine& engine) {
  return choose_notice(notice_facts(engine));
}

}  // namespace quenlo
