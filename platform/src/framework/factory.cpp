/*
 * Implements a reference-counted plug-in factory that describes and creates a single class from
 * one stored description. The information queries share a helper that checks the index and the
 * pointer, then hands over to a fill function for the struct asked for. Creation builds an object
 * through the description's callback, queries it for the requested interface and passes that
 * reference to the host. The fill functions are also usable without a factory, since they need
 * nothing but a description.
 */
#include "framework/factory.h"

#include <atomic>
#include <cstring>

#include "framework/text16.h"

namespace quenlo::fw {

using namespace vst3;

namespace {

class Factory final : public IPluginFactory3 {
 public:
  explicit Factory(ClassDescription description) : d_(std::move(description)) {}
  virtual ~Factory() = default;

  tresult queryInterface(const TUID iid, void** obj) override {
    if (obj == nullptr) return kInvalidArgument;
    // One pointer serves all four interface ids, and the caller receives a reference of its own
    // that it must release.
    if (uid_equal(iid, FUnknown::kIid) || uid_equal(iid, IPluginFactory::kIid) ||
        uid_equal(iid, IPluginFactory2::kIid) || uid_equal(iid, IPluginFactory3::kIid)) {
      *obj = static_cast<IPluginFactory3*>(this);
      addRef();
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 addRef() override { return refs_.fetch_add(1) + 1; }
  uint32 release() override {
    // fetch_sub returns the count before the subtraction, so the last holder sees 1 and gets 0.
    // The result stays in a local because the members are gone after the delete.
    uint32 left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

  tresult getFactoryInfo(PFactoryInfo* info) override {
    if (info == nullptr) return kInvalidArgument;
    fill_factory_info(d_, *info);
    return kResultOk;
  }
  int32 countClasses() override { return 1; }
  tresult getClassInfo(int32 index, PClassInfo* info) override {
    return answer(index, info, fill_class_info);
  }
  tresult getClassInfo2(int32 index, PClassInfo2* info) override {
    return answer(index, info, fill_class_info2);
  }
  tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override {
    return answer(index, info, fill_class_info_w);
  }
  tresult setHostContext(FUnknown*) override { return kResultOk; }

  tresult createInstance(FIDString cid, FIDString iid, void** obj) override {
    // Cleared before the other checks, so the host finds a null pointer after any refusal below.
    if (obj != nullptr) *obj = nullptr;
    if (cid == nullptr || iid == nullptr || obj == nullptr || !uid_equal(cid, d_.cid))
      return kInvalidArgument;
    FUnknown* object = nullptr;
    // An exception from the callback must not cross the interface into the host, so it is treated
    // like a null result.
    try {
      object = d_.create ? d_.create() : nullptr;
    } catch (...) {
      object = nullptr;
    }
    if (object == nullptr) return kInternalError;
    // The object arrives with one reference. A successful query makes it two and the release below
    // leaves the host's one; after a failed query the same release drops the last reference, which
    // is why the pointer is then reset.
    tresult result = object->queryInterface(iid, obj);
    // The creation reference goes; on success the host's reference from the query remains.
    object->release();
    if (result != kResultOk) {
      *obj = nullptr;
      return kNoInterface;
    }
    return kResultOk;
  }

 private:
  // The one class sits at index 0; any other index, or no struct, is refused.
  template <typename Info>
  tresult answer(int32 index, Info* info, void (*fill)(const ClassDescription&, Info&)) {
    if (index != 0 || info == nullptr) return kInvalidArgument;
    fill(d_, *info);
    return kResultOk;
  }

  // Starts at 1 for the caller of make_factory, who gives it up with release() rather than delete.
  std::atomic<uint32> refs_{1};
  // Not changed after construction, so the queries read it without a lock.
  ClassDescription d_;
};

void fill_common(const ClassDescription& d, char* cid, int32& cardinality, char* category) {
  // The id is 16 raw bytes that may include zeros, so it is copied by length and gets no
  // terminator. The category buffer passed in must hold PClassInfo::kCategorySize characters.
  std::memcpy(cid, d.cid.bytes, 16);
  cardinality = d.cardinality;
  copy_cut(d.category, category, PClassInfo::kCategorySize);
}

}  // namespace

void fill_factory_info(const ClassDescription& d, PFactoryInfo& info) {
  // Zeroing first means the host sees no leftover bytes in fields or text tails that are not
  // written below.
  std::memset(&info, 0, sizeof info);
  copy_cut(d.vendor, info.vendor, PFactoryInfo::kNameSize);
  copy_cut(d.url, info.url, PFactoryInfo::kURLSize);
  copy_cut(d.email, info.email, PFactoryInfo::kEmailSize);
  info.flags = d.factory_flags;
}

void fill_class_info(const ClassDescription& d, PClassInfo& info) {
  std::memset(&info, 0, sizeof info);
  fill_common(d, info.cid, info.cardinality, info.category);
  copy_cut(d.name, info.name, PClassInfo::kNameSize);
}

void fill_class_info2(const ClassDescription& d, PClassInfo2& info) {
  std::memset(&info, 0, sizeof info);
  fill_common(d, info.cid, info.cardinality, info.category);
  copy_cut(d.name, info.name, PClassInfo::kNameSize);
  info.classFlags = d.class_flags;
  copy_cut(d.subcategories, info.subCategories, PClassInfo2::kSubCategoriesSize);
  // The class has its own vendor text; the factory's vendor is not used as a fallback.
  copy_cut(d.class_vendor, info.vendor, PClassInfo2::kVendorSize);
  copy_cut(d.version, info.version, PClassInfo2::kVersionSize);
  copy_cut(d.sdk_version, info.sdkVersion, PClassInfo2::kVersionSize);
}

void fill_class_info_w(const ClassDescription& d, PClassInfoW& info) {
  std::memset(&info, 0, sizeof info);
  fill_common(d, info.cid, info.cardinality, info.category);
  // Name, vendor and the two versions are converted to UTF-16 here, while category and
  // subcategories stay 8-bit text.
  copy_utf8_as_utf16(d.name, info.name, PClassInfo::kNameSize);
  info.classFlags = d.class_flags;
  copy_cut(d.subcategories, info.subCategories, PClassInfoW::kSubCategoriesSize);
  copy_utf8_as_utf16(d.class_vendor, info.vendor, PClassInfoW::kVendorSize);
  copy_utf8_as_utf16(d.version, info.version, PClassInfoW::kVersionSize);
  copy_utf8_as_utf16(d.sdk_version, info.sdkVersion, PClassInfoW::kVersionSize);
}

IPluginFactory3* make_factory(ClassDescription description) {
  return new Factory(std::move(description));
}

}  // namespace quenlo::fw
