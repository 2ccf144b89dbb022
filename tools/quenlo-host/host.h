#pragma once
// A small headless VST3 host: loads a bundle through its exported factory, lists what the
// factory offers, creates and drives instances (set-up, process blocks with a transport, state).
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vst3/vst3.h"
#include "vst3host/host_objects.h"
#include "vst3host/ptr.h"

namespace quenlo::host {

using vst3host::Ptr;

// The module file inside a bundle folder; a path that names a file is returned as it is.
std::string module_path(const std::string& bundle_or_file);

class Module {
 public:
  // dlopens the module, checks its three entry points and calls ModuleEntry.
  static std::expected<std::shared_ptr<Module>, std::string> load(
      const std::string& bundle_or_file);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // A fresh GetPluginFactory call; the handle owns the reference it returned.
  Ptr<vst3::IPluginFactory> factory() const;
  bool module_entry() const;
  bool module_exit() const;
  const std::string& path() const { return path_; }

 private:
  Module() = default;
  std::string path_;
  void* handle_ = nullptr;
  vst3::IPluginFactory* (*get_factory_)() = nullptr;
  bool (*entry_)(void*) = nullptr;
  bool (*exit_)() = nullptr;
};

struct FactoryInfo {
  std::string vendor, url, email;
  int32_t flags = 0;
};

struct ClassInfo {
  vst3::Uid cid{};
  int32_t cardinality = 0;
  std::string category, name;
  uint32_t class_flags = 0;
  std::string subcategories, vendor, version, sdk_version;
};

std::optional<FactoryInfo> factory_info(vst3::IPluginFactory& factory);
// The newest form the factory offers (Unicode, then 2, then 1); nothing when it refuses.
std::expected<ClassInfo, vst3::tresult> class_info(vst3::IPluginFactory& factory, int32_t index);
std::string uid_hex(const vst3::Uid& uid);

struct ParamInfo {
  uint32_t id = 0;
  std::string title, short_title, units;
  int32_t step_count = 0;
  double default_normalized = 0.0;
  int32_t unit_id = 0;
  int32_t flags = 0;
};

class HostApplication final : public vst3host::RefCounted<vst3::IHostApplication> {
 public:
  vst3::tresult getName(vst3::String128 name) override;
  vst3::tresult createInstance(vst3::TUID cid, vst3::TUID iid, void** obj) override;
};

// Records the edits an editor sends.
class ComponentHandler final : public vst3host::RefCounted<vst3::IComponentHandler> {
 public:
  vst3::tresult beginEdit(vst3::ParamID id) override;
  vst3::tresult performEdit(vst3::ParamID id, vst3::ParamValue value) override;
  vst3::tresult endEdit(vst3::ParamID id) override;
  vst3::tresult restartComponent(vst3::int32 flags) override;
  std::vector<std::string> events;
};

// A transport for one block; turned into the host's process context.
struct BlockTransport {
  bool playing = false;
  std::optional<double> tempo;
  std::optional<std::pair<int32_t, int32_t>> time_sig;
  int64_t pos_samples = 0;
  std::optional<double> pos_beats;
  std::optional<std::pair<double, double>> cycle;
};

vst3::ProcessContext make_context(const BlockTransport& t, double sample_rate);

// One block's buffers and process data, made once so a host loop can run process again and
// again without allocating: separate input and output buffers, as most hosts hand them.
class PreparedBlock {
 public:
  PreparedBlock(int32_t channels, int32_t frames, double sample_rate);
  PreparedBlock(const PreparedBlock&) = delete;
  PreparedBlock& operator=(const PreparedBlock&) = delete;

  // The host's input, kept across blocks, and what the plug-in wrote.
  std::vector<std::vector<float>>& input() { return input_; }
  const std::vector<std::vector<float>>& output() const { return output_; }
  void set_transport(const BlockTransport& t) { context_ = make_context(t, sample_rate_); }
  // The context itself, for a loop that moves only the position from block to block.
  vst3::ProcessContext& context() { return context_; }
  // Bit c tells the plug-in that input channel c is silent.
  void set_input_silence(uint64_t flags) { in_bus_.silenceFlags = flags; }
  // The output bus's silence flags as the plug-in left them.
  uint64_t output_silence() const { return out_bus_.silenceFlags; }
  vst3::tresult run(vst3::IAudioProcessor& processor, vst3::IParameterChanges* changes);

 private:
  double sample_rate_;
  std::vector<std::vector<float>> input_, output_;
  std::vector<float*> in_pointers_, out_pointers_;
  vst3::AudioBusBuffers in_bus_{}, out_bus_{};
  vst3::ProcessContext context_{};
  vst3::ProcessData data_{};
};

class Instance {
 public:
  // createInstance, initialize with a host context, find the controller (same object or a
  // second one) and hand it a component handler.
  static std::expected<Instance, std::string> create(vst3::IPluginFactory& factory,
                                                     const vst3::Uid& cid);
  Instance(Instance&&) = default;
  Instance& operator=(Instance&&) = default;
  ~Instance();

  vst3::IComponent& component() const { return *component_; }
  vst3::IAudioProcessor& processor() const { return *processor_; }
  vst3::IEditController& controller() const { return *controller_; }
  bool single_object() const { return single_object_; }

  std::vector<ParamInfo> parameters() const;
  std::string param_text(uint32_t id, double normalized) const;

  // Stereo or mono buses, set-up, activation and processing on.
  std::expected<void, std::string> start(double sample_rate, int32_t max_block,
                                         int32_t channels = 2);
  // Runs one block in place on the channels (input and output share no buffer).
  vst3::tresult process(std::vector<std::vector<float>>& channels, const BlockTransport& transport,
                        vst3host::ParameterChanges* changes = nullptr);
  // A block with no audio: only the parameter changes.
  vst3::tresult flush(vst3host::ParameterChanges& changes);
  void stop();

  std::string save_state() const;
  vst3::tresult restore_state(const std::string& bytes);
  vst3::tresult set_channel_info(vst3::IAttributeList* list);

 private:
  Instance() = default;
  Ptr<HostApplication> host_;
  Ptr<ComponentHandler> handler_;
  Ptr<vst3::IComponent> component_;
  Ptr<vst3::IAudioProcessor> processor_;
  Ptr<vst3::IEditController> controller_;
  bool single_object_ = false;
  bool active_ = false;
  double sample_rate_ = 0.0;
};

}  // namespace quenlo::host
