// A whole Prepare as the engine runs it: the "upload" command starts the run on the project's
// export, the run talks to the fake service, and the engine step stores the linked project.
#include <gtest/gtest.h>

#include "../engine/engine_fixture.h"
#include "api/session_store.h"
#include "engine/commands.h"
#include "engine/current_project.h"
#include "engine/engine_step.h"
#include "engine/links.h"
#include "fake_lyvo/fake_link.h"
#include "prepare_test_export.h"
#include "service_harness.h"

namespace quenlo {
namespace {

namespace fs = std::filesystem;

class PrepareFlowTest : public ::testing::Test {
 protected:
  test::ServiceHarness h;
  test::EngineWorld w;
  test::TestExport exp;
  std::unique_ptr<Engine> engine;

  void SetUp() override {
    fs::create_directories(w.tmp / "p");
    fs::create_directories(w.tmp / "zips");
    test::write_file(w.tmp / "p" / "Song.cpr", "cpr");
    test::write_file(w.tmp / "p" / "Song.dawproject", "export");
    exp.zip_dir = w.tmp / "zips";
    exp.facts.name = "Song";
    w.deps.service = h.ctx.config;
    w.deps.read_export = exp.reader();
    engine = std::make_unique<Engine>(w.deps);
    replace_session(*engine->session, h.session());
    engine->project_path = (w.tmp / "p" / "Song.cpr").string();
    engine->settings.accepted_upload_terms = true;
  }
};

TEST_F(PrepareFlowTest, TheLinkedProjectIsStoredAndTheUserToldItIsReady) {
  w.spawner.set_mode(RecordingSpawner::Mode::RunInline);
  run_command(*engine, "upload");
  engine_step(*engine, std::nullopt);
  EXPECT_FALSE(engine->prepare);
  EXPECT_FALSE(engine->prepare_error);
  ASSERT_EQ(engine->links.size(), 1u);
  const LinkedProject& link = engine->links[0];
  EXPECT_EQ(link.cpr_path, *engine->project_path);
  EXPECT_EQ(link.owner_key, "oauth:user-1");
  EXPECT_EQ(link.link_id, "link-1");
  EXPECT_EQ(link.studio_project_id, "project-1");
  EXPECT_EQ(load_links_from(w.data()), engine->links);
  ASSERT_TRUE(engine->status);
  EXPECT_EQ(engine->status->text, "Your project is ready in Lyvo.");
  EXPECT_EQ(current_linked_project(*engine), link);
  EXPECT_EQ(h.fake.link().uploads().size(), 1u);

  // The next Prepare of the project syncs the link it made.
  h.fake.clear_requests();
  run_command(*engine, "upload");
  engine_step(*engine, std::nullopt);
  EXPECT_EQ(h.fake.requests_to("POST", fake::SYNC_PATH).size(), 1u);
  EXPECT_EQ(h.fake.requests_to("POST", fake::LINK_PATH).size(), 0u);
  ASSERT_EQ(engine->links.size(), 1u);
  EXPECT_EQ(engine->links[0].link_id, "link-1");
}

TEST_F(PrepareFlowTest, AFailedUploadKeepsTheEarlierLinkAndShowsWhy) {
  LinkedProject earlier;
  earlier.cpr_path = *engine->project_path;
  earlier.owner_key = "oauth:user-1";
  earlier.link_id = "link-old";
  engine->links = {earlier};
  save_links_to(w.data(), engine->links);
  std::string file_before = test::read_file(w.data() / "linked-projects.json");
  h.fake.link().add_link("link-old", "project-old");
  h.fake.script("POST", fake::STORAGE_PATH, {fake::text_reply(403, "<Error>Denied</Error>")});
  w.spawner.set_mode(RecordingSpawner::Mode::RunInline);
  run_command(*engine, "upload");
  engine_step(*engine, std::nullopt);
  EXPECT_FALSE(engine->prepare);
  EXPECT_EQ(engine->prepare_error, "upload failed (403): <Error>Denied</Error>");
  EXPECT_EQ(engine->links, std::vector<LinkedProject>{earlier});
  EXPECT_EQ(test::read_file(w.data() / "linked-projects.json"), file_before);
  EXPECT_FALSE(engine->status);
  EXPECT_TRUE(h.fake.link().completed_jobs().empty());
  EXPECT_TRUE(test::folder_names(exp.zip_dir).empty());
}

TEST_F(PrepareFlowTest, ACancelledRunsLateEventsChangeNothing) {
  run_command(*engine, "upload");  // the run's thread is kept, not yet run
  ASSERT_TRUE(engine->prepare);
  run_command(*engine, "cancel_upload");
  EXPECT_FALSE(engine->prepare);
  EXPECT_EQ(engine->auto_prepare_stop, "Prepare was cancelled.");
  uint64_t changes = engine->change_count;
  EXPECT_EQ(w.spawner.run_kept(), 1u);  // it sees the cancel after reading and says so
  engine_step(*engine, std::nullopt);
  EXPECT_GT(engine->change_count, changes);  // the events arrived
  EXPECT_FALSE(engine->prepare);
  EXPECT_FALSE(engine->prepare_error);
  EXPECT_EQ(engine->auto_prepare_stop, "Prepare was cancelled.");
  EXPECT_TRUE(engine->links.empty());
  EXPECT_TRUE(h.fake.requests().empty());
}

// The user signs out and in as someone else while the export is read: the project is neither
// linked nor synced under the new account, and no record is stored for the first one.
TEST_F(PrepareFlowTest, ASignInChangedDuringTheRunLinksNothingUnderEitherAccount) {
  LinkedProject earlier;
  earlier.cpr_path = *engine->project_path;
  earlier.owner_key = "oauth:user-1";
  earlier.link_id = "link-old";
  h.fake.link().add_link("link-old", "project-old");
  struct Case {
    const char* name;
    std::vector<LinkedProject> links_before;
  };
  for (const Case& c : {Case{"new link", {}}, Case{"sync of the earlier link", {earlier}}}) {
    SCOPED_TRACE(c.name);
    engine = std::make_unique<Engine>(w.deps);
    replace_session(*engine->session, h.session());
    engine->project_path = earlier.cpr_path;
    engine->settings.accepted_upload_terms = true;
    engine->links = c.links_before;
    h.fake.clear_requests();
    exp.while_reading = [&] {
      run_command(*engine, "sign_out");
      Session other = h.session();  // the fake knows one token; the user is another
      other.user_id = "user-2";
      store_and_replace_session(*engine->session, other, h.ctx);
    };
    w.spawner.set_mode(RecordingSpawner::Mode::RunInline);
    run_command(*engine, "upload");
    engine_step(*engine, std::nullopt);
    EXPECT_FALSE(engine->prepare);
    EXPECT_EQ(engine->prepare_error, "You\u2019re signed out of Lyvo.");
    EXPECT_EQ(engine->links, c.links_before);
    EXPECT_FALSE(engine->status);
    EXPECT_TRUE(h.fake.requests_to("POST", fake::LINK_PATH).empty());
    EXPECT_TRUE(h.fake.requests_to("POST", fake::SYNC_PATH).empty());
    EXPECT_TRUE(h.fake.link().uploads().empty());
  }
}

}  // namespace
}  // namespace quenlo
