// The automatic Prepare: every condition in its order with the reason the log gives, one log
// line per change of decision, once per project and process, and never in the demo.
#include "editor/auto_prepare.h"

#include <gtest/gtest.h>

#include "../test_support.h"
#include "api/session.h"
#include "engine/demo.h"
#include "engine/engine_fixture.h"

namespace quenlo {
namespace {

const char* const kSong = "/p/Song.cpr";

// Everything an automatic Prepare needs is in place.
void make_ready(Engine& e) {
  e.settings.auto_prepare = true;
  e.settings.accepted_upload_terms = true;
  replace_session(*e.session, test::session_for("u1"));
  e.project_path = kSong;
}

LinkedProject link_of(const char* path) {
  LinkedProject link;
  link.cpr_path = path;
  link.owner_key = "oauth:u1";
  link.studio_project_id = "sp-1";
  return link;
}

TEST(AutoPrepare, EveryConditionInOrderWithItsReason) {
  test::EngineWorld world;
  struct Case {
    const char* what;
    void (*set)(Engine&);
    const char* reason;  // nullptr: start
  };
  const Case cases[] = {
      {"everything in place", [](Engine&) {}, nullptr},
      {"studio access not known yet", [](Engine& e) { e.has_studio_access.reset(); }, nullptr},
      {"studio access", [](Engine& e) { e.has_studio_access = true; }, nullptr},
      {"no project", [](Engine& e) { e.project_path.reset(); }, "no Cubase project recognised yet"},
      {"automatic Prepare off", [](Engine& e) { e.settings.auto_prepare = false; },
       "Prepare automatically is off"},
      {"signed out", [](Engine& e) { replace_session(*e.session, std::nullopt); },
       "not signed in to Lyvo"},
      {"no studio access", [](Engine& e) { e.has_studio_access = false; }, "no Lyvo Studio access"},
      {"terms not accepted", [](Engine& e) { e.settings.accepted_upload_terms = false; },
       "upload terms not accepted"},
      {"only a guess among the recent projects",
       [](Engine& e) {
         e.project_path.reset();
         e.recent_projects = {{"Other.cpr", "/q/Other.cpr"}};
       },
       "project not recognised"},
      {"linked", [](Engine& e) { e.links = {link_of(kSong)}; }, "Lyvo already has this project"},
      {"a link of another user does not count",
       [](Engine& e) {
         LinkedProject other = link_of(kSong);
         other.owner_key = "oauth:someone";
         e.links = {other};
       },
       nullptr},
      {"a Prepare runs",
       [](Engine& e) {
         e.prepare = PrepareState{"Uploading", nullptr, 0.5f};
       },
       "already preparing"},
      {"export asked for", [](Engine& e) { e.export_requested = true; }, "already preparing"},
      {"waiting for the export", [](Engine& e) { e.export_wait.waiting = true; },
       "already preparing"},
      {"last Prepare failed", [](Engine& e) { e.prepare_error = "Lyvo is busy."; },
       "the last Prepare stopped (Try again)"},
      {"last automatic Prepare stopped",
       [](Engine& e) { e.auto_prepare_stop = "Prepare was cancelled."; },
       "the last Prepare stopped (Try again)"},
      {"tried before", [](Engine& e) { e.auto_prepare_tried = {kSong}; },
       "already tried in this session"},
      {"tried before under another spelling",
       [](Engine& e) { e.auto_prepare_tried = {"/p//Song.cpr"}; }, "already tried in this session"},
      {"another project was tried", [](Engine& e) { e.auto_prepare_tried = {"/p/Other.cpr"}; },
       nullptr},
      // Where several stand in the way the log names the first of its own order: an error and
      // an export wait together are "already preparing", though the error is tested first.
      {"error and export wait",
       [](Engine& e) {
         e.prepare_error = "x";
         e.export_wait.waiting = true;
       },
       "already preparing"},
      {"signed out and terms not accepted",
       [](Engine& e) {
         replace_session(*e.session, std::nullopt);
         e.settings.accepted_upload_terms = false;
       },
       "not signed in to Lyvo"},
  };
  for (const auto& c : cases) {
    Engine e(world.deps);
    make_ready(e);
    c.set(e);
    AutoPrepareFacts facts = auto_prepare_facts(e);
    EXPECT_EQ(auto_prepare_start(facts), c.reason == nullptr) << c.what;
    std::string line = auto_prepare_decision_line(facts);
    EXPECT_EQ(line, c.reason ? "prepare: automatic Prepare decided: not now (" +
                                   std::string(c.reason) + ")"
                             : "prepare: automatic Prepare decided: start")
        << c.what;
  }
}

TEST(AutoPrepare, ADecisionIsToBeLoggedOnlyWhenItChanges) {
  using D = AutoPrepareDecision;
  struct Case {
    D last;
    bool start;
    bool log;
    D after;
  };
  const Case cases[] = {
      {D::NoneYet, false, true, D::NotNow}, {D::NoneYet, true, true, D::Start},
      {D::NotNow, false, false, D::NotNow}, {D::NotNow, true, true, D::Start},
      {D::Start, true, false, D::Start},    {D::Start, false, true, D::NotNow},
  };
  for (const auto& c : cases) {
    D last = c.last;
    EXPECT_EQ(note_auto_prepare_decision(last, c.start), c.log);
    EXPECT_EQ(last, c.after);
  }
}

TEST(AutoPrepare, TheTriedProjectIsMarkedOnce) {
  test::EngineWorld world;
  Engine e(world.deps);
  EXPECT_FALSE(mark_auto_prepare_tried(e));
  EXPECT_TRUE(e.auto_prepare_tried.empty());
  e.project_path = kSong;
  EXPECT_TRUE(mark_auto_prepare_tried(e));
  e.project_path = "/p/./Song.cpr";
  EXPECT_TRUE(mark_auto_prepare_tried(e));
  EXPECT_EQ(e.auto_prepare_tried, std::set<std::string>{kSong});
}

// The decision as the frame makes it, once per read of Cubase's windows.
class AutoPrepareRounds : public ::testing::Test {
 protected:
  test::EngineWorld world;  // its data folder holds the engine's log
  SharedEngine engine = std::make_shared<EngineCell>(Engine(world.deps));
  AutoPrepareDecision last = AutoPrepareDecision::NoneYet;
  int exports_asked = 0;
  std::function<void()> start_export = [this] { ++exports_asked; };

