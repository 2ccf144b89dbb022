/*
 * Checks what plugin_initialize() does with the host's sample rate, the take on the channel and
 * the test arm hook. Each test calls it through init() with the channel's own clock, environment
 * and spawner, then reads the shared state, the plug-in's state or the log. A load shows up as a
 * name recorded by the spawner, and the tests write loaded_take_id themselves where a finished
 * load is needed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fake_clock.h"
#include "fresh_process.h"
#include "playback_test_support.h"
#include "test_support.h"

namespace quenlo {
namespace {

struct Initialize : ::testing::Test {
  test::DataFolder data;  // first: the log goes to a fresh folder before any thread runs
  test::Channel ch;
  FakeSleeper sleeper{ch.clock};
  // Built from ch and sleeper, so it has to stay declared after both.
  TakeLoaderDeps deps{Seams{ch.clock, sleeper, ch.env, ch.spawner, ch.tools, ch.opener,
                            system_socket_wait(), system_waiter()},
                      process_engine_take_audio()};

  Initialize() { ch.env.set(DATA_DIR_VAR, data.path().string()); }

  void init(float rate) { plugin_initialize(ch.plugin, rate, deps); }
  size_t loads() const { return ch.spawner.names().size(); }
};

TEST_F(Initialize, RecordsTheRateAndWritesTheTimingMark) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  init(44100.0f);
  init(44100.5f);
  // 44100.5 is exact in a float, so the comparison can be exact too.
  EXPECT_EQ(ch.shared->host_sample_rate, 44100.5);
  EXPECT_EQ(ch.plugin.last_sample_rate, 44100.5);
  EXPECT_EQ(data.count_containing("ms plugin: initialize / setActive (44100 Hz) ["), 1u);
  EXPECT_EQ(data.count_containing("ms plugin: initialize / setActive (44100.5 Hz) ["), 1u);
  EXPECT_EQ(loads(), 0u);  // no take on the channel
}

TEST_F(Initialize, ReloadsOnlyForANewRateOrAnotherTake) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  ch.params->set_channel_take({"clip-1", "", "Take 1", 0.0, 16.0});
  init(44100.0f);
  EXPECT_EQ(loads(), 1u);
  EXPECT_EQ(ch.shared->requested_take_id.get(), "clip-1");
  ch.shared->loaded_take_id.set("clip-1");  // as the loader leaves it

  init(44100.0f);
  EXPECT_EQ(loads(), 1u);  // same rate, same take
  init(48000.0f);
  EXPECT_EQ(loads(), 2u);  // new rate
  // Marks clip-1 as loaded again, so that at the unchanged 48,000 Hz only the take's id can cause
  // the third load.
  ch.shared->loaded_take_id.set("clip-1");
  ch.params->set_channel_take({"clip-2", "", "Take 2", 0.0, 16.0});
  init(48000.0f);
  EXPECT_EQ(loads(), 3u);  // another take on the channel
  EXPECT_EQ(ch.shared->requested_take_id.get(), "clip-2");
}

TEST_F(Initialize, ANotANumberRateAlwaysReloads) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  ch.params->set_channel_take({"clip-1", "", "", 0.0, 0.0});
  ch.shared->loaded_take_id.set("clip-1");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN is unequal even to itself, so both calls see a new rate although clip-1 is already loaded.
  init(nan);
  init(nan);
  EXPECT_EQ(loads(), 2u);
  EXPECT_TRUE(std::isnan(ch.plugin.last_sample_rate));
}

TEST_F(Initialize, TheArmHookActsOnlyWithTheDataFolderVariableAndATake) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  ch.env.unset(DATA_DIR_VAR);
  ch.env.set(TEST_ARM_TAKE_VAR, "1");
  init(48000.0f);
  EXPECT_FALSE(ch.shared->take_armed);  // no take on the channel
  ch.params->set_channel_take({"clip-1", "", "", 0.0, 0.0});
  init(48000.0f);
  EXPECT_FALSE(ch.shared->take_armed);  // no data-folder variable
  ch.env.set(DATA_DIR_VAR, data.path().string());
  init(48000.0f);
  EXPECT_TRUE(ch.shared->take_armed);
}

}  // namespace
}  // namespace quenlo
