/*
 * Hands out the installed override, looked up anew on each call, or else the process's own set,
 * built once and never destroyed.
 */
#include "mac/mac_seams.h"

#include <atomic>

namespace quenlo {
namespace {

std::atomic<const MacSeams*> g_seams{nullptr};

}  // namespace

const MacSeams& mac_seams() {
  static const auto* own =
      new MacSeams{system_clock(), system_sleeper(), system_waiter(), process_env()};
  const MacSeams* set = g_seams.load();
  return set != nullptr ? *set : *own;
}

void set_mac_seams(const MacSeams* seams) {
  g_seams.store(seams);
}

}  // namespace quenlo
