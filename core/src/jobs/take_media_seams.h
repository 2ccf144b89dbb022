#pragma once
// What the take file jobs reach beyond their job record: the service (addresses, clocks, the
// sleeper for waits) and the environment that names the data folder. Production defaults.
#include <string_view>

#include "api/api_context.h"
#include "base/log.h"
#include "platform/env.h"

namespace quenlo {

struct TakeMediaSeams {
  const ApiContext* api = &default_api_context();
  const Env* env = &process_env();
};

// One line in the log of the data folder these seams name.
inline void log_media_line(const TakeMediaSeams& seams, std::string_view message) {
  log_line_in(data_dir(*seams.env), message);
}

}  // namespace quenlo
