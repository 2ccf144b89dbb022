#pragma once
// Wall-clock helpers shared by records, the service client and the transport values.
#include <cstdint>

#include "platform/clock.h"

namespace quenlo {

// Wall-clock milliseconds since 1970; 0 before it.
int64_t wall_ms(const Clock& clock);

}  // namespace quenlo
