#pragma once
// One engine section of the editor: the engine lock for `f` alone, never nested in another.
#include <mutex>
#include <utility>

#include "engine/engine.h"

namespace quenlo {

template <typename F>
auto engine_section(const SharedEngine& engine, F&& f) {
  std::lock_guard lock(engine->mutex);
  return std::forward<F>(f)(engine->engine);
}

}  // namespace quenlo
