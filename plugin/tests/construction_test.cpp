#include "lib/construction.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <regex>
#include <thread>

#include "engine/engine_start.h"
#include "engine/neighbours.h"
#include "fresh_process.h"
#include "lib/startup.h"
#include "look/font_set.h"
#include "look/pictures.h"
#include "mac/cursor_to_cycle_start.h"
#include "mac/host_key_routing.h"
#include "mac/insert_take.h"
#include "mac/keyboard_handover.h"
#include "mac/panel_hooks.h"
#include "map_env.h"
#include "recording_spawner.h"
#include "test_support.h"
#include "vst3host/ptr.h"

namespace quenlo {
namespace {

using vst3host::Ptr;

constexpr const char* kPanelsLeftAlone =
    "panels: the plug-in couldn't keep its code loaded, so Cubase's file panels stay as they are";

struct Construction : ::testing::Test {
  test::DataFolder data;  // first: the data folder is set before any thread starts
  RecordingSpawner spawner{RecordingSpawner::Mode::Keep};
  Seams seams = test::instance_seams(data.env, spawner);

  Ptr<vst3::IComponent> instance() {
    return Ptr<vst3::IComponent>(make_channel_plugin_object(seams));
  }
};

// The plug-in's own start-up lines, without the engine's (they all begin "engine: ").
std::vector<std::string> plugin_lines(const test::DataFolder& data) {
  std::vector<std::string> out;
  for (const std::string& m : data.log_messages())
    if (m.find(" ms engine: ") == std::string::npos && !m.starts_with("engine: ")) out.push_back(m);
  return out;
}

TEST_F(Construction, FirstInstanceDoesTheProcessStartUpInOrder) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  auto first = instance();
  auto messages = plugin_lines(data);
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_TRUE(std::regex_match(
      messages[0], std::regex(R"(timing: \+\d+ ms plugin: instantiated \[window thread\])")))
      << messages[0];
  EXPECT_TRUE(messages[1].starts_with("plugin: loaded from ")) << messages[1];
  EXPECT_TRUE(messages[1].ends_with(", version 1.0.0)")) << messages[1];
  EXPECT_NE(messages[2].find("editor: Cubase asked for the window [window thread]"),
            std::string::npos);
  EXPECT_TRUE(std::regex_match(
      messages[3],
      std::regex(
          R"(timing: \+\d+ ms editor: engine ready \(waited for the warm-up if still running\) took \d+\.\d ms \[window thread\])")))
      << messages[3];
  // The panel hooks are tried once; a test executable cannot pin itself like a bundle, so they
  // stay off here (the bundle's own tests see them installed).
  EXPECT_EQ(messages[4], kPanelsLeftAlone);
  EXPECT_FALSE(PANEL_HOOKS_INSTALLED);
  EXPECT_EQ(spawner.names(), std::vector<std::string>{"lyvo-quenlo-warm-up"});
  EXPECT_EQ(CURSOR_TO_CYCLE_START_HOOK.load(), &move_cursor_to_cycle_start);
  EXPECT_EQ(mac::FORWARD_KEY_HOOK.load(), &forward_key_to_project_window);
  EXPECT_EQ(INSERT_TAKE_HOOK.load(), &insert_take_job);
  // The warm-up had not begun, so the editor step created the engine itself, between its two
  // lines, from this test's data folder.
  auto all = data.log_messages();
  auto asked = std::find_if(all.begin(), all.end(), [](auto& m) {
    return m.find("editor: Cubase asked") != std::string::npos;
  });
  auto created = std::find_if(all.begin(), all.end(), [](auto& m) {
    return m.find("engine: created (") != std::string::npos;
  });
  auto ready = std::find_if(all.begin(), all.end(), [](auto& m) {
    return m.find("editor: engine ready") != std::string::npos;
  });
  EXPECT_TRUE(asked < created && created < ready);
  EXPECT_EQ(data.count_containing("engine: created ("), 1u);
  EXPECT_EQ(data.count_containing("window: fonts read"), 0u);

