#pragma once
// The flag a job shares with whoever may stop it; setting it is the only way into a running job.
#include <atomic>
#include <memory>

namespace quenlo {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

inline CancelFlag new_cancel_flag() {
  return std::make_shared<std::atomic<bool>>(false);
}

}  // namespace quenlo
