/*
 * Builds channel plug-in instances and passes the framework's calls on to the free functions that
 * do the work. construct_plugin makes the parameters and the PluginShared record as shared
 * pointers, and editor() later hands the same pointers to the editor object, so the window, the
 * audio code and the saved fields work on one set of data. The engine warm-up begins in
 * construct_plugin, and editor() collects the engine, waiting if it has to.
 */
#include "lib/construction.h"

#include <fmt/format.h>
#include <unistd.h>

#include "base/log.h"
#include "engine/engine_start.h"
#include "engine/neighbours.h"
#include "framework/task_queue.h"
#include "lib/channel_info.h"
#include "lib/playback.h"
#include "lib/startup.h"
#include "mac/cursor_to_cycle_start.h"
#include "mac/insert_take.h"
#include "mac/keyboard_handover.h"
#include "mac/panel_hooks.h"

namespace quenlo {

std::string instance_id_for(uint64_t pid, WallTime now) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // A clock set before 1970 gives a negative count, which becomes 0 instead of a huge unsigned
  // number. The mask keeps the low 32 bits: pid 4660 at 4294967301 ns gives n = 5 and the id
  // "1234-5".
  uint64_t n = ns < 0 ? 0 : static_cast<uint64_t>(ns) & 0xFFFFFFFFu;
  return fmt::format("{:x}-{:x}", pid, n);
}

std::string demo_scenario(const Env& env) {
  return demo_word(env).value_or("");
}

std::map<std::string, std::pair<float, float>> apply_demo_presets(const std::string& scenario,
                                                                  ChannelParams& params,
                                                                  PluginShared& shared) {
  std::map<std::string, std::pair<float, float>> regions;
  // Outside a demo nothing is touched, so the values restored from the project stay as they are.
  if (scenario.empty()) return regions;
  // Eight bars of 4/4 at 96 BPM, until the host's first block says otherwise.
  shared.host_tempo = 96.0;
  shared.time_sig_numerator = 4;
  shared.time_sig_denominator = 4;
  shared.cycle_start_beats = 0.0;
  shared.cycle_end_beats = 32.0;
  shared.cycle_valid = true;
  shared.tempo_valid = true;
  if (scenario != "listen") return regions;
  params.set_channel_take({.clip = "demo-bass-1",
                           .wav = "",
                           .name = "Bass \u2014 warm funky bass \u2014 Take 1",
                           .start_beats = 0.0,
                           .end_beats = 32.0});
  // The region is a pair of fractions of the take. The playhead below, 4100 of 10000 frames, is
  // 0.41 and so falls between 0.3 and 0.56. No take buffer is set here.
  regions["demo-bass-1"] = {0.3f, 0.56f};
  shared.loaded_take_id.set("demo-bass-1");
  shared.playhead_frame = 4100;
  shared.loaded_frames = 10000;
  shared.preview_playing = true;
  return regions;
}

ChannelPlugin::ChannelPlugin(const Seams& plugin_seams, std::string id,
                             std::shared_ptr<ChannelParams> channel_params,
                             std::shared_ptr<PluginShared> plugin_shared)
    : instance_id(std::move(id)),
      params(std::move(channel_params)),
      shared(std::move(plugin_shared)),
      seams(plugin_seams) {}

std::vector<fw::ParamEntry> ChannelPlugin::param_map() {
  // The qualifier is needed here and in the two methods below: unqualified, the name would find
  // the member, which hides the free function.
  return quenlo::param_map(*params);
}

std::map<std::string, std::string> ChannelPlugin::serialize_fields() {
  return quenlo::serialize_fields(*params);
}

void ChannelPlugin::deserialize_fields(const std::map<std::string, std::string>& fields) {
  quenlo::deserialize_fields(*params, fields);
}

