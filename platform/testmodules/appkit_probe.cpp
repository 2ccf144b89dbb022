// A module with its own hidden copy of the AppKit stand-in, as a plug-in bundle has: it must find
// and use the host's AppKit.
#include "appkit/application.h"

extern "C" __attribute__((visibility("default"))) size_t probe_window_count() {
  return quenlo::appkit::app().windows().size();
}

extern "C" __attribute__((visibility("default"))) bool probe_class_registered(const char* name) {
  return quenlo::appkit::objc_get_class(name) != nullptr;
}
