// The audio side of the plug-in object: parameter changes, the in-place block and the
// try-locked call into the plug-in.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "framework/plugin_object.h"

namespace quenlo::fw {

using namespace vst3;

namespace {

// Sets every field of t from the host's context (none valid without one); fills in place, as the
// audio thread's block is reused.
void transport_from_context(const ProcessContext* context, Transport& t) {
  const uint32 s = context != nullptr ? context->state : 0;
  t.tempo_valid = (s & ProcessContext::kTempoValid) != 0;
  t.tempo = t.tempo_valid ? context->tempo : 0.0;
  t.time_sig_valid = (s & ProcessContext::kTimeSigValid) != 0;
  t.time_sig_numerator = t.time_sig_valid ? context->timeSigNumerator : 0;
  t.time_sig_denominator = t.time_sig_valid ? context->timeSigDenominator : 0;
  t.playing = (s & ProcessContext::kPlaying) != 0;
  t.pos_samples = context != nullptr ? context->projectTimeSamples : 0;
  if ((s & ProcessContext::kProjectTimeMusicValid) != 0)
    t.pos_beats = context->projectTimeMusic;
  else
    t.pos_beats.reset();
  if ((s & ProcessContext::kCycleActive) != 0 && (s & ProcessContext::kCycleValid) != 0)
    t.cycle_beats = std::pair(context->cycleStartMusic, context->cycleEndMusic);
  else
    t.cycle_beats.reset();
}

// The block's input channels as the host hands them over: channel c, or nullptr for none. Held
// in locals, so stores made meanwhile do not make the compiler read the host's lists again.
struct HostInputs {
  float* const* channels = nullptr;
  int32 count = 0;

