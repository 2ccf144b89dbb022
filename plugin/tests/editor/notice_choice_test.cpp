// The one notice card: each rule with its exact texts, buttons and bar, in the order the rules
// apply, and the card read from an engine as it is.
#include "editor/notice_choice.h"

#include <gtest/gtest.h>

#include "api/session.h"
#include "engine/engine_fixture.h"
#include "engine/export_wait.h"
#include "temp_dir.h"

namespace quenlo {
namespace {

using Buttons = std::vector<NoticeButton>;

// Both the unlinked "Prepare your project" card and the linked "Update your project" card carry
// this body, and the tests compare it letter for letter, so a change of wording in the card has to
// be made here too.
const char* const kExportBody =
    "Your Cubase project will be sent to Lyvo, so takes fit it. Edits since the last export need a "
    "new export.";

// Signed in, terms accepted, the saved project recognised, automatic Prepare on.
NoticeFacts ready() {
  // Left as they are, these facts give the "Getting ready…" card. A case therefore changes only
  // the facts its own rule depends on, and a new default here can move many rows to another card.
  NoticeFacts f;
  f.auto_prepare = true;
  f.accepted_upload_terms = true;
  f.signed_in = true;
  f.project_recognised = true;
  // The project and project_recognised are separate facts: a case for a project that was never
  // saved clears both, while clearing only the flag leaves this project behind as a mere guess.
  f.project = RecentProject{"Song.cpr", "/p/Song.cpr"};
  return f;
}

// Facts for comparing the link's time with the export's. With a studio project, 5000 against an
// export of 5000 gives no card, and 4999 against 5000 gives the update card. The link's time is
// signed and the export's is not: -1 must still count as older than 0, though converted to
// unsigned it would be the largest value there is.
NoticeFacts linked(int64_t linked_mtime_ms, bool studio_project,
                   std::optional<uint64_t> export_ms) {
  NoticeFacts f = ready();
  f.auto_prepare = false;
  f.link = NoticeFacts::Link{linked_mtime_ms, studio_project};
  // This asks whether a time was given, not whether it is nonzero, so 0 still makes an export; the
  // case with a link time before 1970 needs that.
  if (export_ms) f.newest_export = ExportFile{"/p/Song.dawproject", *export_ms, 100};
  return f;
}

// The expected side of a comparison. The defaults describe a plain card with no buttons, no bar,
// and neither busy nor failed, so a row spells out only what differs. An empty optional<Card>
// means that no card may be shown.
struct Card {
  Card(std::string t, std::string b, Buttons bs = {}, std::optional<float> p = std::nullopt,
       bool is_busy = false, bool is_failed = false)
      : title(std::move(t)),
        body(std::move(b)),
        buttons(std::move(bs)),
        progress(p),
        busy(is_busy),
        failed(is_failed) {}
  std::string title;
  std::string body;
  Buttons buttons;
  std::optional<float> progress;
  bool busy;
  bool failed;
};

// Compares a chosen notice with the expected card, field by field. The ASSERT leaves only this
// helper, so after a mismatch the loop in the table test still goes on to its other rows; `what`
// tells which row failed.
void expect_card(const std::optional<Notice>& n, const std::optional<Card>& card,
                 const char* what) {
  ASSERT_EQ(n.has_value(), card.has_value()) << what << (n ? ": " + n->title : "");
  // Past the assertion either both hold a value or neither does, so this one check is enough
  // before both are dereferenced below.
  if (!card) return;
  EXPECT_EQ(n->title, card->title) << what;
  EXPECT_EQ(n->body, card->body) << what;
  EXPECT_EQ(n->buttons, card->buttons) << what;
  // The floats are compared exactly: the 0.4f or 0.25f of the upload has to reach the card without
  // rounding or scaling.
  EXPECT_EQ(n->progress, card->progress) << what;
  EXPECT_EQ(n->busy, card->busy) << what;
  EXPECT_EQ(n->failed, card->failed) << what;
}

// Each row goes through choose_notice on facts alone, without an engine. Several rows also set a
// fact that a later rule would react to, which pins the order of the rules and not just their
// texts. Moving a rule in choose_notice should make one of those rows fail.
TEST(NoticeChoice, EveryRuleWithItsCard) {
  // Starts from a fresh ready() for each row, so no row sees another's changes. The parameter is a
  // plain function pointer, so the lambdas passed in can't capture anything.
  auto with = [](void (*set)(NoticeFacts&)) {
    NoticeFacts f = ready();
    set(f);
    return f;
  };
  // The two save cards differ in their promise: this one says the project is prepared by itself
  // after saving, so it belongs to automatic Prepare without a link. The rows that work by hand or
  // have a link expect the other one.
  const Card save_first{"Save your project in Cubase first",
                        "Quenlo prepares it for Lyvo by itself as soon as it\u2019s saved."};
  const Card save{"Save your project", "Save this project in Cubase once, so Quenlo can find it."};
  // The label and the 0.4 come from the Preparing fact, and the card puts "Step 2 of 2" before the
  // label. It has a bar and is not busy, unlike the two cards below, which are busy and have no
  // bar.
  const Card upload_progress{"Preparing your project",
                             "Step 2 of 2 \u00B7 Uploading your project\u2026",
                             {{"cancel_upload", "Cancel upload"}},
                             0.4f};
  // The project "Song.cpr" is shown without its extension, and an export_mb of 12.0 is written as
  // "12 MB". There is no Cancel button while Cubase exports.
  const Card exporting{
      "Preparing your project",
      "Step 1 of 2 \u00B7 Cubase is exporting \u201CSong\u201D\u2026 12 MB written",
      {},
      std::nullopt,
      true};
  const Card getting_ready{"Preparing your project", "Getting ready\u2026", {}, std::nullopt, true};
  // The facts are stored by value and complete, so a row doesn't depend on the order in which the
  // rows are checked.
  struct Case {
    const char* what;
    NoticeFacts facts;
    std::optional<Card> card;
  };
  const Case cases[] = {
      {"signed out", with([](NoticeFacts& f) { f.signed_in = false; }),
       Card{"Sign in to start creating",
            "Connect your Lyvo account so Quenlo can create with your project.",
            {{"sign_in", "Sign in"}}}},
      {"signed out after a failed sign-in", with([](NoticeFacts& f) {
         // The error takes the place of the usual body text, while title and button stay. The
         // terms are unaccepted as well, to show that signing in comes before them.
         f.signed_in = false;
         f.sign_in_error = "The browser sign-in timed out.";
         f.accepted_upload_terms = false;
       }),
       Card{"Sign in to start creating",
            "The browser sign-in timed out.",
            {{"sign_in", "Sign in"}}}},
      {"signing in", with([](NoticeFacts& f) {
         f.signed_in = false;
         f.sign_in_progress = "Waiting for the browser\u2026";
         // An error left from an earlier attempt must not show while a new sign-in is running.
         f.sign_in_error = "old";
       }),
       Card{"Signing in\u2026", "Waiting for the browser\u2026", {{"cancel_sign_in", "Cancel"}}}},
      {"no studio access", with([](NoticeFacts& f) {
         // Access is set to a definite false here. The missing terms would give a card of their
         // own, so this row also shows that the plan card comes before the terms.
         f.has_studio_access = false;
         f.accepted_upload_terms = false;
       }),
       Card{"Lyvo Quenlo is not included in your plan",
            "Bring Lyvo into your Cubase sessions. Upgrade to Altivo.",
            {{"open_plans", "See plans"}}}},
      {"upload terms (access not known yet is no plan card)",
       with([](NoticeFacts& f) { f.accepted_upload_terms = false; }),
       Card{"Audio Upload Terms",
            "By uploading anything to our Service, you represent and warrant that your uploads "
            "comply with our Terms of Service, including that they are original to you and/or "
            "that you have obtained all required permissions to submit them to the Service.",
            {{"agree_terms", "I agree"}, {"terms", "Read the terms"}}}},
      {"automatic, never saved", with([](NoticeFacts& f) {
         f.project_recognised = false;
         f.project.reset();
       }),
       save_first},
      {"automatic, only a guess among the recent projects",
       with([](NoticeFacts& f) { f.project_recognised = false; }), save_first},
      {"by hand, never saved", with([](NoticeFacts& f) {
         f.auto_prepare = false;
         f.project_recognised = false;
         f.project.reset();
       }),
       save},
      {"automatic, linked, but no current project", with([](NoticeFacts& f) {
         f.project_recognised = false;
         f.project.reset();
         // The link alone changes the outcome: the same facts without it gave save_first two rows
         // up in the automatic case, and with it the project is handled as if by hand, although
         // automatic Prepare is on.
         f.link = NoticeFacts::Link{1, true};
       }),
       save},
      {"automatic, uploading", with([](NoticeFacts& f) {
         f.preparing = NoticeFacts::Preparing{"Uploading your project\u2026", 0.4f};
         // An error from an earlier try is held back as long as the upload runs, so the card shows
         // progress and not a failure.
         f.prepare_error = "ignored while it runs";
       }),
       upload_progress},
      {"automatic, Cubase exporting", with([](NoticeFacts& f) {
         f.export_waiting = true;
         f.export_mb = 12.0;
       }),
       exporting},
      {"automatic, stopped: the stop before the error", with([](NoticeFacts& f) {
         // Both texts are set and only the stop is shown. The card is marked as failed, and its
         // "Try again" button has the same id, "export", as the button that prepares by hand.
         f.auto_prepare_stop = "Prepare was cancelled.";
         f.prepare_error = "Lyvo is busy.";
       }),
       Card{"Preparing your project",
            "Prepare was cancelled.",
            {{"export", "Try again"}},
            std::nullopt,
            false,
            true}},
      {"automatic, failed", with([](NoticeFacts& f) { f.prepare_error = "Lyvo is busy."; }),
       Card{"Preparing your project",
            "Lyvo is busy.",
            {{"export", "Try again"}},
            std::nullopt,
            false,
            true}},
      {"automatic, nothing yet", ready(), getting_ready},
      {"by hand, uploading", with([](NoticeFacts& f) {
         // Once an upload runs, the card is the same as under automatic Prepare; the mode only
         // matters before and after it.
         f.auto_prepare = false;
         f.preparing = NoticeFacts::Preparing{"Uploading your project\u2026", 0.4f};
       }),
       upload_progress},
      {"by hand, failed: the error before the export wait", with([](NoticeFacts& f) {
         // By hand the failure has its own title and isn't marked as failed, unlike the automatic
         // card with the same error. With export_waiting set too, the error has to win, or the
         // wait would hide it.
         f.auto_prepare = false;
         f.prepare_error = "Lyvo is busy.";
         f.export_waiting = true;
       }),
       Card{"Couldn't prepare your project", "Lyvo is busy.", {{"export", "Try again"}}}},
      {"by hand, Cubase exporting", with([](NoticeFacts& f) {
         f.auto_prepare = false;
         f.export_waiting = true;
         f.export_mb = 12.0;
         // The request flag is still set while Cubase is already writing. The export card must
         // win, since it says more than "Getting ready…".
         f.export_requested = true;
       }),
       exporting},
      {"by hand, export asked for", with([](NoticeFacts& f) {
         f.auto_prepare = false;
         // The request alone, before the wait for the file begins, already replaces the "Prepare
         // project" button with a busy card.
         f.export_requested = true;
       }),
       getting_ready},
      {"by hand, no export yet", with([](NoticeFacts& f) { f.auto_prepare = false; }),
       Card{"Let Lyvo hear your project",
            "Quenlo sends Lyvo a DAWproject copy of this project (tempo, tracks and audio) so new "
            "parts fit it. MIDI tracks: use Render in Place first so Lyvo can hear them.",
            {{"export", "Prepare project"}}}},
      {"by hand, an export, not linked", with([](NoticeFacts& f) {
         f.auto_prepare = false;
         // With no link there is no time to compare with, so the mere existence of an export is
         // enough, and the button says "Upload" rather than "Update".
         f.newest_export = ExportFile{"/p/Song.dawproject", 5000, 10};
       }),
       Card{"Prepare your project",
            kExportBody,
            {{"upload", "Upload project"}, {"export", "Export again"}}}},
      {"linked, export exactly as new as the link", linked(5000, true, 5000), std::nullopt},
      {"linked, link newer than the export", linked(5001, true, 5000), std::nullopt},
      {"linked, export a millisecond newer", linked(4999, true, 5000),
       Card{"Update your project",
            kExportBody,
            {{"upload", "Update project"}, {"export", "Export again"}}}},
      {"linked, up to date but no studio project", linked(5000, false, 5000),
       Card{"Update your project",
            kExportBody,
            {{"upload", "Update project"}, {"export", "Export again"}}}},
      {"linked, a link time before 1970", linked(-1, true, 0),
       Card{"Update your project",
            kExportBody,
            {{"upload", "Update project"}, {"export", "Export again"}}}},
      {"linked with automatic Prepare on and no export",
       [] {
         NoticeFacts f = linked(5000, true, std::nullopt);
         // linked() turned automatic Prepare off, so it is turned on again here. The link still
         // leads to the card for working by hand, with its button, and not to "Getting ready…".
         f.auto_prepare = true;
         return f;
       }(),
       Card{"Let Lyvo hear your project",
            "Quenlo sends Lyvo a DAWproject copy of this project (tempo, tracks and audio) so new "
            "parts fit it. MIDI tracks: use Render in Place first so Lyvo can hear them.",
            {{"export", "Prepare project"}}}},
      // A card whose buttons would start a Prepare never acts on a guessed project.
      {"linked, newer export, project only guessed",
       [] {
         NoticeFacts f = linked(4999, true, 5000);
         // The times alone, 4999 against 5000, would give the update card. The unrecognised
         // project has to stop that first.
         f.project_recognised = false;
         return f;
       }(),
       save},
      {"by hand, failed, project only guessed", with([](NoticeFacts& f) {
         f.auto_prepare = false;
         f.project_recognised = false;
         // The error card offers "Try again", which would act on the guess, so even a failure
         // gives way to the save card.
         f.prepare_error = "Lyvo is busy.";
       }),
       save},
      {"a running upload of a guessed project keeps its Cancel", with([](NoticeFacts& f) {
         f.auto_prepare = false;
         f.project_recognised = false;
         // The exception to the two rows above: the upload is already under way and its only
         // button stops it, so the guess doesn't hide the card.
         f.preparing = NoticeFacts::Preparing{"Uploading your project\u2026", 0.4f};
       }),
       upload_progress},
  };
  for (const auto& c : cases) expect_card(choose_notice(c.facts), c.card, c.what);
}

// Covers the way from a real engine to the facts: session, settings, links, the export on disk and
// the running upload. The steps build on each other, each changing the same engine a little
// further, so their order matters.
TEST(NoticeChoice, ReadFromTheEngine) {
  // The engine is built from the world's deps, so the world is declared first and is destroyed
  // after it.
  test::EngineWorld world;
  Engine e(world.deps);
  expect_card(choose_notice(e),
              Card{"Sign in to start creating",
                   "Connect your Lyvo account so Quenlo can create with your project.",
                   {{"sign_in", "Sign in"}}},
              "a new engine");

  replace_session(*e.session, test::session_for("u1"));
  e.settings.accepted_upload_terms = true;
  e.settings.auto_prepare = false;
  std::filesystem::path folder = world.tmp / "Song";
  std::filesystem::create_directories(folder);
  e.project_path = (folder / "Song.cpr").string();
  // The export is found beside the project under the same base name. Its content is only a
  // placeholder, because the card depends on the file's time.
  test::write_file(folder / "Song.dawproject", "zip");
  auto export_file = find_project_export(e, *e.project_path);
  // The time is read through this optional below, so the test has to end here if no export was
  // found.
  ASSERT_TRUE(export_file);
  LinkedProject link;
  link.cpr_path = *e.project_path;
  link.owner_key = "oauth:u1";
  link.studio_project_id = "sp-1";
  // The link takes the time the file really has on disk, so the two are equal whenever the test
  // runs. A fixed number would make the result depend on the clock.
  link.linked_mtime_ms = static_cast<int64_t>(export_file->modified_ms);
  e.links = {link};
  expect_card(choose_notice(e), std::nullopt, "linked and up to date");
  // A single millisecond is enough to make the export newer than the link.
  e.links[0].linked_mtime_ms -= 1;
  expect_card(choose_notice(e),
              Card{"Update your project",
                   kExportBody,
                   {{"upload", "Update project"}, {"export", "Export again"}}},
              "an export newer than the link");
  // The link is still out of date at this point, so this also shows that a running upload comes
  // before the update card.
  e.prepare = PrepareState{"Uploading your project\u2026", nullptr, 0.25f};
  expect_card(choose_notice(e),
              Card{"Preparing your project",
                   "Step 2 of 2 \u00B7 Uploading your project\u2026",
                   {{"cancel_upload", "Cancel upload"}},
                   0.25f},
              "uploading");
}

}  // namespace
}  // namespace quenlo