  // The warm-up then finds the engine made and goes on to the fonts and logos.
  EXPECT_EQ(spawner.run_kept(), 1u);
  EXPECT_EQ(data.count_containing("engine: created ("), 1u);
  EXPECT_EQ(data.count_containing("window: fonts read"), 1u);
  EXPECT_TRUE(font_set_cell().ready());
  EXPECT_TRUE(service_logo().has_value());
  EXPECT_TRUE(maker_picture().has_value());
  EXPECT_EQ(data.count_containing("plugin: warm-up done (engine, fonts, pictures)"), 1u);
}

TEST_F(Construction, ASecondInstanceSkipsTheOneTimeSteps) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  auto first = instance();
  CursorToCycleStartHook cursor = CURSOR_TO_CYCLE_START_HOOK.load();
  auto second = instance();
  EXPECT_EQ(data.count_containing("plugin: instantiated"), 2u);
  EXPECT_EQ(data.count_containing("editor: Cubase asked for the window"), 2u);
  EXPECT_EQ(data.count_containing("editor: engine ready"), 2u);
  EXPECT_EQ(data.count_containing("plugin: loaded from"), 1u);
  EXPECT_EQ(spawner.names().size(), 1u);
  EXPECT_EQ(data.count_containing(kPanelsLeftAlone), 1u);
  EXPECT_EQ(data.count_containing("engine: created ("), 1u);
  EXPECT_EQ(data.count_containing("engine: Create history read"), 1u);
  EXPECT_EQ(CURSOR_TO_CYCLE_START_HOOK.load(), cursor);
}

bool other_cursor_hook(const Seams&) {
  return true;
}

TEST(HookSlots, TheFirstValueStoredStays) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  EXPECT_TRUE(store_hook_once(CURSOR_TO_CYCLE_START_HOOK, &other_cursor_hook));
  EXPECT_FALSE(store_hook_once(CURSOR_TO_CYCLE_START_HOOK, &move_cursor_to_cycle_start));
  EXPECT_EQ(CURSOR_TO_CYCLE_START_HOOK.load(), &other_cursor_hook);
}

TEST_F(Construction, ARefusedWarmUpIsIgnoredAndTheEditorStepCreatesTheEngine) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  spawner.set_mode(RecordingSpawner::Mode::Refuse);
  auto first = instance();
  EXPECT_EQ(data.count_containing("engine: created ("), 1u);
  EXPECT_EQ(data.count_containing("plugin: warm-up done"), 0u);
  EXPECT_EQ(data.count_containing("editor: engine ready"), 1u);
}

TEST(ConstructionRace, TwoThreadsConstructingAtOnceMakeOneEngine) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  test::DataFolder data;
  Seams seams = test::instance_seams(data.env, system_spawner());
  vst3::IComponent* made[2] = {nullptr, nullptr};
  std::thread a([&] { made[0] = make_channel_plugin_object(seams); });
  std::thread b([&] { made[1] = make_channel_plugin_object(seams); });
  a.join();
  b.join();
  ASSERT_TRUE(made[0] && made[1]);
  made[0]->release();
  made[1]->release();
  EXPECT_EQ(data.count_containing("engine: created ("), 1u);
  EXPECT_EQ(data.count_containing("engine: Create history read"), 1u);
  EXPECT_EQ(data.count_containing("plugin: loaded from"), 1u);
}

TEST(EngineOfTheProcess, EveryEditorHoldsTheOneEngine) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  test::DataFolder data;
  ::setenv(DEMO_VAR, "listen", 1);  // before any thread starts
  RecordingSpawner spawner;
  auto first = construct_plugin(test::instance_seams(data.env, spawner));
  auto second = construct_plugin(test::instance_seams(data.env, spawner));
  auto a = first->editor();
  auto b = second->editor();
  SharedEngine engine = dynamic_cast<ChannelEditor&>(*a).engine();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(dynamic_cast<ChannelEditor&>(*b).engine(), engine);
  EXPECT_EQ(shared_engine(), engine);
  // The process's variables made it the demo engine, in this test's data folder.
  std::lock_guard lock(engine->mutex);
  EXPECT_TRUE(engine->engine.demo);
  EXPECT_EQ(engine->engine.project_path, (data.path() / "Demo Song" / "Demo Song.cpr").string());
  EXPECT_EQ(find_take(engine->engine, "demo-r2", "demo-bass-1")->status, TakeStatus::Added);
}

