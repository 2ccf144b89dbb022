/*
 * Hands an address to the system's opening tool and turns each way the run can fail into an error
 * text.
 */
#include "platform/opener.h"

#include <chrono>

namespace quenlo {

std::expected<void, std::string> ToolOpener::open(const std::string& address) {
  auto result = runner_.run({OPEN_TOOL, {"--", address}, "", std::chrono::seconds(30)});
  if (!result)
    return std::unexpected("couldn't start " + std::string(OPEN_TOOL) + ": " + result.error());
  // Tested before the exit code, which a timed-out run leaves at -1.
  if (result->timed_out) return std::unexpected(std::string(OPEN_TOOL) + " did not finish");
  if (result->exit_code != 0) {
    return std::unexpected(std::string(OPEN_TOOL) + " ended with status " +
                           std::to_string(result->exit_code));
  }
  return {};
}

Opener& system_opener() {
  static auto* opener = new ToolOpener(system_tool_runner());
  return *opener;
}

}  // namespace quenlo
