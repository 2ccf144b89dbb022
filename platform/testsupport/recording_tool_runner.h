#pragma once
// A ToolRunner for tests: records every run and answers with a scripted result.
#include <mutex>
#include <vector>

#include "platform/tool_runner.h"

namespace quenlo {

class RecordingToolRunner final : public ToolRunner {
 public:
  std::expected<ToolResult, std::string> run(const ToolRun& run) override;
  std::vector<ToolRun> runs() const;
  // Every later run answers this way (by default: exit status 0, no output).
  void answer(std::expected<ToolResult, std::string> outcome);

 private:
  mutable std::mutex mutex_;
  std::vector<ToolRun> runs_;
  std::expected<ToolResult, std::string> outcome_ = ToolResult{0, 0, false, {}, {}};
};

}  // namespace quenlo
