#pragma once
// The demo session is recognised by its fixed access token; its takes have no files at Lyvo.
#include <string_view>

#include "api/session.h"

namespace quenlo {

inline constexpr std::string_view DEMO_ACCESS_TOKEN = "qzvx";

// Why a call made with the demo session ends before anything is sent: the token supply refuses
// it, so no path (a take's download, its MIDI, a refresh) can carry the demo's token to Lyvo or
// end its stored sign-in.
inline constexpr std::string_view DEMO_NOT_SENT =
    "The demo doesn\u2019t reach Lyvo, so nothing was sent. Sign in outside the demo to get "
    "takes from Lyvo.";

// True while the demo session is the signed-in one; takes the session's lock briefly.
inline bool is_demo_session(const SessionSlot& slot) {
  std::lock_guard lock(slot.mutex);
  return slot.session && slot.session->access_token == DEMO_ACCESS_TOKEN;
}

}  // namespace quenlo
