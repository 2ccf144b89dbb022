// A Create started in the demo, through the engine's own start_create: the demo's made-up
// sign-in must never reach the service, so the run ends at once and the service hears nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "../engine/engine_fixture.h"
#include "engine/demo.h"
#include "engine/engine_step.h"
#include "engine/start_create.h"
#include "recording_spawner.h"
#include "service_harness.h"

namespace quenlo {
namespace {

TEST(DemoCreate, EndsAtOnceWithoutAnyCallOfTheService) {
  test::ServiceHarness h;
  test::EngineWorld w;
  w.spawner.set_mode(RecordingSpawner::Mode::RunInline);
  w.deps.service = h.ctx.config;  // were anything sent, the fake would record it
  Engine engine = build_demo_engine(w.deps, "");
  const RecentProject project = engine.recent_projects.at(0);

  CreateInput in;
  in.instrument = "Keys";
  in.styles = "soft";
  in.end_beats = 32.0;
  in.tempo = 96.0;
  auto id = start_create(engine, in);  // the demo's open project and its link, as the editor
  ASSERT_TRUE(id.has_value()) << id.error();
  engine_step(engine, std::nullopt);

  const Request* request = find_request(engine, *id);
  ASSERT_NE(request, nullptr);
  EXPECT_TRUE(request->done);
  EXPECT_EQ(request->error, std::optional<std::string>(DEMO_CREATE_REFUSAL));
  EXPECT_TRUE(request->takes.empty());
  auto holds_request = [&](const Chat& c) {
    return std::any_of(c.requests.begin(), c.requests.end(),
                       [&](const Request& r) { return r.id == *id; });
  };
  auto chat = std::find_if(engine.chats.chats.begin(), engine.chats.chats.end(), holds_request);
  ASSERT_NE(chat, engine.chats.chats.end());
  EXPECT_EQ(chat->project_path, project.path);
  EXPECT_TRUE(engine.running_runs.empty());
  EXPECT_TRUE(h.fake.requests().empty());
  EXPECT_EQ(session_snapshot(engine), demo_session());  // still signed in as the demo user
}

}  // namespace
}  // namespace quenlo
