// The audio side of the plug-in object: parameter changes, the in-place block and the
// try-locked call into the plug-in.
#include <cstring>

#include "framework/plugin_object.h"

namespace quenlo::fw {

using namespace vst3;

Param* PluginObject::find_param(ParamID id) const {
  auto it = params_by_hash_.find(id);
  return it == params_by_hash_.end() ? nullptr : it->second;
}

void PluginObject::apply_param_changes(IParameterChanges* changes) {
  if (changes == nullptr) return;
  int32 queues = changes->getParameterCount();
  for (int32 q = 0; q < queues; ++q) {
    IParamValueQueue* queue = changes->getParameterData(q);
    if (queue == nullptr) continue;
    Param* param = find_param(queue->getParameterId());
    if (param == nullptr) continue;
    // Every point in order, so the last one stands.
    int32 points = queue->getPointCount();
    for (int32 i = 0; i < points; ++i) {
      int32 offset = 0;
      ParamValue value = 0.0;
      if (queue->getPoint(i, offset, value) == kResultOk) param->set_normalized(value);
    }
  }
}

void PluginObject::copy_input_to_output(const ProcessData& data) {
  AudioBusBuffers& out = data.outputs[0];
  const AudioBusBuffers* in = data.numInputs > 0 ? data.inputs : nullptr;
  auto frames = static_cast<size_t>(data.numSamples);
  for (int32 c = 0; c < out.numChannels; ++c) {
    float* dst = out.channelBuffers32[c];
    if (dst == nullptr) continue;
    const float* src = in != nullptr && in->channelBuffers32 != nullptr && c < in->numChannels
                           ? in->channelBuffers32[c]
                           : nullptr;
    if (src == nullptr)
      std::memset(dst, 0, frames * sizeof(float));
    else if (src != dst)
      std::memmove(dst, src, frames * sizeof(float));
  }
}

tresult PluginObject::process(ProcessData& data) {
  if (data.symbolicSampleSize != kSample32) return kInvalidArgument;
  apply_param_changes(data.inputParameterChanges);
  for (const ParamEntry& entry : params_) entry.param->smoother_follow(sample_rate_);
  if (data.numSamples <= 0 || data.numOutputs < 1 || data.outputs == nullptr ||
      data.outputs[0].channelBuffers32 == nullptr || data.outputs[0].numChannels <= 0)
    return kResultOk;
  copy_input_to_output(data);
  AudioBusBuffers& out = data.outputs[0];
  out.silenceFlags = 0;
  for (int32 c = 0; c < out.numChannels; ++c)
    if (out.channelBuffers32[c] == nullptr) return kResultOk;
  // The audio thread never waits: while another caller holds the object, the block passes as
  // it came.
  std::unique_lock lock(object_lock_, std::try_to_lock);
  if (!lock.owns_lock()) return kResultOk;
  AudioBlock block;
  block.channels = out.channelBuffers32;
  block.channel_count = static_cast<uint32_t>(out.numChannels);
  block.frames = static_cast<uint32_t>(data.numSamples);
  block.sample_rate = sample_rate_;
  block.transport = transport_from_context(data.processContext);
  plugin_->process(block);
  return kResultOk;
}

}  // namespace quenlo::fw
