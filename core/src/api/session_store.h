#pragma once
// The saved sign-in: the Keychain item (through /usr/bin/security) with the .session file of the
// data folder as the fallback, or the file only while LYVO_CUBASE_QUENLO_DATA is set. Nothing
// here reports or logs a failure: a session that cannot be stored or read is simply not there.
#include <chrono>
#include <optional>
#include <string>

#include "api/session.h"

namespace quenlo {

inline constexpr const char* KEYCHAIN_SERVICE = "Lyvo Cubase Quenlo";
inline constexpr const char* KEYCHAIN_ACCOUNT = "session";
inline constexpr const char* SESSION_FILE_NAME = ".session";

// How the sign-in is kept; the Keychain tool runs through the seams' ToolRunner.
struct SessionStore {
  std::string security_tool = "/usr/bin/security";
  // The account refresh saves while it holds the session lock, so the tool may never hang.
  std::chrono::milliseconds tool_timeout{5'000};
};

struct ApiContext;

// The environment of the context's seams chooses between Keychain and file; the store in it
// names the Keychain tool.
void save_session(const Session& session, const ApiContext& ctx);
std::optional<Session> load_stored_session(const ApiContext& ctx);
void delete_stored_session(const ApiContext& ctx);

// The stored copy and the one in memory change together, under the session's lock, so that a
// saver (which checks that its session is still the current one under the same lock) can never
// store a session after a sign-out, and a sign-out never deletes a newer sign-in.
// Signing in: stores the session, then makes it the current one (a new generation).
void store_and_replace_session(SessionSlot& slot, Session session, const ApiContext& ctx);
// Signing out: the session in memory goes first (a new generation), then the stored copy.
// Returns the session that was current.
std::optional<Session> clear_and_delete_session(SessionSlot& slot, const ApiContext& ctx);

// The Keychain copy of the session JSON: non-ASCII characters written as \u escapes, so the tool
// hands the item back as text rather than as hex.
std::string ascii_json(std::string_view json);

}  // namespace quenlo
