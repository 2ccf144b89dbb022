// The engine lock's owner check: operations that need the lock end the process when they are
// called on a shared engine without it (debug and sanitizer builds, where owners are recorded).
#include "engine/engine_lock.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "engine/commands.h"
#include "engine/settings.h"
#include "engine/take_volume.h"
#include "engine_fixture.h"

namespace quenlo {
namespace {

using namespace test;

#ifdef NDEBUG
// A constant and not a second #ifdef round the tests, so that both kinds of build compile them and
// a release build reports them as skipped.
constexpr bool kOwnersRecorded = false;
#else
constexpr bool kOwnersRecorded = true;
#endif

TEST(EngineMutex, KnowsWhetherTheCallingThreadHoldsIt) {
  if (!kOwnersRecorded) GTEST_SKIP() << "owners are recorded in debug and sanitizer builds";
  EngineMutex mutex;
  EXPECT_FALSE(mutex.held_by_this_thread());
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(mutex.held_by_this_thread());
    // Starts as true so that the check fails if the thread never writes it. The join comes before
    // the read, so the two threads do not race.
    bool seen_elsewhere = true;
    std::thread([&] { seen_elsewhere = mutex.held_by_this_thread(); }).join();
    EXPECT_FALSE(seen_elsewhere);
  }
  EXPECT_FALSE(mutex.held_by_this_thread());
  // try_lock must record the owner just as lock does, and unlock must clear it.
  ASSERT_TRUE(mutex.try_lock());
  EXPECT_TRUE(mutex.held_by_this_thread());
  mutex.unlock();
  EXPECT_FALSE(mutex.held_by_this_thread());
}

// The lambdas stored here may capture nothing, since they become plain function pointers. `done`
// guards against a call that passes only because it did nothing.
struct Case {
  const char* operation;
  void (*call)(Engine&);
  bool (*done)(const Engine&, const EngineWorld&);  // the operation's effect is there
};

// The names are matched against the text the process ends with, so they must be those the
// operations report.
const Case kOperations[] = {
    {"run_command", [](Engine& e) { run_command(e, "export"); },
     [](const Engine& e, const EngineWorld&) { return e.export_wait.waiting; }},
    {"engine_step",
     [](Engine& e) {
       // Gives the step something visible to do. The event carries the current session's
       // generation, so it belongs to the session in place.
       send_worker_event(e.event_tx,
                         AccountError{.session_generation = session_generation(*e.session),
                                      .error = "account trouble"});
       engine_step(e, std::nullopt);
     },
     [](const Engine& e, const EngineWorld&) {
       return e.status && e.status->text == "account trouble";
     }},
    {"save_settings", [](Engine& e) { save_settings(e); },
     [](const Engine&, const EngineWorld& w) {
       return std::filesystem::exists(w.data() / "settings.json");
     }},
    {"set_take_gain", [](Engine& e) { set_take_gain(e, "r", "c", -3.0f); },
     [](const Engine& e, const EngineWorld& w) {
       return w.spawner.names().size() == 1u && e.change_count > 1;
     }},
};

TEST(EngineLockDeathTest, AnOperationOnASharedEngineWithoutTheLockEndsTheProcess) {
  if (!kOwnersRecorded) GTEST_SKIP() << "owners are recorded in debug and sanitizer builds";
  // This style runs the test program anew for each child and does not just fork, which matters
  // when threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : kOperations) {
    EXPECT_DEATH(
        {
          EngineWorld world;
          auto cell = std::make_shared<EngineCell>(Engine(world.deps));
          c.call(cell->engine);
        },
        std::string(c.operation) + " was called without the engine lock")
        << c.operation;
  }
}

TEST(EngineLock, WithTheLockOrOutsideACellTheOperationsRun) {
  for (const Case& c : kOperations) {
    {
      EngineWorld world;
      auto cell = std::make_shared<EngineCell>(Engine(world.deps));
      // Declared after the cell, so it is released before the cell and its mutex are destroyed.
      std::lock_guard lock(cell->mutex);
      c.call(cell->engine);
      EXPECT_TRUE(c.done(cell->engine, world)) << c.operation << " in a cell, locked";
    }
    {
      EngineWorld world;
      Engine alone(world.deps);  // reachable from this thread only
      c.call(alone);
      EXPECT_TRUE(c.done(alone, world)) << c.operation << " outside a cell";
    }
  }
}

}  // namespace
}  // namespace quenlo
