/*
 * Notes each requested run and returns a copy of the scripted outcome without starting anything;
 * one mutex guards both, so threads may share it.
 */
#include "recording_tool_runner.h"

namespace quenlo {

std::expected<ToolResult, std::string> RecordingToolRunner::run(const ToolRun& run) {
  std::lock_guard lock(mutex_);
  runs_.push_back(run);
  return outcome_;
}

std::vector<ToolRun> RecordingToolRunner::runs() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

void RecordingToolRunner::answer(std::expected<ToolResult, std::string> outcome) {
  std::lock_guard lock(mutex_);
  outcome_ = std::move(outcome);
}

}  // namespace quenlo
