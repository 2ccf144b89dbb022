/*
 * Carries the plug-in object's lifetime, its buses, its saved state and its setup for processing.
 * setupProcessing records the sample rate, and setActive then runs the plug-in's initialize with
 * that rate and snaps the smoothers to the current values. A restored state goes through
 * apply_state, which initialises again only once a rate has been set up. Calls into the plug-in's
 * initialize hold object_lock_, the lock process merely tries, so audio passes unprocessed
 * meanwhile instead of waiting. Exceptions from activation and state handling are turned into
 * result codes before they can reach the host.
 */
#include "framework/plugin_object.h"

#include <cstring>

#include "framework/state_stream.h"
#include "framework/task_queue.h"
#include "framework/text16.h"

namespace quenlo::fw {

using namespace vst3;

namespace {

// Counts other than 1 and 2, zero included, map to the empty arrangement.
SpeakerArrangement arrangement_for(uint32_t channels) {
  return channels == 1   ? SpeakerArr::kMono
         : channels == 2 ? SpeakerArr::kStereo
                         : SpeakerArr::kEmpty;
}

}  // namespace

PluginObject::PluginObject(std::unique_ptr<Plugin> plugin, PluginDescription description)
    : plugin_(std::move(plugin)),
      description_(std::move(description)),
      reads_inputs_(plugin_->reads_inputs()) {
  // layout() indexes this list without a check, so it must hold at least one entry; the fallback
  // is two channels in and two out.
  if (description_.layouts.empty()) description_.layouts.push_back(AudioLayout{});
  params_ = plugin_->param_map();
  for (const ParamEntry& entry : params_) {
    // emplace keeps the first entry for a repeated id or hash. A later one still counts in params_
    // but cannot be reached by lookup.
    params_by_id_.emplace(entry.id, entry.param);
    params_by_hash_.emplace(entry.param->hash(), entry.param);
  }
  background_worker().acquire();
  editor_ = plugin_->editor();
  if (editor_) editor_->set_object_lock(object_lock_);
}

// The editor goes while the plug-in that made it is still alive: plugin_ itself is destroyed only
// after this body, and the background worker is let go last here.
PluginObject::~PluginObject() {
  plugin_->released();
  editor_.reset();
  if (handler_ != nullptr) handler_->release();
  background_worker().release();
}

tresult PluginObject::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  void* found = nullptr;
  // Six bases each lead to FUnknown. Answering it through IComponent every time gives the host one
  // stable pointer to compare for identity.
  if (uid_equal(iid, FUnknown::kIid) || uid_equal(iid, IPluginBase::kIid) ||
      uid_equal(iid, IComponent::kIid))
    found = static_cast<IComponent*>(this);
  else if (uid_equal(iid, IAudioProcessor::kIid))
    found = static_cast<IAudioProcessor*>(this);
  else if (uid_equal(iid, IProcessContextRequirements::kIid))
    found = static_cast<IProcessContextRequirements*>(this);
  else if (uid_equal(iid, IEditController::kIid))
    found = static_cast<IEditController*>(this);
  else if (uid_equal(iid, IMidiMapping::kIid))
    found = static_cast<IMidiMapping*>(this);
  else if (uid_equal(iid, ChannelContext::IInfoListener::kIid))
    found = static_cast<ChannelContext::IInfoListener*>(this);
  *obj = found;
  if (found == nullptr) return kNoInterface;
  // The caller owns the reference that comes with the returned pointer.
  addRef();
  return kResultOk;
}

uint32 PluginObject::addRef() {
  return refs_.fetch_add(1) + 1;
}

uint32 PluginObject::release() {
  // Kept in a local because no member may be touched after the delete.
  uint32 left = refs_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

tresult PluginObject::initialize(FUnknown*) {
  return kResultOk;
}

tresult PluginObject::terminate() {
  if (handler_ != nullptr) handler_->release();
  // Cleared so that the destructor, or a second terminate, does not release the handler twice.
  handler_ = nullptr;
  return kResultOk;
}

tresult PluginObject::getControllerClassId(TUID) {
  return kNotImplemented;
}

tresult PluginObject::setIoMode(IoMode) {
  return kResultOk;
}

int32 PluginObject::getBusCount(MediaType type, BusDirection dir) {
  return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
}

tresult PluginObject::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
  if (type != kAudio || index != 0 || (dir != kInput && dir != kOutput)) return kInvalidArgument;
  // Zeroes the whole structure first, so fields not set below do not carry the host's old bytes.
  std::memset(&bus, 0, sizeof bus);
  bus.mediaType = kAudio;
  bus.direction = dir;
  bus.channelCount = static_cast<int32>(dir == kInput ? layout().inputs : layout().outputs);
  copy_utf8_as_utf16(dir == kInput ? "Input" : "Output", bus.name, 128);
  bus.busType = kMain;
  bus.flags = BusInfo::kDefaultActive;
  return kResultOk;
}

