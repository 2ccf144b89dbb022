#pragma once
// An Opener for tests: records every address and answers as the test says (by default: opened).
#include <expected>
#include <mutex>
#include <string>
#include <vector>

#include "platform/opener.h"

namespace quenlo {

class RecordingOpener final : public Opener {
 public:
  std::expected<void, std::string> open(const std::string& address) override {
    std::lock_guard lock(mutex_);
    addresses_.push_back(address);
    return outcome_;
  }
  std::vector<std::string> addresses() const {
    std::lock_guard lock(mutex_);
    return addresses_;
  }
  void answer(std::expected<void, std::string> outcome) {
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> addresses_;
  std::expected<void, std::string> outcome_;
};

}  // namespace quenlo
