#pragma once
// Tables for the editor's "is it time yet" checks: a check of the last time against now.
#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <optional>

#include "platform/clock.h"

namespace quenlo::test {

using DueCheck = bool (*)(const std::optional<MonoTime>&, MonoTime);

struct DueCase {
  bool done_before;                 // false: never done yet
  std::chrono::milliseconds since;  // now minus the last time; negative: the clock went back
  bool due;
};

inline void expect_due(DueCheck check, std::initializer_list<DueCase> cases) {
  const MonoTime last{std::chrono::hours(5)};
  for (const DueCase& c : cases) {
    std::optional<MonoTime> before = c.done_before ? std::optional(last) : std::nullopt;
    EXPECT_EQ(check(before, last + c.since), c.due)
        << (c.done_before ? "" : "never before, ") << c.since.count() << " ms";
  }
}

}  // namespace quenlo::test
