// Pins our VST3 declarations to the binary interface hosts expect: every interface id byte for
// byte, every vtable slot, struct sizes, alignments and field offsets, and the constants.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "vst3/vst3.h"

namespace quenlo::vst3 {
namespace {

// Writes the bytes in memory order as two upper-case digits each with single spaces between, 47
// characters in all. That is the form used in the id table, so a mismatch prints as two lines that
// can be compared by eye.
std::string hex_bytes(const Uid& uid) {
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Four chars hold the longest piece: a space, two digits and the terminator.
    char buf[4];
    // The step through uint8_t matters where char is signed. The byte C0 would be -64 and widen to
    // FFFFFFC0, and since %02X sets only a minimum width, more than two digits would be produced.
    // Through uint8_t it becomes 192 and prints as C0.
    std::snprintf(buf, sizeof buf, i == 0 ? "%02X" : " %02X",
                  static_cast<unsigned>(static_cast<uint8_t>(uid.bytes[i])));
    out += buf;
  }
  return out;
}

// The expected text in bytes is written out by hand and must not be derived from uid, or the
// comparison would prove nothing.
struct IidRow {
  const char* name;
  Uid uid;
  const char* bytes;
};

// A host asks for an interface by passing its sixteen bytes to queryInterface. A wrong byte would
// still compile and would only show up at run time as an interface the other side does not know.
TEST(Vst3Abi, InterfaceIdsMatchTheHostsBytes) {
  // Rows take the id either from a kIid member or from a free constant such as kIUnitInfoIid, and
  // both kinds are compared in the same way. The text reads from bytes[0] on the left to bytes[15]
  // on the right, so it does not depend on the byte order of the machine.
  const IidRow rows[] = {
      {"FUnknown", FUnknown::kIid, "00 00 00 00 00 00 00 00 C0 00 00 00 00 00 00 46"},
      {"IPluginBase", IPluginBase::kIid, "22 88 8D DB 15 6E 45 AE 83 58 B3 48 08 19 06 25"},
      {"IPluginFactory", IPluginFactory::kIid, "7A 4D 81 1C 52 11 4A 1F AE D9 D2 EE 0B 43 BF 9F"},
      {"IPluginFactory2", IPluginFactory2::kIid, "00 07 B6 50 F2 4B 4C 0B A4 64 ED B9 F0 0B 2A BB"},
      {"IPluginFactory3", IPluginFactory3::kIid, "45 55 A2 AB C1 23 4E 57 9B 12 29 10 36 87 89 31"},
      {"IComponent", IComponent::kIid, "E8 31 FF 31 F2 D5 43 01 92 8E BB EE 25 69 78 02"},
      {"IAudioProcessor", IAudioProcessor::kIid, "42 04 3F 99 B7 DA 45 3C A5 69 E7 9D 9A AE C3 3D"},
      {"IProcessContextRequirements", IProcessContextRequirements::kIid,
       "2A 65 43 03 EF 76 4E 3D 95 B5 FE 83 73 0E F6 D0"},
      {"IEditController", IEditController::kIid, "DC D7 BB E3 77 42 44 8D A8 74 AA CC 97 9C 75 9E"},
      {"IEditController2", IEditController2::kIid,
       "7F 4E FE 59 F3 20 49 67 AC 27 A3 AE AF B6 30 38"},
      {"IComponentHandler", IComponentHandler::kIid,
       "93 A0 BE A3 0B D0 45 DB 8E 89 0B 0C C1 E4 6A C6"},
      {"IConnectionPoint", IConnectionPoint::kIid,
       "70 A4 15 6F 6E 6E 40 26 98 91 48 BF AA 60 D8 D1"},
      {"IMessage", IMessage::kIid, "93 6F 03 3B C6 C0 47 DB BB 08 82 F8 13 C1 E6 13"},
      {"IUnitInfo", kIUnitInfoIid, "3D 4B D6 B5 91 3A 4F D2 A8 86 E7 68 A5 EB 92 C1"},
      {"IMidiMapping", IMidiMapping::kIid, "DF 0F F9 F7 49 B7 46 69 B6 3A B7 32 7A DB F5 E5"},
      {"INoteExpressionController", kINoteExpressionControllerIid,
       "B7 F8 F8 59 41 23 48 72 91 16 95 81 4F 37 21 A3"},
      {"IKeyswitchController", kIKeyswitchControllerIid,
       "1F 2F 76 D3 BF FB 4B 96 B9 95 27 A5 5E BC CE F4"},
      {"IInfoListener", ChannelContext::IInfoListener::kIid,
       "0F 19 47 81 8D 98 4A DA BB A0 C1 EF C0 11 D8 D0"},
      {"IAttributeList", IAttributeList::kIid, "1E 5F 0A EB CC 7F 45 33 A2 54 40 11 38 AD 5E E4"},
      {"IBStream", IBStream::kIid, "C3 BF 6E A2 30 99 47 52 9B 6B F9 90 1E E3 3E 9B"},
      {"ISizeableStream", ISizeableStream::kIid, "04 F9 54 9E E0 2F 4E 6E 87 E8 6A 87 47 F4 E1 7F"},
      {"IParameterChanges", IParameterChanges::kIid,
       "A4 77 96 63 0B B6 4A 56 B4 43 84 A8 46 6F EB 9D"},
      {"IParamValueQueue", IParamValueQueue::kIid,
       "01 26 3A 18 ED 07 4F 6F 98 C9 D3 56 46 86 F9 BA"},
      {"IEventList", IEventList::kIid, "3A 2C 42 14 34 63 49 FE B2 C4 F3 97 B9 69 5A 44"},
      {"IPlugView", IPlugView::kIid, "5B C3 25 07 D0 60 49 EA A6 15 1B 52 2B 75 5B 29"},
      {"IPlugFrame", IPlugFrame::kIid, "36 7F AF 01 AF A9 46 93 8D 4D A2 A0 ED 08 82 A3"},
      {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::kIid,
       "65 ED 96 90 8A C4 45 25 8A AD EF 7A 72 EA 70 3F"},
      {"IHostApplication", IHostApplication::kIid,
       "58 E5 95 CC DB 2D 49 69 8B 6A AF 8C 36 A6 64 E5"},
      {"IPlugInterfaceSupport", IPlugInterfaceSupport::kIid,
       "4F B5 8B 9E 9E AA 4E 0F AB 36 1C 1C CC B5 6F EA"},
      {"IRunLoop", Linux::IRunLoop::kIid, "18 C3 53 66 97 76 4F 1A 9C 5B 83 85 7A 87 13 89"},
      {"IEventHandler", Linux::IEventHandler::kIid,
       "56 1E 65 C9 13 A0 49 6F 81 3A 2C 35 65 4D 79 83"},
      {"ITimerHandler", Linux::ITimerHandler::kIid,
       "10 BD D9 4F 41 42 47 74 82 1F AD 8F EC A7 2C A9"},
      {"IComponentHandler2", kIComponentHandler2Iid,
       "F0 40 B4 B3 A3 60 45 EC AB CD C0 45 B4 D5 A2 CC"},
      {"IComponentHandlerBusActivation", kIComponentHandlerBusActivationIid,
       "06 7D 02 C1 5B 4E 27 4D A9 2D 90 FD 6E AF 72 40"},
      {"IEditControllerHostEditing", kIEditControllerHostEditingIid,
       "C1 27 12 08 70 59 40 98 B9 DD 34 B3 6B B0 19 5E"},
      {"IAudioPresentationLatency", kIAudioPresentationLatencyIid,
       "30 9E CE 78 EB 7D 4F AE 8B 22 25 D9 09 FD 08 B6"},
      {"IStreamAttributes", kIStreamAttributesIid,
       "D6 CE 2F FC EF AF 4B 8C 9E 74 F1 BB 12 DA 44 B4"},
      {"IPluginCompatibility", kIPluginCompatibilityIid,
       "4A FD 4B 6A 35 D7 C2 40 A5 C3 14 14 FB 7D 15 E6"},
  };
  // The count makes a dropped row fail, and it has to change together with the table. It cannot
  // notice an interface that was added to the header without a row here.
  EXPECT_EQ(std::size(rows), 38u);
  for (const auto& row : rows) EXPECT_EQ(hex_bytes(row.uid), row.bytes) << row.name;
}

TEST(Vst3Abi, UidEqualComparesAllSixteenBytes) {
  // Works on a copy, so the shared constant keeps its value for the other tests.
  Uid copy = IComponent::kIid;
  EXPECT_TRUE(uid_equal(copy.bytes, IComponent::kIid));
  // Changes the lowest bit of the last byte, 02 to 03 for IComponent. A comparison that stopped
  // after fifteen bytes would still call the two equal. The cast is there because the xor is done
  // in int.
  copy.bytes[15] = static_cast<char>(copy.bytes[15] ^ 1);
  EXPECT_FALSE(uid_equal(copy.bytes, IComponent::kIid));
  // A null first argument has to compare unequal without being read.
  EXPECT_FALSE(uid_equal(nullptr, IComponent::kIid));
}

// Under the Itanium ABI a pointer to a virtual member holds 1 + the byte offset of its slot.
template <typename F>
size_t slot_of(F f) {
  // Mirrors the two words of a member function pointer: the function or slot value, then the
  // adjustment applied to the object pointer. The adjustment plays no part in the result, but it
  // has to be present for the sizes to agree.
  struct Rep {
    uintptr_t ptr;
    ptrdiff_t adj;
  };
  // Stops the build where a member pointer has another size, because the copy below would then
  // read or fill the wrong bytes.
  static_assert(sizeof(F) == sizeof(Rep));
  Rep rep;
  // The language has no cast from a member pointer to an integer, so the bytes are copied out.
  std::memcpy(&rep, &f, sizeof rep);
  // With 8-byte pointers, the third slot lies at byte offset 16 and is held as 17, and (17 - 1) /
  // 8 gives 2. A method that is not virtual holds a code address instead, which gives a huge
  // number, so its row fails.
  return (rep.ptr - 1) / sizeof(void*);
}

// Rows are filled by position and the two numbers have the same type, so swapping them would
// compile and only make the failure message misleading.
struct SlotRow {
  const char* name;
  size_t actual;
  size_t expected;
};

// Adjacent literals join, so SLOT(IBStream, read, 3) is named "IBStream::read". The interface may
// carry a scope, as Linux::IRunLoop does. A method with several overloads could not be passed,
// since the type F could not be deduced from its name.
#define SLOT(iface, method, slot)                      \
  SlotRow {                                            \
#iface "::" #method, slot_of(&iface::method), slot \
  }

// Calls across the plug-in boundary go by slot number, so the order of declaration in the header
// is part of the contract. Moving a method, or inserting one before others, would make a host call
// the wrong function without any build error.
TEST(Vst3Abi, EveryMethodSitsInItsVtableSlot) {
  // Slots count from the root of the inheritance chain. FUnknown takes 0 to 2, so its direct
  // children start at 3. IPluginBase adds 3 and 4, which is why the methods of IComponent and
  // IEditController start at 5. IPluginFactory2 continues its base at 7, but IEditController2
  // starts again at 3 because it does not extend IEditController.
  const SlotRow rows[] = {
      SLOT(FUnknown, queryInterface, 0),
      SLOT(FUnknown, addRef, 1),
      SLOT(FUnknown, release, 2),
      SLOT(IPluginBase, initialize, 3),
      SLOT(IPluginBase, terminate, 4),
      SLOT(IPluginFactory, getFactoryInfo, 3),
      SLOT(IPluginFactory, countClasses, 4),
      SLOT(IPluginFactory, getClassInfo, 5),
      SLOT(IPluginFactory, createInstance, 6),
      SLOT(IPluginFactory2, getClassInfo2, 7),
      SLOT(IPluginFactory3, getClassInfoUnicode, 8),
      SLOT(IPluginFactory3, setHostContext, 9),
      SLOT(IComponent, getControllerClassId, 5),
      SLOT(IComponent, setIoMode, 6),
      SLOT(IComponent, getBusCount, 7),
      SLOT(IComponent, getBusInfo, 8),
      SLOT(IComponent, getRoutingInfo, 9),
      SLOT(IComponent, activateBus, 10),
      SLOT(IComponent, setActive, 11),
      SLOT(IComponent, setState, 12),
      SLOT(IComponent, getState, 13),
      SLOT(IAudioProcessor, setBusArrangements, 3),
      SLOT(IAudioProcessor, getBusArrangement, 4),
      SLOT(IAudioProcessor, canProcessSampleSize, 5),
      SLOT(IAudioProcessor, getLatencySamples, 6),
      SLOT(IAudioProcessor, setupProcessing, 7),
      SLOT(IAudioProcessor, setProcessing, 8),
      SLOT(IAudioProcessor, process, 9),
      SLOT(IAudioProcessor, getTailSamples, 10),
      SLOT(IProcessContextRequirements, getProcessContextRequirements, 3),
      SLOT(IEditController, setComponentState, 5),
      SLOT(IEditController, setState, 6),
      SLOT(IEditController, getState, 7),
      SLOT(IEditController, getParameterCount, 8),
      SLOT(IEditController, getParameterInfo, 9),
      SLOT(IEditController, getParamStringByValue, 10),
      SLOT(IEditController, getParamValueByString, 11),
      SLOT(IEditController, normalizedParamToPlain, 12),
      SLOT(IEditController, plainParamToNormalized, 13),
      SLOT(IEditController, getParamNormalized, 14),
      SLOT(IEditController, setParamNormalized, 15),
      SLOT(IEditController, setComponentHandler, 16),
      SLOT(IEditController, createView, 17),
      SLOT(IEditController2, setKnobMode, 3),
      SLOT(IEditController2, openHelp, 4),
      SLOT(IEditController2, openAboutBox, 5),
      SLOT(IMidiMapping, getMidiControllerAssignment, 3),
      SLOT(IComponentHandler, beginEdit, 3),
      SLOT(IComponentHandler, performEdit, 4),
      SLOT(IComponentHandler, endEdit, 5),
      SLOT(IComponentHandler, restartComponent, 6),
      SLOT(IConnectionPoint, connect, 3),
      SLOT(IConnectionPoint, disconnect, 4),
      SLOT(IConnectionPoint, notify, 5),
      SLOT(IMessage, getMessageID, 3),
      SLOT(IMessage, setMessageID, 4),
      SLOT(IMessage, getAttributes, 5),
      SLOT(ChannelContext::IInfoListener, setChannelContextInfos, 3),
      SLOT(IAttributeList, setInt, 3),
      SLOT(IAttributeList, getInt, 4),
      SLOT(IAttributeList, setFloat, 5),
      SLOT(IAttributeList, getFloat, 6),
      SLOT(IAttributeList, setString, 7),
      SLOT(IAttributeList, getString, 8),
      SLOT(IAttributeList, setBinary, 9),
      SLOT(IAttributeList, getBinary, 10),
      SLOT(IBStream, read, 3),
      SLOT(IBStream, write, 4),
      SLOT(IBStream, seek, 5),
      SLOT(IBStream, tell, 6),
      SLOT(ISizeableStream, getStreamSize, 3),
      SLOT(ISizeableStream, setStreamSize, 4),
      SLOT(IParameterChanges, getParameterCount, 3),
      SLOT(IParameterChanges, getParameterData, 4),
      SLOT(IParameterChanges, addParameterData, 5),
      SLOT(IParamValueQueue, getParameterId, 3),
      SLOT(IParamValueQueue, getPointCount, 4),
      SLOT(IParamValueQueue, getPoint, 5),
      SLOT(IParamValueQueue, addPoint, 6),
      SLOT(IEventList, getEventCount, 3),
      SLOT(IEventList, getEvent, 4),
      SLOT(IEventList, addEvent, 5),
      SLOT(IPlugView, isPlatformTypeSupported, 3),
      SLOT(IPlugView, attached, 4),
      SLOT(IPlugView, removed, 5),
      SLOT(IPlugView, onWheel, 6),
      SLOT(IPlugView, onKeyDown, 7),
      SLOT(IPlugView, onKeyUp, 8),
      SLOT(IPlugView, getSize, 9),
      SLOT(IPlugView, onSize, 10),
      SLOT(IPlugView, onFocus, 11),
      SLOT(IPlugView, setFrame, 12),
      SLOT(IPlugView, canResize, 13),
      SLOT(IPlugView, checkSizeConstraint, 14),
      SLOT(IPlugFrame, resizeView, 3),
      SLOT(IPlugViewContentScaleSupport, setContentScaleFactor, 3),
      SLOT(IHostApplication, getName, 3),
      SLOT(IHostApplication, createInstance, 4),
      SLOT(IPlugInterfaceSupport, isPlugInterfaceSupported, 3),
      SLOT(Linux::IRunLoop, registerEventHandler, 3),
      SLOT(Linux::IRunLoop, unregisterEventHandler, 4),
      SLOT(Linux::IRunLoop, registerTimer, 5),
      SLOT(Linux::IRunLoop, unregisterTimer, 6),
      SLOT(Linux::IEventHandler, onFDIsSet, 3),
      SLOT(Linux::ITimerHandler, onTimer, 3),
  };
  // The count guards against lost rows and must grow with the table. A method appended to the end
  // of an interface that has no derived interface moves none of the listed slots, so it is covered
  // only once it gets a row of its own.
  EXPECT_EQ(std::size(rows), 105u);
  for (const auto& row : rows) EXPECT_EQ(row.actual, row.expected) << row.name;
}

#undef SLOT

TEST(Vst3Abi, InterfacesDeriveFromTheirBases) {
  // These relations fix where the slots of a derived interface begin. If IComponent lost
  // IPluginBase, its first own method would move from slot 5 to slot 3.
  EXPECT_TRUE((std::is_base_of_v<IPluginBase, IComponent>));
  EXPECT_TRUE((std::is_base_of_v<IPluginBase, IEditController>));
  EXPECT_TRUE((std::is_base_of_v<IPluginFactory2, IPluginFactory3>));
  EXPECT_TRUE((std::is_base_of_v<IPluginFactory, IPluginFactory2>));
  // The audio processor and the second controller interface stand beside the IPluginBase family.
  // An object that offers one of them together with IComponent or IEditController therefore has a
  // separate vtable pointer for each, and queryInterface has to hand out the matching one.
  EXPECT_FALSE((std::is_base_of_v<IPluginBase, IAudioProcessor>));
  EXPECT_FALSE((std::is_base_of_v<IPluginBase, IEditController2>));
  // Interfaces carry no data and no destructor slots: just the vtable pointer.
  EXPECT_EQ(sizeof(IComponent), sizeof(void*));
  EXPECT_EQ(sizeof(IPluginFactory3), sizeof(void*));
  // Under the Itanium ABI a virtual destructor takes two slots. Declared at the end of FUnknown it
  // would push IPluginBase::initialize from 3 to 5, and the methods after it likewise. Without
  // one, deleting an object through an interface pointer is undefined behaviour, so its lifetime
  // has to end through release.
  EXPECT_FALSE(std::has_virtual_destructor_v<FUnknown>);
  EXPECT_FALSE(std::has_virtual_destructor_v<IEditController>);
}

// Serves for sizes, alignments and field offsets alike, with both numbers in bytes.
struct LayoutRow {
  const char* name;
  size_t actual;
  size_t expected;
};

// Expands to two rows, so it fits only inside a braced list: SIZE(Chord, 4, 2) gives "sizeof
// Chord" with 4 and "alignof Chord" with 2. Alignment gets its own row because a struct of the
// right size but another alignment could still shift the fields of a struct that contains it.
#define SIZE(T, size, align)                            \
  LayoutRow{"sizeof " #T, sizeof(T), size}, LayoutRow { \
    "alignof " #T, alignof(T), align                    \
  }
// The standard defines offsetof for standard-layout types, so these structs should stay free of
// virtual methods and of members with mixed access.
#define AT(T, field, offset)                   \
  LayoutRow {                                  \
#T "::" #field, offsetof(T, field), offset \
  }

// Repeats some sizes from the table so that a wrong one already stops the build. PFactoryInfo is
// 64 + 256 + 128 bytes of text and 4 of flags, 452 in all. PClassInfo is 16 + 4 + 32 + 64, which
// is 116.
static_assert(sizeof(PFactoryInfo) == 452 && sizeof(PClassInfo) == 116 &&
              sizeof(PClassInfo2) == 440);
// In PClassInfoW the name, vendor and both version texts use two bytes per character, while
// category and subCategories keep one: 16 + 4 + 32 + 128 + 4 + 128 + 3 * 128 gives 696. BusInfo is
// three 4-byte fields, a 256-byte name and two more 4-byte fields, 276.
static_assert(sizeof(PClassInfoW) == 696 && sizeof(BusInfo) == 276 && sizeof(RoutingInfo) == 12);
// These sizes assume 8-byte pointers. ProcessData has five 4-byte fields, 20 bytes, then 4 bytes
// of padding so that the first pointer lands on 24, then seven pointers: 24 + 56 is 80.
static_assert(sizeof(ProcessSetup) == 24 && sizeof(AudioBusBuffers) == 24 &&
              sizeof(ProcessData) == 80);
// The last field of ProcessContext ends at 108 and the 8-byte alignment rounds the size up to 112.
// ParameterInfo has a 4-byte id and three 256-byte texts, so stepCount sits at 772 and the 8-byte
// default value at 776 needs no padding.
static_assert(sizeof(ProcessContext) == 112 && sizeof(ParameterInfo) == 792 &&
              sizeof(ViewRect) == 16);
// The fields of Event before its payload end at 20, but the payload contains a pointer and so
// starts at 24. String128 is 128 characters of two bytes.
static_assert(sizeof(Event) == 48 && sizeof(String128) == 256 && sizeof(TUID) == 16);

// Host and plug-in read the same memory, so the total size is not enough. Swapping
// timeSigNumerator and timeSigDenominator would leave the size of ProcessContext at 112, and only
// the offset rows would fail.
TEST(Vst3Abi, StructsHaveTheHostsSizesAndOffsets) {
  // Equal offsets within one struct mark shared storage. Both channelBuffers fields sit at 16, and
  // the four listed Event payloads sit at 24. Writing one overwrites the others, so a reader has
  // to know from the sample size or from the event type which one is in use.
  const LayoutRow rows[] = {
      SIZE(PFactoryInfo, 452, 4),
      AT(PFactoryInfo, vendor, 0),
      AT(PFactoryInfo, url, 64),
      AT(PFactoryInfo, email, 320),
      AT(PFactoryInfo, flags, 448),
      SIZE(PClassInfo, 116, 4),
      AT(PClassInfo, cid, 0),
      AT(PClassInfo, cardinality, 16),
      AT(PClassInfo, category, 20),
      AT(PClassInfo, name, 52),
      SIZE(PClassInfo2, 440, 4),
      AT(PClassInfo2, cid, 0),
      AT(PClassInfo2, cardinality, 16),
      AT(PClassInfo2, category, 20),
      AT(PClassInfo2, name, 52),
      AT(PClassInfo2, classFlags, 116),
      AT(PClassInfo2, subCategories, 120),
      AT(PClassInfo2, vendor, 248),
      AT(PClassInfo2, version, 312),
      AT(PClassInfo2, sdkVersion, 376),
      SIZE(PClassInfoW, 696, 4),
      AT(PClassInfoW, cid, 0),
      AT(PClassInfoW, cardinality, 16),
      AT(PClassInfoW, category, 20),
      AT(PClassInfoW, name, 52),
      AT(PClassInfoW, classFlags, 180),
      AT(PClassInfoW, subCategories, 184),
      AT(PClassInfoW, vendor, 312),
      AT(PClassInfoW, version, 440),
      AT(PClassInfoW, sdkVersion, 568),
      SIZE(BusInfo, 276, 4),
      AT(BusInfo, mediaType, 0),
      AT(BusInfo, direction, 4),
      AT(BusInfo, channelCount, 8),
      AT(BusInfo, name, 12),
      AT(BusInfo, busType, 268),
      AT(BusInfo, flags, 272),
      SIZE(RoutingInfo, 12, 4),
      AT(RoutingInfo, mediaType, 0),
      AT(RoutingInfo, busIndex, 4),
      AT(RoutingInfo, channel, 8),
      SIZE(ProcessSetup, 24, 8),
      AT(ProcessSetup, processMode, 0),
      AT(ProcessSetup, symbolicSampleSize, 4),
      AT(ProcessSetup, maxSamplesPerBlock, 8),
      AT(ProcessSetup, sampleRate, 16),
      SIZE(AudioBusBuffers, 24, 8),
      AT(AudioBusBuffers, numChannels, 0),
      AT(AudioBusBuffers, silenceFlags, 8),
      AT(AudioBusBuffers, channelBuffers32, 16),
      AT(AudioBusBuffers, channelBuffers64, 16),
      SIZE(ProcessData, 80, 8),
      AT(ProcessData, processMode, 0),
      AT(ProcessData, symbolicSampleSize, 4),
      AT(ProcessData, numSamples, 8),
      AT(ProcessData, numInputs, 12),
      AT(ProcessData, numOutputs, 16),
      AT(ProcessData, inputs, 24),
      AT(ProcessData, outputs, 32),
      AT(ProcessData, inputParameterChanges, 40),
      AT(ProcessData, outputParameterChanges, 48),
      AT(ProcessData, inputEvents, 56),
      AT(ProcessData, outputEvents, 64),
      AT(ProcessData, processContext, 72),
      SIZE(ProcessContext, 112, 8),
      AT(ProcessContext, state, 0),
      AT(ProcessContext, sampleRate, 8),
      AT(ProcessContext, projectTimeSamples, 16),
      AT(ProcessContext, systemTime, 24),
      AT(ProcessContext, continousTimeSamples, 32),
      AT(ProcessContext, projectTimeMusic, 40),
      AT(ProcessContext, barPositionMusic, 48),
      AT(ProcessContext, cycleStartMusic, 56),
      AT(ProcessContext, cycleEndMusic, 64),
      AT(ProcessContext, tempo, 72),
      AT(ProcessContext, timeSigNumerator, 80),
      AT(ProcessContext, timeSigDenominator, 84),
      AT(ProcessContext, chord, 88),
      AT(ProcessContext, smpteOffsetSubframes, 92),
      AT(ProcessContext, frameRate, 96),
      AT(ProcessContext, samplesToNextClock, 104),
      SIZE(Chord, 4, 2),
      AT(Chord, keyNote, 0),
      AT(Chord, rootNote, 1),
      AT(Chord, chordMask, 2),
      SIZE(FrameRate, 8, 4),
      AT(FrameRate, framesPerSecond, 0),
      AT(FrameRate, flags, 4),
      SIZE(ParameterInfo, 792, 8),
      AT(ParameterInfo, id, 0),
      AT(ParameterInfo, title, 4),
      AT(ParameterInfo, shortTitle, 260),
      AT(ParameterInfo, units, 516),
      AT(ParameterInfo, stepCount, 772),
      AT(ParameterInfo, defaultNormalizedValue, 776),
      AT(ParameterInfo, unitId, 784),
      AT(ParameterInfo, flags, 788),
      SIZE(ViewRect, 16, 4),
      AT(ViewRect, left, 0),
      AT(ViewRect, top, 4),
      AT(ViewRect, right, 8),
      AT(ViewRect, bottom, 12),
      SIZE(Event, 48, 8),
      AT(Event, busIndex, 0),
      AT(Event, sampleOffset, 4),
      AT(Event, ppqPosition, 8),
      AT(Event, flags, 16),
      AT(Event, type, 18),
      AT(Event, noteOn, 24),
      AT(Event, noteOff, 24),
      AT(Event, data, 24),
      AT(Event, polyPressure, 24),
      SIZE(NoteOnEvent, 20, 4),
      AT(NoteOnEvent, channel, 0),
      AT(NoteOnEvent, pitch, 2),
      AT(NoteOnEvent, tuning, 4),
      AT(NoteOnEvent, velocity, 8),
      AT(NoteOnEvent, length, 12),
      AT(NoteOnEvent, noteId, 16),
      SIZE(NoteOffEvent, 16, 4),
      AT(NoteOffEvent, velocity, 4),
      AT(NoteOffEvent, noteId, 8),
      AT(NoteOffEvent, tuning, 12),
      SIZE(DataEvent, 16, 8),
      AT(DataEvent, size, 0),
      AT(DataEvent, type, 4),
      AT(DataEvent, bytes, 8),
      SIZE(PolyPressureEvent, 12, 4),
      AT(PolyPressureEvent, pressure, 4),
      AT(PolyPressureEvent, noteId, 8),
  };
  for (const auto& row : rows) EXPECT_EQ(row.actual, row.expected) << row.name;
}

#undef SIZE
#undef AT

// These types appear in structs and method signatures that cross the boundary, so another width
// would shift fields or arguments. Only the width is checked here, not whether ParamValue is a
// floating-point type.
TEST(Vst3Abi, ScalarTypesHaveTheirWidths) {
  EXPECT_EQ(sizeof(TBool), 1u);
  // wchar_t would not do for this type, since it has four bytes on Linux and the text fields are
  // counted in two-byte units.
  EXPECT_EQ(sizeof(char16), 2u);
  EXPECT_EQ(sizeof(ParamValue), 8u);
  EXPECT_EQ(sizeof(SpeakerArrangement), 8u);
  EXPECT_EQ(sizeof(Linux::TimerInterval), 8u);
  // The signedness of plain char depends on the platform, so int8 has to be declared as signed
  // explicitly.
  EXPECT_TRUE(std::is_signed_v<int8>);
}

// long long holds both -1 and 0xFFFFFFFF as different values, so signed and unsigned constants can
// share one table.
struct ConstantRow {
  const char* name;
  long long actual;
  long long expected;
};

// The casts bring enumerators and integers of different types to one type, and they also expose a
// wrong sign. If kNoParamId were declared as a signed -1, its row would compare -1 with 4294967295
// and fail.
#define K(expr, value)                                                     \
  ConstantRow {                                                            \
#expr, static_cast < long long>(expr), static_cast < long long>(value) \
  }

// The two sides exchange these as bare numbers. An enumerator without an explicit value changes as
// soon as another is inserted before it, and nothing but a check like this would show it.
TEST(Vst3Abi, ConstantsHaveTheHostsValues) {
  // Success is zero: kResultOk and kResultTrue are both 0 and kResultFalse is 1, so a result must
  // be compared with a constant and not used as a condition. Flags are single bits that can be
  // combined, as kStereo is 1 | 2 = 3. For the key codes, ends of runs are pinned: F1 to F12 are
  // 40 to 51, but F13 to F24 are 65 to 76, so code that computes a function key needs both ranges.
  const ConstantRow rows[] = {
      K(kNoInterface, -1),
      K(kResultOk, 0),
      K(kResultTrue, 0),
      K(kResultFalse, 1),
      K(kInvalidArgument, 2),
      K(kNotImplemented, 3),
      K(kInternalError, 4),
      K(kNotInitialized, 5),
      K(kOutOfMemory, 6),
      K(PFactoryInfo::kNoFlags, 0),
      K(PFactoryInfo::kClassesDiscardable, 1),
      K(PFactoryInfo::kLicenseCheck, 2),
      K(PFactoryInfo::kComponentNonDiscardable, 8),
      K(PFactoryInfo::kUnicode, 0x10),
      K(PClassInfo::kManyInstances, 0x7FFFFFFF),
      K(kAudio, 0),
      K(kEvent, 1),
      K(kInput, 0),
      K(kOutput, 1),
      K(kMain, 0),
      K(kAux, 1),
      K(BusInfo::kDefaultActive, 1),
      K(BusInfo::kIsControlVoltage, 2),
      K(kSimple, 0),
      K(kAdvanced, 1),
      K(kOfflineProcessing, 2),
      K(kRealtime, 0),
      K(kPrefetch, 1),
      K(kOffline, 2),
      K(kSample32, 0),
      K(kSample64, 1),
      K(kNoTail, 0),
      K(kInfiniteTail, 0xFFFFFFFFu),
      K(kNoParamId, 0xFFFFFFFFu),
      K(kRootUnitId, 0),
      K(kNoProgramListId, -1),
      K(kSpeakerL, 1),
      K(kSpeakerR, 2),
      K(kSpeakerM, 0x80000),
      K(SpeakerArr::kEmpty, 0),
      K(SpeakerArr::kMono, 0x80000),
      K(SpeakerArr::kStereo, 3),
      K(kDistributable, 1),
      K(kSimpleModeSupported, 2),
      K(ParameterInfo::kNoFlags, 0),
      K(ParameterInfo::kCanAutomate, 1),
      K(ParameterInfo::kIsReadOnly, 2),
      K(ParameterInfo::kIsWrapAround, 4),
      K(ParameterInfo::kIsList, 8),
      K(ParameterInfo::kIsHidden, 0x10),
      K(ParameterInfo::kIsProgramChange, 0x8000),
      K(ParameterInfo::kIsBypass, 0x10000),
      K(IBStream::kIBSeekSet, 0),
      K(IBStream::kIBSeekCur, 1),
      K(IBStream::kIBSeekEnd, 2),
      K(Event::kNoteOnEvent, 0),
      K(Event::kNoteOffEvent, 1),
      K(Event::kDataEvent, 2),
      K(Event::kPolyPressureEvent, 3),
      K(Event::kNoteExpressionValueEvent, 4),
      K(Event::kNoteExpressionTextEvent, 5),
      K(Event::kChordEvent, 6),
      K(Event::kScaleEvent, 7),
      K(Event::kLegacyMIDICCOutEvent, 65535),
      K(Event::kIsLive, 1),
      K(ProcessContext::kPlaying, 0x2),
      K(ProcessContext::kCycleActive, 0x4),
      K(ProcessContext::kRecording, 0x8),
      K(ProcessContext::kSystemTimeValid, 0x100),
      K(ProcessContext::kProjectTimeMusicValid, 0x200),
      K(ProcessContext::kTempoValid, 0x400),
      K(ProcessContext::kBarPositionValid, 0x800),
      K(ProcessContext::kCycleValid, 0x1000),
      K(ProcessContext::kTimeSigValid, 0x2000),
      K(ProcessContext::kSmpteValid, 0x4000),
      K(ProcessContext::kClockValid, 0x8000),
      K(ProcessContext::kContTimeValid, 0x20000),
      K(ProcessContext::kChordValid, 0x40000),
      K(FrameRate::kPullDownRate, 1),
      K(FrameRate::kDropRate, 2),
      K(Chord::kChordMask, 0x0FFF),
      K(IProcessContextRequirements::kNeedSystemTime, 0x001),
      K(IProcessContextRequirements::kNeedContinousTimeSamples, 0x002),
      K(IProcessContextRequirements::kNeedProjectTimeMusic, 0x004),
      K(IProcessContextRequirements::kNeedBarPositionMusic, 0x008),
      K(IProcessContextRequirements::kNeedCycleMusic, 0x010),
      K(IProcessContextRequirements::kNeedSamplesToNextClock, 0x020),
      K(IProcessContextRequirements::kNeedTempo, 0x040),
      K(IProcessContextRequirements::kNeedTimeSignature, 0x080),
      K(IProcessContextRequirements::kNeedChord, 0x100),
      K(IProcessContextRequirements::kNeedFrameRate, 0x200),
      K(IProcessContextRequirements::kNeedTransportState, 0x400),
      K(kReloadComponent, 0x1),
      K(kIoChanged, 0x2),
      K(kParamValuesChanged, 0x4),
      K(kLatencyChanged, 0x8),
      K(kParamTitlesChanged, 0x10),
      K(kMidiCCAssignmentChanged, 0x20),
      K(kNoteExpressionChanged, 0x40),
      K(kIoTitlesChanged, 0x80),
      K(kPrefetchableSupportChanged, 0x100),
      K(kRoutingInfoChanged, 0x200),
      K(kKeyswitchChanged, 0x400),
      K(kParamIDMappingChanged, 0x800),
      K(ChannelContext::kPreVolumeFader, 0),
      K(ChannelContext::kPostVolumeFader, 1),
      K(ChannelContext::kUsedAsPanner, 2),
      K(kShiftKey, 1),
      K(kAlternateKey, 2),
      K(kCommandKey, 4),
      K(kControlKey, 8),
      K(KEY_BACK, 1),
      K(KEY_RETURN, 4),
      K(KEY_ESCAPE, 6),
      K(KEY_SPACE, 7),
      K(KEY_LEFT, 11),
      K(KEY_DELETE, 22),
      K(KEY_NUMPAD0, 24),
      K(KEY_DIVIDE, 39),
      K(KEY_F1, 40),
      K(KEY_F12, 51),
      K(KEY_SHIFT, 54),
      K(KEY_EQUALS, 57),
      K(KEY_F13, 65),
      K(KEY_F24, 76),
      K(KEY_SUPER, 77),
      K(VKEY_FIRST_CODE, 1),
      K(VKEY_LAST_CODE, 77),
      K(VKEY_FIRST_ASCII, 128),
      K(PClassInfo::kCategorySize, 32),
      K(PClassInfo::kNameSize, 64),
      K(PFactoryInfo::kNameSize, 64),
      K(PFactoryInfo::kURLSize, 256),
      K(PFactoryInfo::kEmailSize, 128),
      K(PClassInfo2::kSubCategoriesSize, 128),
  };
  for (const auto& row : rows) EXPECT_EQ(row.actual, row.expected) << row.name;
}

#undef K

// The words are matched by content, so upper and lower case and the spaces count. EXPECT_STREQ
// compares the characters, where EXPECT_EQ on two char pointers would compare addresses.
TEST(Vst3Abi, TextConstantsAreTheHostsWords) {
  EXPECT_STREQ(kVstAudioEffectClass, "Audio Module Class");
  // A class category has to fit the 32 bytes of PClassInfo::category with its terminator. This one
  // needs 26 + 1.
  EXPECT_STREQ(kVstComponentControllerClass, "Component Controller Class");
  EXPECT_STREQ(kPluginCompatibilityClass, "Plugin Compatibility Class");
  EXPECT_STREQ(kVstVersionString, "VST 3.7.14");
  EXPECT_STREQ(kEditorViewType, "editor");
  EXPECT_STREQ(kPlatformTypeX11EmbedWindowID, "X11EmbedWindowID");
  // These are keys for looking up values in an attribute list, where a key that differs in one
  // character finds nothing.
  EXPECT_STREQ(ChannelContext::kChannelNameKey, "channel name");
  EXPECT_STREQ(ChannelContext::kChannelIndexKey, "channel index");
  // This key is also the beginning of the "channel index namespace order" key, so the two can be
  // told apart only by comparing the whole text.
  EXPECT_STREQ(ChannelContext::kChannelIndexNamespaceKey, "channel index namespace");
  EXPECT_STREQ(ChannelContext::kChannelPluginLocationKey, "channel plugin location");
  EXPECT_STREQ(ChannelContext::kChannelColorKey, "channel color");
  EXPECT_STREQ(ChannelContext::kChannelUIDKey, "channel uid");
  EXPECT_STREQ(ChannelContext::kChannelIndexNamespaceOrderKey, "channel index namespace order");
}

}  // namespace
}  // namespace quenlo::vst3
