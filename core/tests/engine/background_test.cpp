// Work the engine hands to threads: the history save from a copy and the account refresh.
#include "engine/background.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>

#include "engine_fixture.h"
#include "recording_spawner.h"

namespace quenlo {
namespace {
using namespace test;

TEST(SaveChats, TenSavesLeaveTheTenthHistoryWhateverOrderTheyRunIn) {
  EngineWorld world;
  Engine engine(world.deps);
  engine.chats.chats = {chat({request("r1")})};
  for (int i = 0; i < 10; ++i) {
    find_request(engine, "r1")->stage = "stage " + std::to_string(i);
    save_chats(engine);
  }
  EXPECT_EQ(world.threads_started(), 10u);
  // The saves share nothing with the engine: later changes do not reach them.
  find_request(engine, "r1")->stage = "not saved";
  // The writers run oldest first; only the newest asked for may write.
  size_t ran = world.spawner.run_kept();
  EXPECT_EQ(ran, 10u);
  Chats saved = load_chats_from(world.data());
  ASSERT_EQ(saved.chats.size(), 1u);
  EXPECT_EQ(saved.chats[0].requests[0].stage, "stage 9");
  EXPECT_EQ(saved.version, 1u);
}

TEST(SaveChats, AnOlderCopyNeverOverwritesANewerOne) {
  EngineWorld world;
  Engine engine(world.deps);
  engine.chats.chats = {chat({request("old")})};
  save_chats(engine);
  world.spawner.set_mode(RecordingSpawner::Mode::RunInline);
  engine.chats.chats = {chat({request("new")})};
  save_chats(engine);                       // written at once
  EXPECT_EQ(world.spawner.run_kept(), 1u);  // the older save runs last and is skipped
  Chats saved = load_chats_from(world.data());
  ASSERT_EQ(saved.chats.size(), 1u);
  EXPECT_EQ(saved.chats[0].requests[0].id, "new");
}

TEST(SaveChats, ARefusedThreadIsAFault) {
  EngineWorld world;
  Engine engine(world.deps);
  world.spawner.set_mode(RecordingSpawner::Mode::Refuse);
  EXPECT_THROW(save_chats(engine), ThreadStartError);
  EXPECT_THROW(start_account_refresh(engine), ThreadStartError);
}

// Below each job's own guard: a fault that still escapes a worker is logged and ends only it.
TEST(WorkerThreads, AFaultThatEscapesAJobIsLoggedAndGoesNoFurther) {
  EngineWorld world;
  Engine engine(world.deps);
  start_worker_thread(engine, [] { throw std::bad_alloc(); });
  start_worker_thread(engine, [] { throw 7; });
  EXPECT_NO_THROW(world.spawner.run_kept());
  auto messages = world.log_messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(),
                       "engine: a worker stopped by a fault: std::bad_alloc"),
            1);
  EXPECT_EQ(std::count(messages.begin(), messages.end(),
                       "engine: a worker stopped by a fault: an unexpected error"),
            1);
}

}  // namespace
}  // namespace quenlo