// The editor step: the framework asks for the editor object during construction.
std::unique_ptr<fw::Editor> ChannelPlugin::editor() {
  log_timing_mark(seams.env, "editor: Cubase asked for the window");
  // Read before shared_engine(), so that the logged step covers the whole wait.
  MonoTime asked = seams.clock.mono_now();
  // Waits for a creation already running on another thread (normally the warm-up), else
  // creates the engine here.
  SharedEngine engine = shared_engine();
  log_timed_step(seams.env, "editor: engine ready (waited for the warm-up if still running)",
                 seams.clock.mono_now() - asked);
  install_panel_hooks_once(seams);
  store_hook_once(CURSOR_TO_CYCLE_START_HOOK, &move_cursor_to_cycle_start);
  store_hook_once(mac::FORWARD_KEY_HOOK, &forward_key_to_project_window);
  store_hook_once(INSERT_TAKE_HOOK, &insert_take_job);
  std::string scenario = demo_scenario(seams.env);
  EditorUiState ui;
  // Must run before the editor is made: it writes the presets into the same params and shared
  // objects the editor receives.
  ui.take_regions = apply_demo_presets(scenario, *params, *shared);
  ui.instrument = scenario.empty() ? "Synth" : "Bass";
  ui.instance_id = instance_id;
  ui.made_at = seams.clock.mono_now();
  ui.demo_controls = scenario == "controls";
  // The controls scenario shows the settings panel, scrolled into view.
  ui.settings_open = ui.scroll_to_settings = ui.demo_controls;
  // params and shared are copied, so the plug-in and the editor own them together. The window
  // state is the one inside params, which makes a size set by the editor visible to the parameters
  // record.
  return std::make_unique<ChannelEditor>(params->editor_state, std::move(ui), params, shared,
                                         std::move(engine), seams);
}

// Loads the placed take when the sample rate has changed or another clip is loaded.
// last_sample_rate starts at 0.0, so the first call with a real rate counts as a change.
void ChannelPlugin::initialize(float sample_rate) {
  plugin_initialize(*this, sample_rate, take_loader_deps(seams));
}

[[gnu::hot]] void ChannelPlugin::process(fw::AudioBlock& block) {
  // The clock only stamps the mirrored transport values; the take's position comes from the host's
  // beats or from the preview position.
  channel_process(*this, block, seams.clock);
}

void ChannelPlugin::channel_context(vst3::IAttributeList& list, fw::ObjectLock& object_lock) {
  set_channel_context(list, object_lock, *shared, seams.env);
}

void ChannelPlugin::released() {
  // A take loader still running sees this and gives up.
  shared->plugin_closed->store(true);
}

std::unique_ptr<ChannelPlugin> construct_plugin(const Seams& seams) {
  // An instance constructed on another thread leaves the recorded main thread alone.
  if (fw::on_process_main_thread()) set_main_thread(std::this_thread::get_id());
  init_start_time();
  log_timing_mark(seams.env, "plugin: instantiated");
  once_write_log_header(seams.env);
  once_start_warm_up(seams);
  WallTime now = seams.clock.wall_now();
  auto window = std::make_shared<EditorWindowState>();
  // params keeps its own reference to the window state, which therefore outlives the local
  // pointer.
  auto params = std::make_shared<ChannelParams>(window);
  auto shared = std::make_shared<PluginShared>();
  std::string id = instance_id_for(static_cast<uint64_t>(::getpid()), now);
  return std::make_unique<ChannelPlugin>(seams, std::move(id), std::move(params),
                                         std::move(shared));
}

fw::PluginDescription plugin_description() {
  // Stereo or mono, with equal counts on both sides; on mono the mix averages the take's two
  // channels.
  return {
      kPluginVersion, {fw::AudioLayout{2, 2}, fw::AudioLayout{1, 1}}, kProcessContextRequirements};
}

vst3::IComponent* make_channel_plugin_object(const Seams& seams) {
  return fw::make_plugin_object(construct_plugin(seams), plugin_description());
}

}  // namespace quenlo
