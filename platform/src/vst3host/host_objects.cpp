/*
 * Stores what a host passes to a plug-in: parameter changes as one queue of points per parameter,
 * and attributes as four maps, one per value type. ParameterChanges owns its queues and lends out
 * raw pointers to them without adding a reference. Lookups that miss return null or an error code
 * and leave the output arguments as they were.
 */
#include "vst3host/host_objects.h"

#include <algorithm>
#include <cstring>

#include "framework/text16.h"

namespace quenlo::vst3host {

using namespace vst3;

tresult ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
  if (index < 0 || static_cast<size_t>(index) >= points_.size()) return kInvalidArgument;
  sampleOffset = points_[static_cast<size_t>(index)].first;
  value = points_[static_cast<size_t>(index)].second;
  return kResultOk;
}

tresult ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
  // Points stay in call order, neither sorted nor merged, so a caller that wants rising offsets
  // must add them that way.
  points_.emplace_back(sampleOffset, value);
  index = static_cast<int32>(points_.size() - 1);
  return kResultOk;
}

IParamValueQueue* ParameterChanges::getParameterData(int32 index) {
  if (index < 0 || static_cast<size_t>(index) >= queues_.size()) return nullptr;
  return queues_[static_cast<size_t>(index)].get();
}

IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32& index) {
  // One queue per id: adding ids 7, 9 and 7 yields indices 0, 1 and 0.
  for (size_t i = 0; i < queues_.size(); ++i) {
    if (queues_[i]->getParameterId() == id) {
      index = static_cast<int32>(i);
      return queues_[i].get();
    }
  }
  queues_.push_back(make<ParamValueQueue>(id));
  index = static_cast<int32>(queues_.size() - 1);
  // The pointer is borrowed and stays good when the vector grows, since only the handles move;
  // clear() drops the list's reference.
  return queues_.back().get();
}

void ParameterChanges::add(ParamID id, int32 offset, ParamValue value) {
  int32 index = 0;
  int32 point = 0;
  // Both paths of addParameterData return a queue, so no null check is needed; the two indices are
  // discarded.
  addParameterData(id, index)->addPoint(offset, value, point);
}

tresult AttributeList::setInt(AttrID id, int64 value) {
  // A null id must stop here, because building the std::string key from it would be undefined.
  if (id == nullptr) return kInvalidArgument;
  // Replaces an earlier integer under this id. The same id may also hold a float, string or
  // binary, as each type has its own map.
  ints_[id] = value;
  return kResultOk;
}

tresult AttributeList::getInt(AttrID id, int64& value) {
  auto it = id != nullptr ? ints_.find(id) : ints_.end();
  if (it == ints_.end()) return kResultFalse;
  value = it->second;
  return kResultOk;
}

tresult AttributeList::setFloat(AttrID id, double value) {
  if (id == nullptr) return kInvalidArgument;
  floats_[id] = value;
  return kResultOk;
}

tresult AttributeList::getFloat(AttrID id, double& value) {
  auto it = id != nullptr ? floats_.find(id) : floats_.end();
  if (it == floats_.end()) return kResultFalse;
  value = it->second;
  return kResultOk;
}

tresult AttributeList::setString(AttrID id, const TChar* string) {
  if (id == nullptr || string == nullptr) return kInvalidArgument;
  strings_[id] = std::u16string(fw::utf16_until_nul(string, 1u << 20));
  return kResultOk;
}

tresult AttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes) {
  auto it = id != nullptr ? strings_.find(id) : strings_.end();
  if (it == strings_.end() || string == nullptr) return kResultFalse;
  // Bytes become whole UTF-16 units, so 7 bytes hold 3. A string of 5 units read into 8 bytes
  // gives 4 units, no NUL and still kResultOk.
  size_t units = sizeInBytes / sizeof(TChar);
  if (units == 0) return kResultFalse;
  // Like hosts do: as many units as fit, NUL-terminated when there is room.
  size_t n = std::min(it->second.size(), units);
  std::copy_n(it->second.data(), n, string);
  if (n < units) string[n] = u'\0';
  return kResultOk;
}

tresult AttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes) {
  if (id == nullptr || (data == nullptr && sizeInBytes > 0)) return kInvalidArgument;
  binaries_[id] = std::string(static_cast<const char*>(data), sizeInBytes);
  return kResultOk;
}

tresult AttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes) {
  auto it = id != nullptr ? binaries_.find(id) : binaries_.end();
  if (it == binaries_.end()) return kResultFalse;
  // Points into the map's own storage, so it holds until this id is set again or the list is
  // destroyed.
  data = it->second.data();
  sizeInBytes = static_cast<uint32>(it->second.size());
  return kResultOk;
}

}  // namespace quenlo::vst3host
