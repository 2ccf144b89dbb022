/*
 * Lays out the calls that host and plug-in make into each other's objects. The interface classes
 * derive from FUnknown, so its three slots come first and an object can be asked for another
 * interface through any of them. Ids are built at compile time by make_uid and matched with
 * uid_equal. The order and signatures of the virtual functions are the contract: moving, adding or
 * removing one still compiles but makes callers jump to the wrong slot.
 */
#pragma once
// Our own declarations of the VST3 binary interface for Linux x86-64: scalar types, result codes,
// interface ids and the base interfaces. Interfaces are classes of pure virtual functions with no
// data and no virtual destructor, so their vtables match the hosts' slot for slot.
#include <cstdint>
#include <cstring>

namespace quenlo::vst3 {

using int8 = char;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using TBool = uint8_t;
using tresult = int32_t;
using char8 = char;
using char16 = char16_t;
using TChar = char16_t;
using FIDString = const char*;
using TUID = char[16];
using String128 = char16_t[128];

using ParamID = uint32_t;
using ParamValue = double;
using TQuarterNotes = double;
using TSamples = int64_t;
using SampleRate = double;
using Sample32 = float;
using Sample64 = double;
using SpeakerArrangement = uint64_t;
using MediaType = int32_t;
using BusDirection = int32_t;
using BusType = int32_t;
using IoMode = int32_t;
using UnitID = int32_t;
using CtrlNumber = int16_t;
using ColorSpec = uint32_t;
using KnobMode = int32_t;

// Result codes on Linux (not the COM-compatible table).
inline constexpr tresult kNoInterface = -1;
// Success is zero, so a plain truth test on a result reads the wrong way round; compare with the
// constant instead. A yes answer has the same value as a plain success.
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

// A 16-byte interface or class id. Each of the four words is stored big-endian, so the bytes
// read like the 32 hex digits of the words.
struct Uid {
  // Sixteen raw bytes without a terminator; ids may contain zero bytes, so string functions do not
  // work on them.
  char bytes[16];
  const char* data() const { return bytes; }
};

// Byte b of a word is taken by shifting right 24, 16, 8 or 0 bits, whatever the machine's byte
// order. The word 0x22888DDB becomes the bytes 22 88 8D DB.
constexpr Uid make_uid(uint32_t l1, uint32_t l2, uint32_t l3, uint32_t l4) {
  Uid uid{};
  const uint32_t words[4] = {l1, l2, l3, l4};
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b)
      uid.bytes[w * 4 + b] = static_cast<char>(static_cast<uint8_t>(words[w] >> (24 - 8 * b)));
  return uid;
}

// A null id matches nothing. Otherwise a must point to 16 readable bytes, since the parameter
// carries no length.
inline bool uid_equal(const char* a, const Uid& b) {
  return a != nullptr && std::memcmp(a, b.bytes, 16) == 0;
}

class FUnknown {
 public:
  // Each derived interface declares its own kIid, which hides this one. An interface that left it
  // out would silently pass for its base when asked by id.
  static constexpr Uid kIid = make_uid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
  // On success the caller receives a reference of its own and has to release it.
  virtual tresult queryInterface(const TUID iid, void** obj) = 0;
  virtual uint32 addRef() = 0;
  // Dropping the last reference is how an object's life ends. Callers never delete through an
  // interface pointer, as there is no virtual destructor to call.
  virtual uint32 release() = 0;
};

class IPluginBase : public FUnknown {
 public:
  static constexpr Uid kIid = make_uid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
  // The context is the host's object, seen only as FUnknown; further host interfaces are asked for
  // through queryInterface.
  virtual tresult initialize(FUnknown* context) = 0;
  virtual tresult terminate() = 0;
};

class IBStream : public FUnknown {
 public:
  static constexpr Uid kIid = make_uid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
  // These values cross the binary boundary, so they are fixed numbers and must not be renumbered.
  enum : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
  // Counts are 32-bit and signed while positions are 64-bit, so data beyond 2,147,483,647 bytes
  // needs more than one call.
  virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
  virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
  virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
  virtual tresult tell(int64* pos) = 0;
};

