/*
 * Lays out the processing half of a plug-in as a host sees it: plain structs plus one abstract
 * interface called through its vtable. A host asks for the bus count per media type and direction,
 * reads each bus by index, switches buses on or off and then activates the component. Field order
 * and virtual method order are the binary contract with separately built modules, so neither may
 * be rearranged.
 */
#pragma once
// The component: buses, routing, activation and state.
#include "vst3/base.h"

namespace quenlo::vst3 {

enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum IoModes : int32 { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };

inline constexpr SpeakerArrangement kSpeakerL = 0x1;
inline constexpr SpeakerArrangement kSpeakerR = 0x2;
inline constexpr SpeakerArrangement kSpeakerM = 0x80000;
namespace SpeakerArr {
inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kMono = kSpeakerM;
// Each speaker is one bit, so the number of set bits is the channel count: 0x1 | 0x2 gives 0x3,
// two channels.
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
}  // namespace SpeakerArr

struct BusInfo {
  enum : uint32 { kDefaultActive = 0x1, kIsControlVoltage = 0x2 };
  MediaType mediaType;
  BusDirection direction;
  int32 channelCount;
  String128 name;
  BusType busType;
  uint32 flags;
};

struct RoutingInfo {
  MediaType mediaType;
  int32 busIndex;
  int32 channel;
};

class IComponent : public IPluginBase {
 public:
  static constexpr Uid kIid = make_uid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
  virtual tresult getControllerClassId(TUID classId) = 0;
  virtual tresult setIoMode(IoMode mode) = 0;
  // Indices are counted separately for each pair of type and direction, from 0 to this count minus
  // one.
  virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
  virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
  virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
  virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
  virtual tresult setActive(TBool state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
};

}  // namespace quenlo::vst3
