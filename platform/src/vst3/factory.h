/*
 * Defines how a host finds out what a module contains and creates objects from it. Starting from
 * the exported GetPluginFactoryProc, the host counts the classes, reads a description of each by
 * index and passes the chosen cid to createInstance. The info structs are fixed-size blocks that
 * the caller provides and the factory fills, so array sizes and field order are part of the binary
 * contract.
 */
#pragma once
// The plug-in factory: the fixed information structs and the three factory interfaces.
#include "vst3/base.h"

namespace quenlo::vst3 {

struct PFactoryInfo {
  enum : int32 {
    kNoFlags = 0,
    kClassesDiscardable = 0x01,
    kLicenseCheck = 0x02,
    kComponentNonDiscardable = 0x08,
    kUnicode = 0x10
  };
  static constexpr int kNameSize = 64;
  static constexpr int kURLSize = 256;
  static constexpr int kEmailSize = 128;
  char8 vendor[kNameSize];
  char8 url[kURLSize];
  char8 email[kEmailSize];
  int32 flags;
};

struct PClassInfo {
  // The largest int32, 2147483647, standing for no limit on instances.
  static constexpr int32 kManyInstances = 0x7FFFFFFF;
  static constexpr int kCategorySize = 32;
  static constexpr int kNameSize = 64;
  TUID cid;
  int32 cardinality;
  char8 category[kCategorySize];
  char8 name[kNameSize];
};

struct PClassInfo2 {
  static constexpr int kVendorSize = 64;
  static constexpr int kVersionSize = 64;
  static constexpr int kSubCategoriesSize = 128;
  TUID cid;
  int32 cardinality;
  char8 category[PClassInfo::kCategorySize];
  char8 name[PClassInfo::kNameSize];
  uint32 classFlags;
  char8 subCategories[kSubCategoriesSize];
  char8 vendor[kVendorSize];
  char8 version[kVersionSize];
  char8 sdkVersion[kVersionSize];
};

// Only name, vendor, version and sdkVersion are wide here; category and subCategories stay char8.
// The name array therefore takes 128 bytes instead of 64, and this struct can't be cast to or from
// PClassInfo2.
struct PClassInfoW {
  static constexpr int kVendorSize = 64;
  static constexpr int kVersionSize = 64;
  static constexpr int kSubCategoriesSize = 128;
  TUID cid;
  int32 cardinality;
  char8 category[PClassInfo::kCategorySize];
  char16 name[PClassInfo::kNameSize];
  uint32 classFlags;
  char8 subCategories[kSubCategoriesSize];
  char16 vendor[kVendorSize];
  char16 version[kVersionSize];
  char16 sdkVersion[kVersionSize];
};

class IPluginFactory : public FUnknown {
 public:
  static constexpr Uid kIid = make_uid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
  virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
  virtual int32 countClasses() = 0;
  // Valid indices run from 0 to countClasses() minus one.
  virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
  // cid and iid point to 16 raw bytes; the new object starts with one reference.
  virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};

// Each newer factory derives from the one before, so the older methods keep their vtable slots.
// Its own kIid lets a host ask for the newest interface first and fall back to an older one.
class IPluginFactory2 : public IPluginFactory {
 public:
  static constexpr Uid kIid = make_uid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
  virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
};

class IPluginFactory3 : public IPluginFactory2 {
 public:
  static constexpr Uid kIid = make_uid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
  virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
  // Lets the factory reach host services before any instance exists.
  virtual tresult setHostContext(FUnknown* context) = 0;
};

// Category and version texts.
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
inline constexpr const char* kVstComponentControllerClass = "Component Controller Class";
inline constexpr const char* kPluginCompatibilityClass = "Plugin Compatibility Class";
inline constexpr const char* kVstVersionString = "VST 3.7.14";

// ComponentFlags, for PClassInfo2::classFlags.
inline constexpr uint32 kDistributable = 0x1;
inline constexpr uint32 kSimpleModeSupported = 0x2;

}  // namespace quenlo::vst3

// Entry points of a Linux module, exported by name.
extern "C" {
using GetPluginFactoryProc = quenlo::vst3::IPluginFactory* (*)();
using ModuleEntryProc = bool (*)(void*);
using ModuleExitProc = bool (*)();
}
