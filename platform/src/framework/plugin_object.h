#pragma once
// The VST3 object the host sees: component, audio processor, process-context requirements,
// edit controller, MIDI mapping and channel-context listener on one object.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/plugin.h"
#include "framework/plugin_state.h"

namespace quenlo::fw {

class PluginObject final : public vst3::IComponent,
                           public vst3::IAudioProcessor,
                           public vst3::IProcessContextRequirements,
                           public vst3::IEditController,
                           public vst3::IMidiMapping,
                           public vst3::ChannelContext::IInfoListener {
 public:
  PluginObject(std::unique_ptr<Plugin> plugin, PluginDescription description);
  virtual ~PluginObject();

  // FUnknown
  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
  vst3::uint32 addRef() override;
  vst3::uint32 release() override;
  // IPluginBase
  vst3::tresult initialize(vst3::FUnknown* context) override;
  vst3::tresult terminate() override;
  // IComponent
  vst3::tresult getControllerClassId(vst3::TUID classId) override;
  vst3::tresult setIoMode(vst3::IoMode mode) override;
  vst3::int32 getBusCount(vst3::MediaType type, vst3::BusDirection dir) override;
  vst3::tresult getBusInfo(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                           vst3::BusInfo& bus) override;
  vst3::tresult getRoutingInfo(vst3::RoutingInfo& inInfo, vst3::RoutingInfo& outInfo) override;
  vst3::tresult activateBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                            vst3::TBool state) override;
  vst3::tresult setActive(vst3::TBool state) override;
  vst3::tresult setState(vst3::IBStream* state) override;
  vst3::tresult getState(vst3::IBStream* state) override;
  // IAudioProcessor
  vst3::tresult setBusArrangements(vst3::SpeakerArrangement* inputs, vst3::int32 numIns,
                                   vst3::SpeakerArrangement* outputs, vst3::int32 numOuts) override;
  vst3::tresult getBusArrangement(vst3::BusDirection dir, vst3::int32 index,
                                  vst3::SpeakerArrangement& arr) override;
  vst3::tresult canProcessSampleSize(vst3::int32 symbolicSampleSize) override;
  vst3::uint32 getLatencySamples() override;
  vst3::tresult setupProcessing(vst3::ProcessSetup& setup) override;
  vst3::tresult setProcessing(vst3::TBool state) override;
  vst3::tresult process(vst3::ProcessData& data) override;
  vst3::uint32 getTailSamples() override;
  // IProcessContextRequirements
  vst3::uint32 getProcessContextRequirements() override;
  // IEditController
  vst3::tresult setComponentState(vst3::IBStream* state) override;
  vst3::tresult getParameterInfo(vst3::int32 paramIndex, vst3::ParameterInfo& info) override;
  vst3::int32 getParameterCount() override;
  vst3::tresult getParamStringByValue(vst3::ParamID id, vst3::ParamValue valueNormalized,
                                      vst3::String128 string) override;
  vst3::tresult getParamValueByString(vst3::ParamID id, vst3::TChar* string,
                                      vst3::ParamValue& valueNormalized) override;
  vst3::ParamValue normalizedParamToPlain(vst3::ParamID id,
                                          vst3::ParamValue valueNormalized) override;
  vst3::ParamValue plainParamToNormalized(vst3::ParamID id, vst3::ParamValue plainValue) override;
  vst3::ParamValue getParamNormalized(vst3::ParamID id) override;
  vst3::tresult setParamNormalized(vst3::ParamID id, vst3::ParamValue value) override;
  vst3::tresult setComponentHandler(vst3::IComponentHandler* handler) override;
  vst3::IPlugView* createView(vst3::FIDString name) override;
  // IMidiMapping
  vst3::tresult getMidiControllerAssignment(vst3::int32 busIndex, vst3::int16 channel,
                                            vst3::CtrlNumber midiControllerNumber,
                                            vst3::ParamID& id) override;
  // IInfoListener
  vst3::tresult setChannelContextInfos(vst3::IAttributeList* list) override;

  // The document the host would store now.
  PluginState current_state();
  // Applies a state: parameters it names, then the fields, then initialize again.
  void apply_state(const PluginState& state);

 private:
  Param* find_param(vst3::ParamID id) const;
  void apply_param_changes(vst3::IParameterChanges& changes, vst3::int32 queues);
  void copy_input_to_output(const vst3::ProcessData& data);
  // The plug-in's process on the output buffers, with the object held; the input is copied over
  // first unless the plug-in reads it itself (`reads`).
  void process_in_place(const vst3::ProcessData& data, bool reads);
  // A block while the object is held elsewhere: the input copied to the output, nothing else.
  void pass_block(vst3::ProcessData& data);
  // True when the block brings the buffers of the last one that passed inputs_for, at the same
  // or a shorter length: they pass again, and none of them is missing.
  bool same_buffers(const vst3::ProcessData& data) const;
  // Output channel c's input into inputs_[c] (nullptr for none); false when the plug-in cannot
  // read them itself (too many channels, or an input sharing memory with another output).
  bool inputs_for(const vst3::ProcessData& data);
  static constexpr vst3::int32 MAX_READ_CHANNELS = 8;
  void run_initialize();
  const AudioLayout& layout() const { return description_.layouts[layout_index_]; }

  std::atomic<vst3::uint32> refs_{1};
  std::unique_ptr<Plugin> plugin_;
  PluginDescription description_;
  const bool reads_inputs_;
  std::vector<ParamEntry> params_;
  std::map<std::string, Param*> params_by_id_;
  std::unordered_map<vst3::ParamID, Param*> params_by_hash_;
  std::unique_ptr<Editor> editor_;
  // Held by process (without waiting), initialize and the channel-context listener.
  ObjectLock object_lock_;
  // The audio thread's block and input list, reused: a block costs no setup beyond its fields.
  AudioBlock block_;
  const float* inputs_[MAX_READ_CHANNELS] = {};
  // The outputs and length of the last block whose inputs (in inputs_) passed the check.
  struct CheckedBuffers {
    float* outputs[MAX_READ_CHANNELS] = {};
    vst3::int32 channels = -1;
    size_t bytes = 0;
  } checked_;
  // The parameter write count the smoothers last followed; none matches it at first.
  uint64_t params_followed_ = UINT64_MAX;
  vst3::IComponentHandler* handler_ = nullptr;
  size_t layout_index_ = 0;
  double sample_rate_ = 44100.0;
  bool set_up_ = false;
  bool active_ = false;
};

}  // namespace quenlo::fw
