#pragma once
// A ThreadSpawner for tests: real threads, each joined when the spawner goes away, so no thread
// outlives the objects its test lent it.
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads.h"

namespace quenlo::test {

class JoiningSpawner final : public ThreadSpawner {
 public:
  ~JoiningSpawner() override { join_all(); }
  std::expected<void, std::string> spawn(const std::string& name,
                                         std::function<void()> body) override {
    std::lock_guard lock(mutex_);
    names_.push_back(name);
    threads_.emplace_back(std::move(body));
    return {};
  }
  void join_all() {
    std::vector<std::thread> running;
    {
      std::lock_guard lock(mutex_);
      running.swap(threads_);
    }
    for (auto& t : running) t.join();
  }
  std::vector<std::string> names() const {
    std::lock_guard lock(mutex_);
    return names_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
  std::vector<std::thread> threads_;
};

}  // namespace quenlo::test
