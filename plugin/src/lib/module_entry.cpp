// The bundle's only exported symbols. Compiled into the module itself (not the static library,
// whose symbols the link hides).
#include <atomic>

#include "lib/factory_info.h"

#define QUENLO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> g_module_entries{0};

}  // namespace

QUENLO_EXPORT quenlo::vst3::IPluginFactory* GetPluginFactory() {
  try {
    return quenlo::make_plugin_factory();
  } catch (...) {
    return nullptr;
  }
}

// Hosts may load the module several times; the calls nest and must balance.
QUENLO_EXPORT bool ModuleEntry(void*) {
  g_module_entries.fetch_add(1);
  return true;
}

QUENLO_EXPORT bool ModuleExit() {
  int entries = g_module_entries.load();
  while (entries > 0 && !g_module_entries.compare_exchange_weak(entries, entries - 1)) {
  }
  return entries > 0;
}

// The macOS names of the same entry points; nothing to set up or tear down here.
QUENLO_EXPORT bool bundleEntry(void*) {
  return true;
}

QUENLO_EXPORT bool bundleExit() {
  return true;
}