tresult PluginObject::getRoutingInfo(RoutingInfo&, RoutingInfo&) {
  return kNotImplemented;
}

tresult PluginObject::activateBus(MediaType type, BusDirection dir, int32 index, TBool) {
  return type == kAudio && index == 0 && (dir == kInput || dir == kOutput) ? kResultOk
                                                                           : kInvalidArgument;
}

tresult PluginObject::setActive(TBool state) {
  active_ = state != 0;
  if (!active_) return kResultOk;
  try {
    run_initialize();
  } catch (...) {
    return kInternalError;
  }
  // After initialize, so that the first block starts at the current values and does not glide from
  // where the smoothers last stood.
  for (const ParamEntry& entry : params_) entry.param->smoother_reset();
  return kResultOk;
}

void PluginObject::run_initialize() {
  std::lock_guard lock(object_lock_);
  plugin_->initialize(static_cast<float>(sample_rate_));
}

PluginState PluginObject::current_state() {
  PluginState state;
  state.version = description_.version;
  for (const ParamEntry& entry : params_) {
    const Param& p = *entry.param;
    // The stored type matters: apply_state takes a boolean parameter only from a bool and a float
    // parameter only from a float.
    if (p.def().kind == ParamKind::Bool)
      state.params.emplace(entry.id, p.on());
    else
      state.params.emplace(entry.id, p.plain());
  }
  state.fields = plugin_->serialize_fields();
  return state;
}

void PluginObject::apply_state(const PluginState& state) {
  for (const auto& [id, value] : state.params) {
    auto it = params_by_id_.find(id);
    // Ids this plug-in does not have are skipped, and parameters the state does not name keep
    // their present values.
    if (it == params_by_id_.end()) continue;
    Param& p = *it->second;
    if (p.def().kind == ParamKind::Bool && std::holds_alternative<bool>(value))
      p.set_plain(std::get<bool>(value) ? 1.0f : 0.0f);
    else if (p.def().kind == ParamKind::Float && std::holds_alternative<float>(value))
      p.set_plain(std::get<float>(value));
  }
  plugin_->deserialize_fields(state.fields);
  // Before setupProcessing, sample_rate_ is only its default; setActive will initialise later with
  // the host's rate.
  if (set_up_) run_initialize();
}

tresult PluginObject::setState(IBStream* state) {
  if (state == nullptr) return kInvalidArgument;
  try {
    std::optional<std::string> bytes = read_state_bytes(*state);
    std::optional<PluginState> parsed = bytes ? read_plugin_state(*bytes) : std::nullopt;
    // Nothing has been applied yet, so an unreadable or malformed state leaves the object as it
    // was.
    if (!parsed) return kResultFalse;
    apply_state(*parsed);
    return kResultOk;
  } catch (...) {
    return kInternalError;
  }
}

tresult PluginObject::getState(IBStream* state) {
  if (state == nullptr) return kInvalidArgument;
  try {
    return write_state_bytes(*state, write_plugin_state(current_state())) ? kResultOk
                                                                          : kResultFalse;
  } catch (...) {
    return kInternalError;
  }
}

tresult PluginObject::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                         SpeakerArrangement* outputs, int32 numOuts) {
  if (numIns != 1 || numOuts != 1 || inputs == nullptr || outputs == nullptr) return kResultFalse;
  // The first layout that matches on both sides wins. With layouts 1 to 2 and 2 to 2, stereo in
  // and stereo out selects index 1. Without a match layout_index_ stays, and getBusArrangement
  // goes on reporting the earlier choice.
  for (size_t i = 0; i < description_.layouts.size(); ++i) {
    const AudioLayout& l = description_.layouts[i];
    if (inputs[0] == arrangement_for(l.inputs) && outputs[0] == arrangement_for(l.outputs)) {
      layout_index_ = i;
      return kResultTrue;
    }
  }
  return kResultFalse;
}

tresult PluginObject::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
  if (index != 0 || (dir != kInput && dir != kOutput)) return kInvalidArgument;
  arr = arrangement_for(dir == kInput ? layout().inputs : layout().outputs);
  return kResultOk;
}

tresult PluginObject::canProcessSampleSize(int32 size) {
  return size == kSample32 ? kResultTrue : kResultFalse;
}

uint32 PluginObject::getLatencySamples() {
  return 0;
}

tresult PluginObject::setupProcessing(ProcessSetup& setup) {
  if (setup.symbolicSampleSize != kSample32) return kResultFalse;
  // Written as a negation so that NaN is refused along with zero and negative rates.
  if (!(setup.sampleRate > 0.0)) return kInvalidArgument;
  sample_rate_ = setup.sampleRate;
  // From here on apply_state may call initialize.
  set_up_ = true;
  return kResultOk;
}

tresult PluginObject::setProcessing(TBool) {
  return kResultOk;
}

uint32 PluginObject::getTailSamples() {
  return kNoTail;
}

uint32 PluginObject::getProcessContextRequirements() {
  return description_.process_context_requirements;
}

}  // namespace quenlo::fw
