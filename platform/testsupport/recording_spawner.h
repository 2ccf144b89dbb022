#pragma once
// A ThreadSpawner for tests: records every start and runs the body inline, keeps it for later,
// or refuses, as the test asks.
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/threads.h"

namespace quenlo {

class RecordingSpawner final : public ThreadSpawner {
 public:
  enum class Mode { RunInline, Keep, Refuse };
  explicit RecordingSpawner(Mode mode = Mode::Keep) : mode_(mode) {}
  std::expected<void, std::string> spawn(const std::string& name,
                                         std::function<void()> body) override;
  std::vector<std::string> names() const;
  // Runs and forgets the bodies kept so far (in start order); returns how many ran.
  size_t run_kept();
  void set_mode(Mode mode);

 private:
  mutable std::mutex mutex_;
  Mode mode_;
  std::vector<std::string> names_;
  std::vector<std::function<void()>> kept_;
};

}  // namespace quenlo