class ISizeableStream : public FUnknown {
 public:
  // A separate interface with its own id, so a stream has to be asked for it and may not offer it.
  static constexpr Uid kIid = make_uid(0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F);
  virtual tresult getStreamSize(int64& size) = 0;
  virtual tresult setStreamSize(int64 size) = 0;
};

class IAttributeList : public FUnknown {
 public:
  static constexpr Uid kIid = make_uid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
  using AttrID = const char*;
  virtual tresult setInt(AttrID id, int64 value) = 0;
  virtual tresult getInt(AttrID id, int64& value) = 0;
  virtual tresult setFloat(AttrID id, double value) = 0;
  virtual tresult getFloat(AttrID id, double& value) = 0;
  // No length is passed, so the text must end with a zero unit.
  virtual tresult setString(AttrID id, const TChar* string) = 0;
  // sizeInBytes is in bytes: units times two.
  virtual tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
  virtual tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
  // Hands back a pointer and a size instead of filling a buffer, so the bytes belong to the list;
  // copy them to keep them longer than the attribute.
  virtual tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;
};

class IMessage : public FUnknown {
 public:
  static constexpr Uid kIid = make_uid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
  virtual FIDString getMessageID() = 0;
  virtual void setMessageID(FIDString id) = 0;
  virtual IAttributeList* getAttributes() = 0;
};

class IConnectionPoint : public FUnknown {
 public:
  static constexpr Uid kIid = make_uid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
  // The other side is known only by this interface. A host may put a proxy of its own between the
  // two, so casting the pointer to a concrete class is not valid.
  virtual tresult connect(IConnectionPoint* other) = 0;
  virtual tresult disconnect(IConnectionPoint* other) = 0;
  virtual tresult notify(IMessage* message) = 0;
};

class IHostApplication : public FUnknown {
 public:
  static constexpr Uid kIid = make_uid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
  // The array parameter is really a pointer, so the compiler does not check its size; the caller
  // must provide all 128 units, 256 bytes.
  virtual tresult getName(String128 name) = 0;
  // Both ids are taken as non-const arrays, so a constexpr Uid has to be copied into a writable
  // TUID first.
  virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
};

class IPlugInterfaceSupport : public FUnknown {
 public:
  static constexpr Uid kIid = make_uid(0x4FB58B9E, 0x9EAA4E0F, 0xAB361C1C, 0xCCB56FEA);
  // The answer is a result code, not a boolean: kResultTrue, which is 0, means yes.
  virtual tresult isPlugInterfaceSupported(const TUID iid) = 0;
};

// Interfaces we answer or meet only by id.
inline constexpr Uid kIUnitInfoIid = make_uid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
inline constexpr Uid kINoteExpressionControllerIid =
    make_uid(0xB7F8F859, 0x41234872, 0x91169581, 0x4F3721A3);
inline constexpr Uid kIKeyswitchControllerIid =
    make_uid(0x1F2F76D3, 0xBFFB4B96, 0xB99527A5, 0x5EBCCEF4);
inline constexpr Uid kIComponentHandler2Iid =
    make_uid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
inline constexpr Uid kIComponentHandlerBusActivationIid =
    make_uid(0x067D02C1, 0x5B4E274D, 0xA92D90FD, 0x6EAF7240);
inline constexpr Uid kIEditControllerHostEditingIid =
    make_uid(0xC1271208, 0x70594098, 0xB9DD34B3, 0x6BB0195E);
inline constexpr Uid kIAudioPresentationLatencyIid =
    make_uid(0x309ECE78, 0xEB7D4FAE, 0x8B2225D9, 0x09FD08B6);
inline constexpr Uid kIStreamAttributesIid =
    make_uid(0xD6CE2FFC, 0xEFAF4B8C, 0x9E74F1BB, 0x12DA44B4);
inline constexpr Uid kIPluginCompatibilityIid =
    make_uid(0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6);

}  // namespace quenlo::vst3
