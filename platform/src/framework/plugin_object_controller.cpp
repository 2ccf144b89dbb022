// The edit-controller side of the plug-in object: parameter information and conversions, the
// host's handler, the view, MIDI mapping and the channel-context listener.
#include <cstring>

#include "framework/plugin_object.h"
#include "framework/text16.h"

namespace quenlo::fw {

using namespace vst3;

namespace {

// Passed along with the host's typed text, which arrives as a bare pointer without a length.
constexpr size_t kMaxTypedUnits = 1024;

}  // namespace

tresult PluginObject::setComponentState(IBStream*) {
  // Component and controller are one object: the values are already in place.
  return kResultOk;
}

int32 PluginObject::getParameterCount() {
  return static_cast<int32>(params_.size());
}

// The index follows the order of param_map, while the id given out is the name hash, by which the
// other controller calls find the parameter.
tresult PluginObject::getParameterInfo(int32 index, ParameterInfo& info) {
  if (index < 0 || static_cast<size_t>(index) >= params_.size()) return kInvalidArgument;
  const Param& p = *params_[static_cast<size_t>(index)].param;
  std::memset(&info, 0, sizeof info);
  info.id = p.hash();
  copy_utf8_as_utf16(p.def().name, info.title, 128);
  copy_utf8_as_utf16(p.def().name, info.shortTitle, 128);
  copy_utf8_as_utf16(p.def().unit, info.units, 128);
  // 1 makes the host show a two-state switch, 0 a continuous control.
  info.stepCount = p.step_count();
  info.defaultNormalizedValue = p.default_normalized();
  info.unitId = kRootUnitId;
  info.flags = ParameterInfo::kCanAutomate | (p.def().is_bypass ? ParameterInfo::kIsBypass : 0);
  return kResultOk;
}

tresult PluginObject::getParamStringByValue(ParamID id, ParamValue normalized, String128 string) {
  Param* p = find_param(id);
  if (p == nullptr || string == nullptr) return kInvalidArgument;
  try {
    // The text is made from the plain value, so it shows what the parameter would really hold: a
    // boolean at 0.7 becomes 1 and, by default, reads "On".
    copy_utf8_as_utf16(p->text_for_plain(p->plain_from_normalized(normalized)), string, 128);
    return kResultOk;
  } catch (...) {
    return kInternalError;
  }
}

tresult PluginObject::getParamValueByString(ParamID id, TChar* string, ParamValue& normalized) {
  Param* p = find_param(id);
  if (p == nullptr || string == nullptr) return kInvalidArgument;
  try {
    std::optional<float> plain =
        p->plain_from_text(utf16_to_utf8(utf16_until_nul(string, kMaxTypedUnits)));
    // Text that is no value leaves the host's variable untouched.
    if (!plain) return kResultFalse;
    normalized = p->normalized_from_plain(*plain);
    return kResultOk;
  } catch (...) {
    return kInternalError;
  }
}

// There is no result code to return here, so an unknown id gives 0.0, as in the two methods below.
ParamValue PluginObject::normalizedParamToPlain(ParamID id, ParamValue normalized) {
  Param* p = find_param(id);
  return p == nullptr ? 0.0 : static_cast<ParamValue>(p->plain_from_normalized(normalized));
}

ParamValue PluginObject::plainParamToNormalized(ParamID id, ParamValue plain) {
  Param* p = find_param(id);
  return p == nullptr ? 0.0 : p->normalized_from_plain(plain);
}

ParamValue PluginObject::getParamNormalized(ParamID id) {
  Param* p = find_param(id);
  return p == nullptr ? 0.0 : p->normalized();
}

// Writes the same atomic value as the audio side's parameter changes, so whichever write comes
// last stands. NaN is reported as an invalid argument.
tresult PluginObject::setParamNormalized(ParamID id, ParamValue value) {
  Param* p = find_param(id);
  if (p == nullptr) return kInvalidArgument;
  return p->set_normalized(value) ? kResultOk : kInvalidArgument;
}

tresult PluginObject::setComponentHandler(IComponentHandler* handler) {
  if (handler == handler_) return kResultOk;
  // The new handler is taken before the old one is let go, so neither count drops early; setting
  // the same handler again changes no count.
  if (handler != nullptr) handler->addRef();
  if (handler_ != nullptr) handler_->release();
  handler_ = handler;
  return kResultOk;
}

IPlugView* PluginObject::createView(FIDString name) {
  if (name != nullptr && std::strcmp(name, kEditorViewType) != 0) return nullptr;
  try {
    // A null name counts as a request for the editor. The cast picks one of the object's several
    // FUnknown bases, as a plain conversion would be ambiguous; the view holds its reference
    // through it.
    return editor_ != nullptr ? editor_->create_view(static_cast<IEditController*>(this)) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

tresult PluginObject::getMidiControllerAssignment(int32, int16, CtrlNumber, ParamID&) {
  return kResultFalse;
}

tresult PluginObject::setChannelContextInfos(IAttributeList* list) {
  if (list == nullptr) return kInvalidArgument;
  try {
    // The lock is handed over not yet taken, so audio keeps running until the plug-in itself takes
    // it.
    plugin_->channel_context(*list, object_lock_);
  } catch (...) {
    return kInternalError;
  }
  return kResultOk;
}

vst3::IComponent* make_plugin_object(std::unique_ptr<Plugin> plugin,
                                     PluginDescription description) {
  // The reference count starts at 1, and that one belongs to the caller: no addRef is needed, and
  // the matching release deletes the object.
  return new PluginObject(std::move(plugin), std::move(description));
}

}  // namespace quenlo::fw
