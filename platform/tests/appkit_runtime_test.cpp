/*
 * Loads a module that carries its own hidden AppKit copy and checks that it works on the host's
 * windows and classes. The host changes its state, then asks the module through two exported
 * functions what it sees.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "appkit/application.h"

namespace quenlo::appkit {
namespace {

// The probe module links its own copy of the stand-in and hides it, as the plug-in bundle does.
TEST(AppKitRuntime, AModuleWithItsOwnHiddenCopyUsesTheHostsAppKit) {
  app().reset();
  auto window = app().make_window(make_rect(0, 0, 100, 100), "Host window");
  auto cls = objc_allocate_class_pair(objc_get_class("NSView"), "HostOnlyView_Probe");
  objc_register_class_pair(cls);

  // RTLD_LOCAL keeps the module's symbols out of the global scope, so its functions have to be
  // fetched with dlsym.
  void* module = ::dlopen(QUENLO_APPKIT_PROBE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << ::dlerror();
  auto count = reinterpret_cast<size_t (*)()>(::dlsym(module, "probe_window_count"));
  auto registered =
      reinterpret_cast<bool (*)(const char*)>(::dlsym(module, "probe_class_registered"));
  ASSERT_NE(count, nullptr);
  ASSERT_NE(registered, nullptr);
  EXPECT_EQ(count(), 1u);
  EXPECT_TRUE(registered("HostOnlyView_Probe"));
  auto second = app().make_window(make_rect(0, 0, 10, 10), "Another");
  // Asking again after a change shows that the module reads live state and not a snapshot taken at
  // load.
  EXPECT_EQ(count(), 2u);
  objc_dispose_class_pair(cls);
  EXPECT_FALSE(registered("HostOnlyView_Probe"));
  app().reset();
  ::dlclose(module);
}

}  // namespace
}  // namespace quenlo::appkit
