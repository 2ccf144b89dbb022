#pragma once
// Wall-clock helpers shared by records, the service client and the transport values.
#include <cstdint>

#include "platform/clock.h"

namespace quenlo {

// Wall-clock milliseconds since 1970; 0 before it.
int64_t wall_ms(const Clock& clock);
// The same at the system tick's resolution; for stamps compared at the scale of seconds.
int64_t wall_ms_coarse(const Clock& clock);

}  // namespace quenlo
