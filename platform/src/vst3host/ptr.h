#pragma once
// Owning handles and a reference-counting base for VST3 objects on the host's side.
#include <atomic>
#include <utility>

#include "vst3/base.h"

namespace quenlo::vst3host {

// Holds one reference to a VST3 object and releases it when it goes.
template <typename T>
class Ptr {
 public:
  Ptr() = default;
  // Takes over a reference the caller already owns.
  explicit Ptr(T* owned) : p_(owned) {}
  Ptr(const Ptr& other) : p_(other.p_) {
    if (p_ != nullptr) p_->addRef();
  }
  Ptr(Ptr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ptr& operator=(Ptr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ptr() {
    if (p_ != nullptr) p_->release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    Ptr empty;
    std::swap(p_, empty.p_);
  }

 private:
  T* p_ = nullptr;
};

// Asks obj for interface I; an empty handle when it has none.
template <typename I, typename T>
Ptr<I> query(T* obj) {
  void* out = nullptr;
  if (obj == nullptr || obj->queryInterface(I::kIid.bytes, &out) != vst3::kResultOk ||
      out == nullptr)
    return Ptr<I>();
  return Ptr<I>(static_cast<I*>(out));
}

// Reference counting and interface lookup for an object that implements one interface.
template <typename Interface>
class RefCounted : public Interface {
 public:
  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override {
    if (obj == nullptr) return vst3::kInvalidArgument;
    if (vst3::uid_equal(iid, vst3::FUnknown::kIid) || vst3::uid_equal(iid, Interface::kIid)) {
      *obj = static_cast<Interface*>(this);
      this->addRef();
      return vst3::kResultOk;
    }
    *obj = nullptr;
    return vst3::kNoInterface;
  }
  vst3::uint32 addRef() override { return refs_.fetch_add(1) + 1; }
  vst3::uint32 release() override {
    vst3::uint32 left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~RefCounted() = default;

 private:
  std::atomic<vst3::uint32> refs_{1};
};

// A new object with one reference, held by the returned handle.
template <typename T, typename... Args>
Ptr<T> make(Args&&... args) {
  return Ptr<T>(new T(std::forward<Args>(args)...));
}

}  // namespace quenlo::vst3host
