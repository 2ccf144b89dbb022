#pragma once
// The demo session is recognised by its fixed access token; its takes have no files at Lyvo.
#include <string_view>

#include "auth/session.h"

namespace quenlo {

inline constexpr std::string_view DEMO_ACCESS_TOKEN = "qzvx";

// True while the demo session is the signed-in one; takes the session's lock briefly.
inline bool is_demo_session(const SessionSlot& slot) {
  std::lock_guard lock(slot.mutex);
  return slot.session && slot.session->access_token == DEMO_ACCESS_TOKEN;
}

}  // namespace quenlo
