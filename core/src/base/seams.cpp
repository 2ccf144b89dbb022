/*
 * Binds the process-wide platform objects into one Seams; the initialisers follow the order of its
 * members.
 */
#include "base/seams.h"

namespace quenlo {

const Seams& system_seams() {
  static const auto* seams =
      new Seams{system_clock(),       system_sleeper(), process_env(),        system_spawner(),
                system_tool_runner(), system_opener(),  system_socket_wait(), system_waiter()};
  return *seams;
}

}  // namespace quenlo
