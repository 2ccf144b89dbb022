#pragma once
// One AppKit per process, as on the real system: the class registry, the application and the
// main thread live in one record. A host executable that links the stand-in publishes its record
// under an exported symbol; a plug-in bundle, whose own copy of the stand-in is hidden inside it,
// finds that record and uses it, so the host's windows, run loop and classes are the plug-in's
// too. A process without a published record (a host that is not ours) makes its own.
// Private to the stand-in.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "appkit/application.h"
#include "appkit/objc.h"

namespace quenlo::appkit {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Class>, std::less<>> classes;  // registered
  std::map<std::string, std::shared_ptr<Class>, std::less<>> declaring;
  std::map<std::string, Protocol, std::less<>> protocols;
};

struct Runtime {
  uint32_t abi = 0;  // kRuntimeAbi, so a record of another layout is never used
  uint32_t size = 0;
  Registry registry;
  std::atomic<std::thread::id> main_thread{};
  std::atomic<size_t> unanswered{0};
  Application application;
};

// Changes whenever Runtime or anything inside it changes layout.
inline constexpr uint32_t kRuntimeAbi = 2;

Runtime& runtime();

}  // namespace quenlo::appkit

// The exported name under which a host publishes its record.
extern "C" void* quenlo_appkit_runtime_v1();
