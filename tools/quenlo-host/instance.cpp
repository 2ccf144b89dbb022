/*
 * Takes one plug-in from creation to shutdown and feeds it audio, parameter changes and saved
 * state. Instance::create builds and initializes the component and its controller, start sets up
 * the audio side, process and flush then run it, and stop and the destructor undo those steps. Two
 * flags link them: active_ says whether there is anything to stop, and single_object_ whether the
 * controller is the component itself. PreparedBlock makes the same processing call as
 * Instance::process, but on buffers laid out once and reused.
 */
#include <fmt/format.h>

#include "framework/text16.h"
#include "host.h"
#include "vst3host/memory_stream.h"

namespace quenlo::host {

using namespace vst3;

std::expected<Instance, std::string> Instance::create(IPluginFactory& factory, const Uid& cid) {
  Instance in;
  in.host_ = vst3host::make<HostApplication>();
  in.handler_ = vst3host::make<ComponentHandler>();
  void* obj = nullptr;
  if (tresult r = factory.createInstance(cid.bytes, IComponent::kIid.bytes, &obj);
      r != kResultOk || obj == nullptr)
    return std::unexpected(fmt::format("createInstance answered {}.", r));
  // createInstance hands over a reference the caller owns, so Ptr takes it as it is, with no
  // addRef here.
  in.component_ = Ptr<IComponent>(static_cast<IComponent*>(obj));
  if (tresult r = in.component_->initialize(in.host_.get()); r != kResultOk)
    return std::unexpected(fmt::format("initialize answered {}.", r));
  in.processor_ = vst3host::query<IAudioProcessor>(in.component_.get());
  if (!in.processor_) return std::unexpected(std::string("The component has no audio processor."));
  in.controller_ = vst3host::query<IEditController>(in.component_.get());
  // When the component itself answers for IEditController, both pointers name one object. It has
  // had its initialize by now and must get neither a second one nor a second terminate.
  in.single_object_ = static_cast<bool>(in.controller_);
  if (!in.single_object_) {
    TUID controller_cid{};
    void* ctl = nullptr;
    if (in.component_->getControllerClassId(controller_cid) != kResultOk ||
        factory.createInstance(controller_cid, IEditController::kIid.bytes, &ctl) != kResultOk ||
        ctl == nullptr)
      return std::unexpected(std::string("The plug-in has no edit controller."));
    in.controller_ = Ptr<IEditController>(static_cast<IEditController*>(ctl));
    in.controller_->initialize(in.host_.get());
  }
  if (tresult r = in.controller_->setComponentHandler(in.handler_.get()); r != kResultOk)
    return std::unexpected(fmt::format("setComponentHandler answered {}.", r));
  return in;
}

Instance::~Instance() {
  if (!component_) return;
  stop();
  controller_->setComponentHandler(nullptr);
  component_->terminate();
  if (!single_object_) controller_->terminate();
}

std::vector<ParamInfo> Instance::parameters() const {
  std::vector<ParamInfo> out;
  for (int32 i = 0; i < controller_->getParameterCount(); ++i) {
    vst3::ParameterInfo p{};
    // An index the plug-in gives no info for is skipped, so positions in the result may differ
    // from the plug-in's indices; parameters are told apart by id.
    if (controller_->getParameterInfo(i, p) != kResultOk) continue;
    out.push_back({p.id, fw::utf16_to_utf8(fw::utf16_until_nul(p.title, 128)),
                   fw::utf16_to_utf8(fw::utf16_until_nul(p.shortTitle, 128)),
                   fw::utf16_to_utf8(fw::utf16_until_nul(p.units, 128)), p.stepCount,
                   p.defaultNormalizedValue, p.unitId, p.flags});
  }
  return out;
}

std::string Instance::param_text(uint32_t id, double normalized) const {
  String128 text{};
  // An empty answer may mean a failed call as well as a value with no text.
  if (controller_->getParamStringByValue(id, normalized, text) != kResultOk) return "";
  return fw::utf16_to_utf8(fw::utf16_until_nul(text, 128));
}

std::expected<void, std::string> Instance::start(double sample_rate, int32_t max_block,
                                                 int32_t channels) {
  SpeakerArrangement arr = channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
  // Input and output get the same arrangement. VST3 wants this call and setupProcessing made while
  // the component is inactive, so a running instance needs stop before another start.
  if (processor_->setBusArrangements(&arr, 1, &arr, 1) != kResultTrue)
    return std::unexpected(fmt::format("The plug-in refused {} channels.", channels));
  component_->activateBus(kAudio, kInput, 0, 1);
  component_->activateBus(kAudio, kOutput, 0, 1);
  // max_block is the ceiling for the frames of a later process call.
  ProcessSetup setup{kRealtime, kSample32, max_block, sample_rate};
  if (processor_->setupProcessing(setup) != kResultOk)
    return std::unexpected(std::string("setupProcessing failed."));
  if (component_->setActive(1) != kResultOk)
    return std::unexpected(std::string("setActive failed."));
  processor_->setProcessing(1);
  // Set only once all the checked steps have passed: process takes its context's rate from here,
  // and stop does nothing while active_ is false.
  sample_rate_ = sample_rate;
  active_ = true;
  return {};
}

void Instance::stop() {
  if (!active_) return;
  processor_->setProcessing(0);
  component_->setActive(0);
  active_ = false;
}

tresult Instance::process(std::vector<std::vector<float>>& channels,
                          const BlockTransport& transport, vst3host::ParameterChanges* changes) {
  if (channels.empty()) return kInvalidArgument;
  // The plug-in gets separate input and output buffers, as most hosts hand them.
  std::vector<std::vector<float>> input = channels;
  std::vector<float*> ins, outs;
  for (auto& c : input) ins.push_back(c.data());
  // The outputs are the caller's own vectors, which still hold the input until the plug-in writes
  // to them. Each must be at least as long as channels[0], whose size sets the frame count for
  // all.
  for (auto& c : channels) outs.push_back(c.data());
  AudioBusBuffers in_bus{}, out_bus{};
  in_bus.numChannels = out_bus.numChannels = static_cast<int32>(channels.size());
  in_bus.channelBuffers32 = ins.data();
  out_bus.channelBuffers32 = outs.data();
  ProcessContext context = make_context(transport, sample_rate_);
  ProcessData data{};
  data.processMode = kRealtime;
  data.symbolicSampleSize = kSample32;
  data.numSamples = static_cast<int32>(channels[0].size());
  data.numInputs = 1, data.inputs = &in_bus;
  data.numOutputs = 1, data.outputs = &out_bus;
  data.inputParameterChanges = changes;
  data.processContext = &context;
  return processor_->process(data);
}

// A call with zero frames and no buses: it delivers parameter changes without processing any
// audio.
tresult Instance::flush(vst3host::ParameterChanges& changes) {
  ProcessData data{};
  data.symbolicSampleSize = kSample32;
  data.inputParameterChanges = &changes;
  return processor_->process(data);
}

// output_ is copied from input_, so input_ must be declared before it in the class. data_ ends up
// pointing at this object's own buses and context, and stays valid only while the object keeps its
// address.
PreparedBlock::PreparedBlock(int32_t channels, int32_t frames, double sample_rate)
    : sample_rate_(sample_rate),
      input_(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames))),
      output_(input_) {
  for (auto& c : input_) in_pointers_.push_back(c.data());
  for (auto& c : output_) out_pointers_.push_back(c.data());
  in_bus_.numChannels = out_bus_.numChannels = channels;
  // Taken after the loops above, because a push_back can move the pointer array.
  in_bus_.channelBuffers32 = in_pointers_.data();
  out_bus_.channelBuffers32 = out_pointers_.data();
  data_.processMode = kRealtime;
  data_.symbolicSampleSize = kSample32;
  data_.numSamples = frames;
  data_.numInputs = 1, data_.inputs = &in_bus_;
  data_.numOutputs = 1, data_.outputs = &out_bus_;
  data_.processContext = &context_;
}