  void rounds(int n) {
    for (int i = 0; i < n; ++i) decide_auto_prepare(engine, last, start_export);
  }
  template <typename F>
  void change(F&& f) {
    std::lock_guard lock(engine->mutex);
    f(engine->engine);
  }
  size_t count_containing(const std::string& part) const {
    size_t n = 0;
    for (const std::string& m : world.log_messages()) n += m.find(part) != std::string::npos;
    return n;
  }
  std::vector<std::string> decisions() const {
    std::vector<std::string> out;
    for (const std::string& m : world.log_messages()) {
      size_t at = m.find("prepare: automatic Prepare decided: ");
      if (at != std::string::npos) out.push_back(m.substr(at + 36, m.rfind(" [") - at - 36));
    }
    return out;
  }
};

TEST_F(AutoPrepareRounds, SignedOutLogsOneNotNowLineNotOneASecond) {
  change([](Engine& e) {
    make_ready(e);
    replace_session(*e.session, std::nullopt);
  });
  rounds(30);
  EXPECT_EQ(decisions(), std::vector<std::string>{"not now (not signed in to Lyvo)"});
  EXPECT_EQ(exports_asked, 0);
  // The line is a timing mark.
  EXPECT_EQ(count_containing("timing: +"), 1u);
}

TEST_F(AutoPrepareRounds, AStartPreparesOnceThenSaysAlreadyPreparing) {
  change(make_ready);
  // start_prepare_export marks the export as asked for.
  start_export = [this] {
    ++exports_asked;
    change([](Engine& e) { e.export_requested = true; });
  };
  rounds(5);
  EXPECT_EQ(exports_asked, 1);
  EXPECT_EQ(decisions(), (std::vector<std::string>{"start", "not now (already preparing)"}));
  EXPECT_EQ(count_containing("prepare: preparing this project by itself"), 1u);
  change([](Engine& e) { EXPECT_EQ(e.auto_prepare_tried, std::set<std::string>{kSong}); });
}

TEST_F(AutoPrepareRounds, AFailedPrepareIsNotRetriedUntilTheWindowIsReopened) {
  change(make_ready);
  rounds(1);
  EXPECT_EQ(exports_asked, 1);
  // The export request failed at once: nothing runs, but the project was tried.
  rounds(3);
  change([](Engine& e) { e.prepare_error = "Cubase didn't export."; });
  rounds(3);
  change([](Engine& e) { e.prepare_error.reset(); });
  rounds(3);
  EXPECT_EQ(exports_asked, 1);
  // Not now stays not now whatever the reason: one line.
  EXPECT_EQ(decisions(),
            (std::vector<std::string>{"start", "not now (already tried in this session)"}));
  // Reopening empties the tried set; the first decision after an opening is always logged.
  change([](Engine& e) { e.auto_prepare_tried.clear(); });
  last = AutoPrepareDecision::NoneYet;
  rounds(1);
  EXPECT_EQ(exports_asked, 2);
  EXPECT_EQ(decisions().back(), "start");
}

TEST_F(AutoPrepareRounds, UploadTermsNotAcceptedAskNoExport) {
  change([](Engine& e) {
    make_ready(e);
    e.settings.accepted_upload_terms = false;
  });
  rounds(10);
  EXPECT_EQ(decisions(), std::vector<std::string>{"not now (upload terms not accepted)"});
  EXPECT_EQ(exports_asked, 0);
}

TEST_F(AutoPrepareRounds, NothingIsDecidedOrLoggedInTheDemo) {
  world.env.set(DEMO_VAR, "");
  change(make_ready);
  rounds(5);
  EXPECT_EQ(exports_asked, 0);
  EXPECT_TRUE(decisions().empty());
  EXPECT_EQ(last, AutoPrepareDecision::NoneYet);
}

}  // namespace
}  // namespace quenlo
