#pragma once
// Where the take jobs get a take's WAV as the service delivers it.
#include <expected>
#include <string>

#include "api/api_context.h"
#include "audio/bytes.h"
#include "auth/session.h"

namespace quenlo {

std::expected<Bytes, std::string> take_wav_from_lyvo(const SharedSession& session,
                                                     const std::string& clip_id,
                                                     const ApiContext& api);

}  // namespace quenlo
