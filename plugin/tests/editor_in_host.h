#pragma once
// The plug-in as a host loads it for its editor: the bundle through its factory, one instance,
// warmed up, on an empty desktop of the stand-in's AppKit.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "appkit/application.h"
#include "editor_host.h"
#include "host.h"
#include "platform/clock.h"
#include "test_support.h"

namespace quenlo::test {

inline const vst3::Uid kPluginClassId = {
    {'L', 'y', 'v', 'o', 'Q', 'u', 'e', 'n', 'l', 'o', 'C', 'u', 'b', 'a', 's', '1'}};

struct EditorInHost : ::testing::Test {
  DataFolder data;  // first: set before the module starts any thread
  std::shared_ptr<host::Module> module;
  std::optional<host::Instance> instance;

  void SetUp() override {
    appkit::app().reset();
    auto loaded = host::Module::load(QUENLO_BUNDLE);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    module = *loaded;
    auto made = host::Instance::create(*module->factory(), kPluginClassId);
    ASSERT_TRUE(made.has_value()) << made.error();
    instance.emplace(std::move(*made));
    // As a person opens the window after the plug-in warmed up. The module stays loaded, so
    // its warm-up runs once in a test program that runs several tests.
    static bool warmed = false;
    for (int i = 0; i < 3000 && !warmed; ++i) {
      warmed = data.count_containing("plugin: warm-up done") > 0;
      if (!warmed) system_sleeper().sleep_for(std::chrono::milliseconds(10));
    }
  }
  void TearDown() override {
    instance.reset();
    appkit::app().reset();
  }
  std::unique_ptr<host::EditorHost> open(std::optional<float> scale = std::nullopt) {
    auto host = host::EditorHost::open(*instance, scale);
    EXPECT_TRUE(host.has_value()) << host.error();
    return host ? std::move(*host) : nullptr;
  }
};

}  // namespace quenlo::test
