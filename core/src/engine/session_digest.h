#pragma once
// A fingerprint of a session's tokens, to recognise the same stored session again without
// keeping a second copy of its secrets.
#include <string>

#include "api/session.h"

namespace quenlo {

// SHA-256 of the access and refresh tokens, as 64 lower-case hex digits.
std::string session_digest(const Session& session);

}  // namespace quenlo
