#pragma once
// The command words the editor's buttons hand to the engine. Each changes the engine at once and
// starts at most one thread; none reports a failure to its caller.
#include <string_view>

#include "engine/engine.h"

namespace quenlo {

inline constexpr std::string_view TERMS_PAGE_PATH = "/terms-of-service";
inline constexpr std::string_view PLANS_PAGE_PATH = "/pricing?utm_source=lyvo-quenlo";

// Called with the engine lock held. Words are compared exactly; any other text only counts as a
// change.
void run_command(Engine& engine, std::string_view command);

}  // namespace quenlo
