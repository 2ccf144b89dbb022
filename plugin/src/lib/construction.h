#pragma once
// One plug-in instance: its own state, built in a fixed order, and the process's one-time
// start-up work done by the first construction.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/seams.h"
#include "engine/demo.h"
#include "framework/plugin.h"
#include "lib/channel_params.h"
#include "lib/editor_object.h"
#include "lib/plugin_shared.h"

namespace quenlo {

inline constexpr uint32_t kProcessContextRequirements = 0x4DC;
inline constexpr const char* kPluginVersion = "1.0.0";

class ChannelPlugin final : public fw::Plugin {
 public:
  ChannelPlugin(const Seams& seams, std::string id, std::shared_ptr<ChannelParams> channel_params,
                std::shared_ptr<PluginShared> plugin_shared);

  std::vector<fw::ParamEntry> param_map() override;
  std::map<std::string, std::string> serialize_fields() override;
  void deserialize_fields(const std::map<std::string, std::string>& fields) override;
  std::unique_ptr<fw::Editor> editor() override;
  void initialize(float sample_rate) override;
  void process(fw::AudioBlock& block) override;
  bool reads_inputs() const override { return true; }
  void channel_context(vst3::IAttributeList& list, fw::ObjectLock& object_lock) override;
  void released() override;

  std::optional<uint64_t> preview_position;
  std::string instance_id;
  std::shared_ptr<ChannelParams> params;
  std::shared_ptr<PluginShared> shared;
  double last_sample_rate = 0.0;
  bool last_host_playing = false;
  // The audio thread's last tempo and the seconds a beat lasts at it: the division is made
  // again only when the tempo moves.
  double beat_tempo = 0.0;
  double beat_seconds = 0.0;
  // The instance's seams (environment, threads, clocks); the process's own in a real host.
  Seams seams;
};

// Steps up to the plug-in's own part of the object; the framework does the rest.
std::unique_ptr<ChannelPlugin> construct_plugin(const Seams& seams);
// The whole VST3 object, holding one reference.
vst3::IComponent* make_channel_plugin_object(const Seams& seams);
fw::PluginDescription plugin_description();

// "<pid in hex>-<n in hex>", n the wall clock's nanoseconds since 1970 modulo 2^32.
std::string instance_id_for(uint64_t pid, WallTime now);
// LYVO_QUENLO_DEMO when it is valid UTF-8 and the data-folder variable is present; else "".
std::string demo_scenario(const Env& env);
// The demo presets of a scenario; returns the play regions the editor starts with.
std::map<std::string, std::pair<float, float>> apply_demo_presets(const std::string& scenario,
                                                                  ChannelParams& params,
                                                                  PluginShared& shared);

}  // namespace quenlo
