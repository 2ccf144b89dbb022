#pragma once
// Names one sign-in or Prepare run, so that the engine can tell the current one's events from
// the late events of one that was cancelled and replaced.
#include <atomic>
#include <cstdint>

namespace quenlo {

using JobId = uint64_t;

// A process-wide number never handed out before.
inline JobId new_job_id() {
  static std::atomic<JobId> next{1};
  return next.fetch_add(1);
}

}  // namespace quenlo
