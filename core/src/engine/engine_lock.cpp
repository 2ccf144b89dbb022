/*
 * Backs the debug check that an operation runs under the engine lock.
 */
#include "engine/engine_lock.h"

#include <cstdio>
#include <cstdlib>

#include "engine/engine.h"

namespace quenlo {

bool EngineMutex::held_by_this_thread() const {
#ifndef NDEBUG
  // Relaxed order is enough: a thread sees its own last store, and no other running thread stores
  // this thread's id.
  return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
#else
  return true;
#endif
}

void assert_engine_locked(const Engine& engine, std::string_view operation) {
#ifndef NDEBUG
  if (engine.lock == nullptr || engine.lock->held_by_this_thread()) return;
  std::fprintf(stderr, "%.*s was called without the engine lock\n",
               static_cast<int>(operation.size()), operation.data());
  std::abort();
#else
  (void)engine;
  (void)operation;
#endif
}

}  // namespace quenlo
