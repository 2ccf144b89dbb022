#include "appkit/runtime.h"

#include <dlfcn.h>

#include "appkit/builtin_classes.h"

namespace quenlo::appkit {
namespace {

Runtime* make_runtime() {
  auto* r = new Runtime();  // never destroyed: views and timers may outlive static destruction
  r->abi = kRuntimeAbi;
  r->size = sizeof(Runtime);
  for (auto& cls : make_builtin_classes()) {
    cls->registered = true;
    r->registry.classes.emplace(cls->name, cls);
  }
  for (const char* name : builtin_protocol_names())
    r->registry.protocols.emplace(name, Protocol{name});
  r->main_thread.store(std::this_thread::get_id());
  return r;
}

Runtime* own_runtime() {
  static Runtime* r = make_runtime();
  return r;
}

Runtime* published_runtime() {
  using Getter = void* (*)();
  // The host's exported symbol; our own copy is hidden when we are inside a bundle.
  auto getter = reinterpret_cast<Getter>(::dlsym(RTLD_DEFAULT, "quenlo_appkit_runtime_v1"));
  if (getter == nullptr || getter == &quenlo_appkit_runtime_v1) return nullptr;
  auto* r = static_cast<Runtime*>(getter());
  if (r == nullptr || r->abi != kRuntimeAbi || r->size != sizeof(Runtime)) return nullptr;
  return r;
}

}  // namespace

Runtime& runtime() {
  static Runtime* r = [] {
    Runtime* found = published_runtime();
    return found != nullptr ? found : own_runtime();
  }();
  return *r;
}

}  // namespace quenlo::appkit

extern "C" __attribute__((visibility("default"))) void* quenlo_appkit_runtime_v1() {
  return &quenlo::appkit::runtime();
}
