// Importing a take from the take list against the fake Lyvo service (real HTTPS on 127.0.0.1):
// the import pill's click downloads the take's WAV into the project's Audio folder and queues its
// insert into Cubase. Putting it onto a track is the DAW automation's, whose stand-in answers that
// it can't yet: the take goes back to Ready, plays in the channel and the status line says so.
#include <gtest/gtest.h>

#include <filesystem>

#include "../editor_rig.h"
#include "appkit/application.h"
#include "audio/take_gain.h"
#include "engine/current_project.h"
#include "engine/engine_step.h"
#include "engine/take_media_world.h"
#include "jobs/take_label.h"

namespace quenlo {
namespace {

namespace fs = std::filesystem;

struct ImportFromTheList : ::testing::Test {
  test::TakeMediaWorld world;  // first: the fake service, the harness's folder and the engine
  test::EditorRig rig;
  Engine& engine = rig.engine->engine;

  void SetUp() override {
    appkit::app().reset();
    // The project is open in Cubase's window, as the frame reads it.
    auto project_window =
        appkit::app().make_window(appkit::Rect{{0, 0}, {900, 700}}, "Cubase Pro Project - Song");
    project_window->represented_url = "file://" + world.project.string();
    fs::create_directories(world.project.parent_path());
    test::write_file(world.project, "cpr");
    world.engine.window_title = "Cubase Pro Project - Song";
    world.engine.project_file_exists = true;
    world.engine.chats.chats[0].owner_key = owner_key(world.engine);
    world.serve_take();
    test::replace_engine(*rig.engine, std::move(world.engine));
    rig.open();
    rig.settle();
  }
  void TearDown() override { appkit::app().reset(); }

  Take take() {
    std::lock_guard lock(rig.engine->mutex);
    return *find_take(engine, "req-1", "clip-1");
  }
  // Runs the worker threads started so far, then one engine step that applies their events.
  void run_jobs_and_step() {
    world.spawner.run_kept();
    std::lock_guard lock(rig.engine->mutex);
    engine_step(engine, std::nullopt);
  }
  bool shows(const std::string& text) {
    return rig.window->context().widgets().find(text) != nullptr;
  }
};

TEST_F(ImportFromTheList, TheWavLandsInTheAudioFolderAndItsInsertIsQueuedAndRun) {
  ASSERT_TRUE(shows("import")) << "the run's take has no import pill";
  EXPECT_EQ(rig.window->context().widgets().find("import")->sense, gui::Sense::Click);
  rig.click("import");
  rig.settle();
  EXPECT_EQ(take().status, TakeStatus(TakeStatus::Adding));
  {
    std::lock_guard lock(rig.engine->mutex);
    EXPECT_TRUE(engine.downloads_in_flight.contains(DownloadKey{"req-1", "clip-1", "wav"}));
  }

  run_jobs_and_step();  // the download from the fake, then the queued insert starts
  fs::path saved = world.audio / "Bass - warm - Take 2.wav";
  auto expected = apply_wav_gain(world.served, 0.0f);
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(test::read_file(saved), std::string(expected->begin(), expected->end()));
  EXPECT_EQ(take().wav_path, saved.string());
  EXPECT_EQ(take().status, TakeStatus(TakeStatus::Adding));
  {
    std::lock_guard lock(rig.engine->mutex);
    EXPECT_TRUE(engine.downloads_in_flight.empty());
    EXPECT_TRUE(engine.insert_running);  // taken from the queue, its job started
    EXPECT_TRUE(engine.insert_queue.empty());
  }
  rig.settle();
  EXPECT_EQ(rig.window->context().widgets().find("import")->sense, gui::Sense::Hover);  // busy

  run_jobs_and_step();  // the insert job: the DAW automation's stand-in can't put it on a track
  EXPECT_EQ(take().status, TakeStatus(TakeStatus::Ready));
  rig.settle();
  EXPECT_TRUE(
      shows("Putting takes onto tracks isn\u2019t built into this version yet. For now it "
            "plays in this channel."));
}

}  // namespace
}  // namespace quenlo
