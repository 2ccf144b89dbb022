#pragma once
// The command words the editor's buttons hand to the engine. Each changes the engine at once and
// starts at most one thread; none reports a failure to its caller.
#include <string_view>

#include "engine/engine.h"

namespace quenlo {

// The command words the editor's buttons (and the export request's completion) hand to
// run_command.
struct EngineCommand {
  static constexpr std::string_view TERMS = "terms";
  static constexpr std::string_view UPLOAD = "upload";
  static constexpr std::string_view EXPORT = "export";
  static constexpr std::string_view SIGN_IN = "sign_in";
  static constexpr std::string_view SIGN_OUT = "sign_out";
  static constexpr std::string_view OPEN_PLANS = "open_plans";
  static constexpr std::string_view AGREE_TERMS = "agree_terms";
  static constexpr std::string_view CANCEL_UPLOAD = "cancel_upload";
  static constexpr std::string_view CANCEL_SIGN_IN = "cancel_sign_in";
  static constexpr size_t COUNT = 9;
};

// Called with the engine lock held. Words are compared exactly; any other text only counts as a
// change.
void run_command(Engine& engine, std::string_view command);

}  // namespace quenlo
