#pragma once
// A process variable set (or removed) for a test's scope and put back as it was afterwards, so
// that the tests after it, and the processes they start, see the environment they began with.
// A process that runs one test only keeps it: the threads that test started and that never end
// (the process's engine) read the environment, so changing it then would race them, and no test
// comes after.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace quenlo::test {

class ScopedEnv {
 public:
  // value nullopt: the variable is removed for the scope.
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ~ScopedEnv() {
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1) return;
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace quenlo::test
