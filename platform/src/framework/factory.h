#pragma once
// A plug-in factory offering one class. Every call of make_factory gives a new object holding
// one reference; it keeps no reference to the host context it is handed.
#include <functional>
#include <string>

#include "vst3/factory.h"

namespace quenlo::fw {

struct ClassDescription {
  // Factory information.
  std::string vendor;
  std::string url;
  std::string email;
  vst3::int32 factory_flags = vst3::PFactoryInfo::kUnicode;
  // The one class.
  vst3::Uid cid{};
  vst3::int32 cardinality = vst3::PClassInfo::kManyInstances;
  std::string category;
  std::string name;
  vst3::uint32 class_flags = 0;
  std::string subcategories;
  std::string class_vendor;
  std::string version;
  std::string sdk_version;
  // Builds a new object of the class holding one reference; nullptr when it cannot.
  std::function<vst3::FUnknown*()> create;
};

vst3::IPluginFactory3* make_factory(ClassDescription description);

// The information structs, filled from a description (texts cut to fit, NUL-terminated).
void fill_factory_info(const ClassDescription& d, vst3::PFactoryInfo& info);
void fill_class_info(const ClassDescription& d, vst3::PClassInfo& info);
void fill_class_info2(const ClassDescription& d, vst3::PClassInfo2& info);
void fill_class_info_w(const ClassDescription& d, vst3::PClassInfoW& info);

}  // namespace quenlo::fw