struct DemoRow {
  std::vector<std::pair<std::string, std::string>> vars;
  bool presets;
  bool take;
  const char* instrument;
  bool controls;
};

TEST(DemoScenario, PresetsFollowTheVariables) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  test::DataFolder data;
  const std::string dir = data.path().string();
  const DemoRow rows[] = {
      {{}, false, false, "Synth", false},
      {{{DEMO_VAR, "listen"}}, false, false, "Synth", false},
      {{{DEMO_VAR, "listen"}, {DATA_DIR_VAR, dir}}, true, true, "Bass", false},
      {{{DEMO_VAR, "create"}, {DATA_DIR_VAR, ""}}, true, false, "Bass", false},
      {{{DEMO_VAR, ""}, {DATA_DIR_VAR, dir}}, false, false, "Synth", false},
      {{{DEMO_VAR, "controls"}, {DATA_DIR_VAR, dir}}, true, false, "Bass", true},
      {{{DEMO_VAR, "Listen"}, {DATA_DIR_VAR, dir}}, true, false, "Bass", false},
      {{{DEMO_VAR, "li\xFFsten"}, {DATA_DIR_VAR, dir}}, false, false, "Synth", false},
  };
  for (const DemoRow& row : rows) {
    MapEnv env{{"HOME", dir}};  // without the data variable the log lands under this home
    for (const auto& [k, v] : row.vars) env.set(k, v);
    RecordingSpawner spawner;
    auto plugin = construct_plugin(test::instance_seams(env, spawner));
    auto editor = plugin->editor();
    auto* channel_editor = dynamic_cast<ChannelEditor*>(editor.get());
    ASSERT_NE(channel_editor, nullptr);
    PluginShared& s = *plugin->shared;
    std::string label = row.vars.empty() ? "none" : row.vars[0].second;
    EXPECT_EQ(s.tempo_valid.load(), row.presets) << label;
    EXPECT_EQ(s.host_tempo.load(), row.presets ? 96.0 : 0.0) << label;
    EXPECT_EQ(s.cycle_end_beats.load(), row.presets ? 32.0 : 0.0) << label;
    EXPECT_EQ(s.time_sig_numerator.load(), row.presets ? 4 : 0) << label;
    EXPECT_EQ(s.cycle_valid.load(), row.presets) << label;
    EXPECT_EQ(plugin->params->channel_take().clip, row.take ? "demo-bass-1" : "") << label;
    EXPECT_EQ(s.loaded_take_id.get(), row.take ? "demo-bass-1" : "") << label;
    EXPECT_EQ(s.preview_playing.load(), row.take) << label;
    EXPECT_EQ(s.playhead_frame.load(), row.take ? 4100u : 0u) << label;
    EXPECT_EQ(s.loaded_frames.load(), row.take ? 10000u : 0u) << label;
    channel_editor->read_ui([&](const EditorUiState& ui) {
      EXPECT_EQ(ui.instrument, row.instrument) << label;
      EXPECT_EQ(ui.demo_controls, row.controls) << label;
      EXPECT_EQ(ui.take_regions.size(), row.take ? 1u : 0u) << label;
      EXPECT_EQ(ui.instance_id, plugin->instance_id);
      EXPECT_TRUE(ui.styles.empty() && ui.lyrics.empty() && ui.custom_instrument.empty() &&
                  ui.action_error.empty());
    });
  }
}

TEST(DemoScenario, ListenPresetsTheDemoTake) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  std::shared_ptr<EditorWindowState> window = std::make_shared<EditorWindowState>();
  ChannelParams params(window);
  PluginShared shared;
  auto regions = apply_demo_presets("listen", params, shared);
  EXPECT_EQ(params.channel_take(),
            (ChannelTake{"demo-bass-1", "", "Bass \xE2\x80\x94 warm funky bass \xE2\x80\x94 Take 1",
                         0.0, 32.0}));
  ASSERT_EQ(regions.count("demo-bass-1"), 1u);
  EXPECT_EQ(regions["demo-bass-1"], std::make_pair(0.3f, 0.56f));
}

