/*
 * Describes the editing half of a plug-in: its parameter list, conversions between normalized and
 * plain values, and the calls that run back to the host. The host enumerates parameters by index
 * but addresses them by ParamID afterwards. It hands over an IComponentHandler, through which the
 * controller reports user edits and asks for restarts. MIDI mapping and channel information are
 * separate interfaces, found by their own kIid, so a plug-in can leave them out.
 */
#pragma once
// The edit controller side: parameter information, the host's component handler, MIDI mapping
// and the channel-context listener.
#include "vst3/base.h"

namespace quenlo::vst3 {

class IPlugView;

struct ParameterInfo {
  // Single bits that are combined in the flags field; a list parameter open to automation carries
  // 0x1 | 0x8, that is 0x9.
  enum ParameterFlags : int32 {
    kNoFlags = 0,
    kCanAutomate = 0x1,
    kIsReadOnly = 0x2,
    kIsWrapAround = 0x4,
    kIsList = 0x8,
    kIsHidden = 0x10,
    kIsProgramChange = 0x8000,
    kIsBypass = 0x10000,
  };
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  // Number of steps between values, not of values: 0 is continuous, 1 is a switch, and 3 gives
  // four positions at normalized 0, 1/3, 2/3 and 1.
  int32 stepCount;
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32 flags;
};

inline constexpr ParamID kNoParamId = 0xFFFFFFFF;
inline constexpr UnitID kRootUnitId = 0;
inline constexpr int32 kNoProgramListId = -1;

// A mask, so one restartComponent call can report several changes: new values and new latency
// together are 0x4 | 0x8, that is 0xC.
enum RestartFlags : int32 {
  kReloadComponent = 0x1,
  kIoChanged = 0x2,
  kParamValuesChanged = 0x4,
  kLatencyChanged = 0x8,
  kParamTitlesChanged = 0x10,
  kMidiCCAssignmentChanged = 0x20,
  kNoteExpressionChanged = 0x40,
  kIoTitlesChanged = 0x80,
  kPrefetchableSupportChanged = 0x100,
  kRoutingInfoChanged = 0x200,
  kKeyswitchChanged = 0x400,
  kParamIDMappingChanged = 0x800,
};

class IComponentHandler : public FUnknown {
 public:
  static constexpr Uid kIid = make_uid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
  // Edits of one parameter are bracketed: beginEdit, any number of performEdit calls, then endEdit
  // with the same id, so the host can record them as one gesture.
  virtual tresult beginEdit(ParamID id) = 0;
  virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
  virtual tresult endEdit(ParamID id) = 0;
  virtual tresult restartComponent(int32 flags) = 0;
};

class IEditController : public IPluginBase {
 public:
  static constexpr Uid kIid = make_uid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
  // Takes the bytes the component wrote in its own getState, so the controller can match its
  // values; setState and getState below carry the controller's private data instead.
  virtual tresult setComponentState(IBStream* state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
  virtual int32 getParameterCount() = 0;
  virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
  // An array parameter decays to a pointer, so the callee can't see the size; the caller must
  // supply the full String128 buffer.
  virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                        String128 string) = 0;
  virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
  virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue getParamNormalized(ParamID id) = 0;
  virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
  // The caller receives a reference it owns and has to release, or null when there is no view of
  // that name.
  virtual IPlugView* createView(FIDString name) = 0;
};

class IEditController2 : public FUnknown {
 public:
  static constexpr Uid kIid = make_uid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
  virtual tresult setKnobMode(KnobMode mode) = 0;
  // With onlyCheck set, the call just asks whether help exists and opens nothing.
  virtual tresult openHelp(TBool onlyCheck) = 0;
  virtual tresult openAboutBox(TBool onlyCheck) = 0;
};

class IMidiMapping : public FUnknown {
 public:
  static constexpr Uid kIid = make_uid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
  virtual tresult getMidiControllerAssignment(int32 busIndex, int16 channel,
                                              CtrlNumber midiControllerNumber, ParamID& id) = 0;
};

namespace ChannelContext {

class IInfoListener : public FUnknown {
 public:
  static constexpr Uid kIid = make_uid(0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0);
  virtual tresult setChannelContextInfos(IAttributeList* list) = 0;
};

inline constexpr const char* kChannelUIDKey = "channel uid";
inline constexpr const char* kChannelUIDLengthKey = "channel uid length";
inline constexpr const char* kChannelRuntimeIDKey = "channel runtime id";
inline constexpr const char* kChannelNameKey = "channel name";
inline constexpr const char* kChannelNameLengthKey = "channel name length";
inline constexpr const char* kChannelColorKey = "channel color";
inline constexpr const char* kChannelIndexKey = "channel index";
inline constexpr const char* kChannelIndexNamespaceOrderKey = "channel index namespace order";
inline constexpr const char* kChannelIndexNamespaceKey = "channel index namespace";
inline constexpr const char* kChannelIndexNamespaceLengthKey = "channel index namespace length";
inline constexpr const char* kChannelImageKey = "channel image";
inline constexpr const char* kChannelPluginLocationKey = "channel plugin location";
// The underlying type is int64 because attribute lists store and return integers as int64.
enum ChannelPluginLocation : int64 { kPreVolumeFader = 0, kPostVolumeFader = 1, kUsedAsPanner = 2 };

}  // namespace ChannelContext

}  // namespace quenlo::vst3