  explicit HostInputs(const ProcessData& data) {
    const AudioBusBuffers* in = data.numInputs > 0 ? data.inputs : nullptr;
    channels = in != nullptr ? in->channelBuffers32 : nullptr;
    count = channels != nullptr ? in->numChannels : 0;
  }
  const float* at(int32 c) const { return c < count ? channels[c] : nullptr; }
};

}  // namespace

Param* PluginObject::find_param(ParamID id) const {
  auto it = params_by_hash_.find(id);
  return it == params_by_hash_.end() ? nullptr : it->second;
}

void PluginObject::apply_param_changes(IParameterChanges& changes, int32 queues) {
  for (int32 q = 0; q < queues; ++q) {
    IParamValueQueue* queue = changes.getParameterData(q);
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
  const HostInputs ins(data);
  auto frames = static_cast<size_t>(data.numSamples);
  for (int32 c = 0; c < out.numChannels; ++c) {
    float* dst = out.channelBuffers32[c];
    if (dst == nullptr) continue;
    const float* src = ins.at(c);
    if (src == nullptr)
      std::memset(dst, 0, frames * sizeof(float));
    else if (src != dst)
      std::memmove(dst, src, frames * sizeof(float));
  }
}

namespace {

// True when x[0, n) holds only zeros (of either sign). Stops at the first stretch with sound.
[[gnu::noinline]] bool all_zero(const float* x, size_t n) {
  constexpr size_t STRETCH = 32;
  uint32_t sound = 0;
  for (size_t at = 0; at < n && sound == 0; at += STRETCH) {
    const size_t end = std::min(n, at + STRETCH);
    for (size_t i = at; i < end; ++i) sound |= std::bit_cast<uint32_t>(x[i]) & 0x7FFFFFFFu;
  }
  return sound == 0;
}

// Bit c set when output channel c holds only zeros, so the host can skip work downstream. Most
// channels with audio have it in their first sample, which settles them at one load.
uint64 silence_flags(const AudioBusBuffers& out, int32 frames) {
  float* const* channels = out.channelBuffers32;
  const int32 count = std::min<int32>(out.numChannels, 64);
  uint64 flags = 0;
  for (int32 c = 0; c < count; ++c) {
    const float* x = channels[c];
    if ((std::bit_cast<uint32_t>(x[0]) & 0x7FFFFFFFu) == 0 &&
        all_zero(x, static_cast<size_t>(frames)))
      flags |= uint64{1} << c;
  }
  return flags;
}

}  // namespace

inline bool PluginObject::same_buffers(const ProcessData& data) const {
  const AudioBusBuffers& out = data.outputs[0];
  const int32 channels = out.numChannels;
  float* const* outs = out.channelBuffers32;
  if (channels != checked_.channels || outs == nullptr ||
      static_cast<size_t>(data.numSamples) * sizeof(float) > checked_.bytes)
    return false;
  const HostInputs ins(data);
  bool same = true;
  for (int32 c = 0; c < channels; ++c)
    same &= outs[c] == checked_.outputs[c] && ins.at(c) == inputs_[c];
  return same;
}

inline bool PluginObject::inputs_for(const ProcessData& data) {
  const AudioBusBuffers& out = data.outputs[0];
  const int32 channels = out.numChannels;
  if (channels > MAX_READ_CHANNELS) return false;
  // Held in locals: the stores below would otherwise make the compiler read the host's lists
  // again for every channel.
  float* const* outs = out.channelBuffers32;
  const HostInputs ins(data);
  const auto bytes = static_cast<size_t>(data.numSamples) * sizeof(float);
  // The span from the lowest output to the end of the highest: an input outside it overlaps no
  // output, which spares the pairwise check in the common case of buffers apart.
  uintptr_t low = UINTPTR_MAX, high = 0;
  for (int32 d = 0; d < channels; ++d) {
    const auto o = reinterpret_cast<uintptr_t>(outs[d]);
    low = std::min(low, o);
    high = std::max(high, o);
  }
  high += bytes;
  for (int32 c = 0; c < channels; ++c) {
    const float* src = ins.at(c);
    if (src == nullptr || src == outs[c]) continue;
    const auto s_at = reinterpret_cast<uintptr_t>(src);
    if (s_at >= high || s_at + bytes <= low) continue;
    // An input that shares memory with another output would be overwritten before it is read.
    const auto* s = reinterpret_cast<const char*>(src);
    for (int32 d = 0; d < channels; ++d) {
      const auto* o = reinterpret_cast<const char*>(outs[d]);
      if (s < o + bytes && o < s + bytes) return false;
    }
  }
  for (int32 c = 0; c < channels; ++c) {
    inputs_[c] = ins.at(c);
    checked_.outputs[c] = outs[c];
  }
  checked_.channels = channels;
  checked_.bytes = bytes;
  return true;
}

[[gnu::always_inline]] inline void PluginObject::process_in_place(const ProcessData& data,
                                                                  bool reads) {
  if (!reads) copy_input_to_output(data);
  const AudioBusBuffers& out = data.outputs[0];
  AudioBlock& block = block_;
  block.channels = out.channelBuffers32;
  block.channel_count = static_cast<uint32_t>(out.numChannels);
  block.frames = static_cast<uint32_t>(data.numSamples);
  block.sample_rate = sample_rate_;
  transport_from_context(data.processContext, block.transport);
  block.inputs = reads ? inputs_ : nullptr;
  plugin_->process(block);
}

void PluginObject::pass_block(ProcessData& data) {
  if (data.numSamples <= 0 || data.numOutputs < 1 || data.outputs == nullptr) return;
  AudioBusBuffers& out = data.outputs[0];
  if (out.channelBuffers32 == nullptr || out.numChannels <= 0) return;
  out.silenceFlags = 0;
  copy_input_to_output(data);
  for (int32 c = 0; c < out.numChannels; ++c)
    if (out.channelBuffers32[c] == nullptr) return;
  out.silenceFlags = silence_flags(out, data.numSamples);
}

// Hot: the audio thread's code for a block sits together, on as few pages as can be.
[[gnu::hot]] tresult PluginObject::process(ProcessData& data) {
  if (data.symbolicSampleSize != kSample32) return kInvalidArgument;
  // Most blocks bring no list or an empty one.
  if (IParameterChanges* changes = data.inputParameterChanges; changes != nullptr) {
    if (const int32 queues = changes->getParameterCount(); queues > 0)
      apply_param_changes(*changes, queues);
  }
  // What the object keeps from block to block (the smoothers, the buffers that passed, the block
  // itself) is the holder's alone. The audio thread never waits: a block that comes while another
  // thread holds the object, a host's second audio thread included, passes as it came and
  // touches none of it.
  if (!object_lock_.audio_try_lock()) {
    pass_block(data);
    return kResultOk;
  }
  struct Held {
    ObjectLock& lock;
    ~Held() { lock.audio_unlock(); }
  } held{object_lock_};
  // A smoother's target moves only when a value is written; most blocks see no write at all.
  if (const uint64_t writes = param_writes(); writes != params_followed_) {
    params_followed_ = writes;
    for (const ParamEntry& entry : params_) entry.param->smoother_follow(sample_rate_);
  }
  if (data.numSamples <= 0 || data.numOutputs < 1 || data.outputs == nullptr) return kResultOk;
  AudioBusBuffers& out = data.outputs[0];
  // Hosts hand over the same buffers block after block: those passed every check below before.
  bool reads = reads_inputs_ && same_buffers(data);
  if (!reads) {
    if (out.channelBuffers32 == nullptr || out.numChannels <= 0) return kResultOk;
    out.silenceFlags = 0;
    for (int32 c = 0; c < out.numChannels; ++c) {
      if (out.channelBuffers32[c] != nullptr) continue;
      copy_input_to_output(data);
      return kResultOk;
    }
    reads = reads_inputs_ && inputs_for(data);
  }
  process_in_place(data, reads);
  out.silenceFlags = silence_flags(out, data.numSamples);
  return kResultOk;
}

void pass_input(const AudioBlock& block, uint32_t begin, uint32_t end) {
  if (block.inputs == nullptr || begin >= end) return;
  for (uint32_t c = 0; c < block.channel_count; ++c) {
    float* dst = block.channels[c] + begin;
    const float* src = block.inputs[c];
    if (src == nullptr)
      std::memset(dst, 0, (end - begin) * sizeof(float));
    else if (src != block.channels[c])
      std::memcpy(dst, src + begin, (end - begin) * sizeof(float));
  }
}

}  // namespace quenlo::fw
