#pragma once
// Host-side objects a plug-in meets during process and on channel changes: parameter change
// queues and an attribute list.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vst3/vst3.h"
#include "vst3host/ptr.h"

namespace quenlo::vst3host {

class ParamValueQueue final : public RefCounted<vst3::IParamValueQueue> {
 public:
  explicit ParamValueQueue(vst3::ParamID id) : id_(id) {}
  vst3::ParamID getParameterId() override { return id_; }
  vst3::int32 getPointCount() override { return static_cast<vst3::int32>(points_.size()); }
  vst3::tresult getPoint(vst3::int32 index, vst3::int32& sampleOffset,
                         vst3::ParamValue& value) override;
  vst3::tresult addPoint(vst3::int32 sampleOffset, vst3::ParamValue value,
                         vst3::int32& index) override;

 private:
  vst3::ParamID id_;
  std::vector<std::pair<vst3::int32, vst3::ParamValue>> points_;
};

class ParameterChanges final : public RefCounted<vst3::IParameterChanges> {
 public:
  vst3::int32 getParameterCount() override { return static_cast<vst3::int32>(queues_.size()); }
  vst3::IParamValueQueue* getParameterData(vst3::int32 index) override;
  vst3::IParamValueQueue* addParameterData(const vst3::ParamID& id, vst3::int32& index) override;
  // Adds one point for id at the given offset.
  void add(vst3::ParamID id, vst3::int32 offset, vst3::ParamValue value);
  void clear() { queues_.clear(); }

 private:
  std::vector<Ptr<ParamValueQueue>> queues_;
};

// Keys to typed values, as hosts hand over channel information.
class AttributeList final : public RefCounted<vst3::IAttributeList> {
 public:
  vst3::tresult setInt(AttrID id, vst3::int64 value) override;
  vst3::tresult getInt(AttrID id, vst3::int64& value) override;
  vst3::tresult setFloat(AttrID id, double value) override;
  vst3::tresult getFloat(AttrID id, double& value) override;
  vst3::tresult setString(AttrID id, const vst3::TChar* string) override;
  vst3::tresult getString(AttrID id, vst3::TChar* string, vst3::uint32 sizeInBytes) override;
  vst3::tresult setBinary(AttrID id, const void* data, vst3::uint32 sizeInBytes) override;
  vst3::tresult getBinary(AttrID id, const void*& data, vst3::uint32& sizeInBytes) override;
  // Stores units as they stand (no terminating NUL needed; may hold unpaired surrogates).
  void set_units(const std::string& id, std::u16string units) { strings_[id] = std::move(units); }

 private:
  std::map<std::string, vst3::int64> ints_;
  std::map<std::string, double> floats_;
  std::map<std::string, std::u16string> strings_;
  std::map<std::string, std::string> binaries_;
};

}  // namespace quenlo::vst3host