TEST(NewInstance, StartsWithTheConstructionValues) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  test::DataFolder data;
  RecordingSpawner spawner;
  auto plugin = construct_plugin(test::instance_seams(data.env, spawner));
  PluginShared& s = *plugin->shared;
  EXPECT_EQ(s.region_start.load(), 0.0f);
  EXPECT_EQ(s.region_end.load(), 1.0f);
  EXPECT_EQ(s.take_gain.load(), 1.0f);
  EXPECT_EQ(s.host_sample_rate.load(), 0.0);
  EXPECT_FALSE(s.plugin_closed->load());
  EXPECT_EQ(s.channel_info.get(), ChannelInfo{});
  EXPECT_FALSE(s.take.has_buffer());
  EXPECT_EQ(plugin->params->editor_state->size(), (WindowSize{560, 680}));
  EXPECT_EQ(plugin->params->channel_take(), ChannelTake{});
  EXPECT_EQ(plugin->last_sample_rate, 0.0);
  EXPECT_FALSE(plugin->preview_position.has_value());
  EXPECT_TRUE(
      std::regex_match(plugin->instance_id, std::regex(fmt::format("{:x}-[0-9a-f]+", ::getpid()))));
}

TEST(NewInstance, ReleasingItTellsTakeLoadersItIsGone) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  test::DataFolder data;
  RecordingSpawner spawner;
  auto plugin = construct_plugin(test::instance_seams(data.env, spawner));
  std::shared_ptr<std::atomic<bool>> closed = plugin->shared->plugin_closed;
  vst3::IComponent* object = fw::make_plugin_object(std::move(plugin), plugin_description());
  EXPECT_FALSE(closed->load());
  object->release();
  EXPECT_TRUE(closed->load());
}

TEST(InstanceId, IsPidAndClockInLowerCaseHex) {
  WallTime epoch{};
  EXPECT_EQ(instance_id_for(0x1a2b, epoch + std::chrono::nanoseconds(0x5f3e2d10)), "1a2b-5f3e2d10");
  EXPECT_EQ(instance_id_for(7, epoch + std::chrono::nanoseconds((int64_t{1} << 32) + 5)), "7-5");
  EXPECT_EQ(instance_id_for(7, epoch + std::chrono::seconds(3)), "7-b2d05e00");
  EXPECT_EQ(instance_id_for(7, epoch - std::chrono::seconds(1)), "7-0");
}

TEST(LogHeader, NamesTheFileAndItsDate) {
  EXPECT_EQ(log_header_text_for(nullptr), "an unknown place");
  EXPECT_EQ(log_header_text_for("/no/such/file.so"),
            "/no/such/file.so (file from , version 1.0.0)");
  test::TempDir dir;
  auto file = dir.path() / "Lyvo Quenlo.so";
  std::ofstream(file) << "x";
  tm when{};
  when.tm_year = 2026 - 1900, when.tm_mon = 11, when.tm_mday = 15, when.tm_hour = 8,
  when.tm_min = 49;
  when.tm_isdst = -1;
  utimbuf times{mktime(&when), mktime(&when)};
  ASSERT_EQ(::utime(file.c_str(), &times), 0);
  EXPECT_EQ(log_header_text_for(file.c_str()),
            file.string() + " (file from 2026-12-15 08:49, version 1.0.0)");
  EXPECT_EQ(log_header_text_for("/no/such/f\xFF.so"),
            "/no/such/f\xEF\xBF\xBD.so (file from , version 1.0.0)");
  // dladdr names the image that holds this code: here the test program itself.
  EXPECT_NE(log_header_text().find("quenlo_plugin_tests (file from 20"), std::string::npos)
      << log_header_text();
}

TEST(Preload, StartsOneUnnamedThreadPerProcessThatReadsTheFonts) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  test::DataFolder data;
  RecordingSpawner spawner;
  const Seams seams = test::instance_seams(data.env, spawner);
  start_preload(seams);
  start_preload(seams);
  EXPECT_EQ(spawner.names(), std::vector<std::string>{""});
  EXPECT_EQ(data.count_containing("window: fonts read"), 0u);
  spawner.run_kept();
  EXPECT_EQ(data.count_containing("window: fonts read"), 1u);
  EXPECT_TRUE(font_set_cell().ready());
}

}  // namespace
}  // namespace quenlo
