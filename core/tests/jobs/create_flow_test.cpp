// A whole Create as the editor starts it: the engine records the Request and starts the run, the
// run talks to the fake service, and engine steps apply the events, fetch the takes' audio in
// ranged parts, draw their waves and save the history.
#include <gtest/gtest.h>

#include "../engine/engine_fixture.h"
#include "../fixtures/tone_mp3.h"
#include "engine/engine_step.h"
#include "engine/start_create.h"
#include "service_harness.h"

namespace quenlo {
namespace {

using nlohmann::json;

class CreateFlowTest : public ::testing::Test {
 protected:
  test::ServiceHarness h;
  test::EngineWorld w;
  std::unique_ptr<Engine> engine;

  void SetUp() override {
    w.spawner.set_mode(RecordingSpawner::Mode::RunInline);
    w.deps.api.config = h.ctx.config;
    engine = std::make_unique<Engine>(w.deps);
    replace_session(*engine->session, h.session());
    std::string mp3(reinterpret_cast<const char*>(fixtures::TONE_MP3), sizeof fixtures::TONE_MP3);
    h.fake.studio().set_project("sp-1", json{{"timing", {{"bps", 2}}}});
    h.fake.studio().set_take_statuses({"queued", "queued", "complete"});
    h.fake.studio().set_take_media({{"mp3", mp3}});
  }

  LinkedProject link() const {
    LinkedProject l;
    l.cpr_path = "/p/Song.cpr";
    l.owner_key = "oauth:user-1";
    l.studio_project_id = "sp-1";
    return l;
  }
};

TEST_F(CreateFlowTest, TakesBecomeReadyWithWavesAndTheHistoryIsSaved) {
  CreateInput in;
  in.origin = "create";
  in.instrument = "Bass";
  in.styles = "warm";
  in.start_beats = 0;
  in.end_beats = 8;
  in.tempo = 120;
  in.stems = 1;
  auto id = start_create_for(*engine, in, link(), RecentProject{"Song.cpr", "/p/Song.cpr"});
  ASSERT_TRUE(id.has_value()) << id.error();

  engine_step(*engine, std::nullopt);  // run events; the first three fetches start
  engine_step(*engine, std::nullopt);  // nothing left to start with two takes, but harmless
  const Request& request = engine->chats.chats.at(0).requests.at(0);
  EXPECT_TRUE(request.done);
  EXPECT_EQ(request.stage, "");
  EXPECT_FALSE(request.error.has_value());
  ASSERT_EQ(request.takes.size(), 2u);
  for (const Take& take : request.takes) {
    EXPECT_EQ(take.status, TakeStatus(TakeStatus::Ready)) << take.clip_id;
    EXPECT_EQ(take.wave.size(), 960u) << take.clip_id;
    EXPECT_TRUE(engine->take_audio_cache.contains(take.clip_id));
  }
  EXPECT_EQ(request.takes[0].name, "Bass \u2014 warm \u00b7 Take 1");
  EXPECT_TRUE(engine->running_runs.empty());

  // Each take's MP3 came in ranged parts from the media host, without the sign-in token.
  for (const Take& take : request.takes) {
    auto media = h.fake.requests_to("GET", "/media/" + take.clip_id + ".mp3");
    ASSERT_EQ(media.size(), 7u) << take.clip_id;
    for (const auto& r : media) {
      EXPECT_TRUE(r.header("Range").starts_with("bytes="));
      EXPECT_FALSE(r.has_header("Authorization"));
    }
  }
  Chats saved = load_chats_from(w.data());
  ASSERT_EQ(saved.chats.size(), 1u);
  EXPECT_EQ(saved.chats[0].requests.at(0), request);
  EXPECT_EQ(h.fake.requests_to("POST", fake::GENERATE_STEM_PATH).size(), 1u);
}

}  // namespace
}  // namespace quenlo