tresult PreparedBlock::run(IAudioProcessor& processor, IParameterChanges* changes) {
  data_.inputParameterChanges = changes;
  // The plug-in writes these flags, so a silent block's answer must not carry over into the next
  // run.
  out_bus_.silenceFlags = 0;
  return processor.process(data_);
}

std::string Instance::save_state() const {
  auto stream = vst3host::make<vst3host::MemoryStream>();
  // Only the component's state is saved. A refusal gives an empty string, just as an empty state
  // does.
  if (component_->getState(stream.get()) != kResultOk) return "";
  return stream->bytes();
}

tresult Instance::restore_state(const std::string& bytes) {
  auto stream = vst3host::make<vst3host::MemoryStream>(bytes);
  tresult r = component_->setState(stream.get());
  if (r == kResultOk) {
    // setState has moved the read position, and the controller must read the same bytes from the
    // start. After a refusal this is skipped, so the controller isn't told of a state the
    // component didn't take.
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    controller_->setComponentState(stream.get());
  }
  return r;
}

tresult Instance::set_channel_info(IAttributeList* list) {
  auto listener = vst3host::query<ChannelContext::IInfoListener>(component_.get());
  if (!listener) return kNoInterface;
  return listener->setChannelContextInfos(list);
}

}  // namespace quenlo::host
