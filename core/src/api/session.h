#pragma once
// The signed-in user: tokens, when the access token expires, and the profile. SharedSession is
// the current one (or none) behind its own mutex; readers copy it out and unlock before use.
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quenlo {

struct Session {
  std::string access_token;
  std::string refresh_token;
  int64_t expires_at = 0;  // wall-clock milliseconds since 1970
  std::string api_base;
  std::string display_name;
  std::string handle;
  std::string avatar_url;
  std::string user_id;
  std::string email;
  std::string scope;
  bool operator==(const Session&) const = default;
};

// Compact JSON with the ten keys in field order.
std::string session_json(const Session& s);

// Reads the stored form: every key present, none twice, `expires_at` a JSON integer within 64
// bits, the texts strings; unknown keys are skipped. The ten values as an array are accepted too.
std::expected<Session, std::string> read_session_json(std::string_view bytes);

struct SessionSlot {
  mutable std::mutex mutex;
  std::optional<Session> session;
  // Which sign-in the slot holds: changes whenever a session is put in or taken out as a whole
  // (a sign-in, a stored session taken up, a sign-out), never when a token refresh renews the
  // tokens or an account refresh the profile. A job's result names the sign-in it belongs to.
  uint64_t generation = 0;
};
using SharedSession = std::shared_ptr<SessionSlot>;

SharedSession make_shared_session(std::optional<Session> initial = std::nullopt);
// A copy taken under the lock.
std::optional<Session> copy_session(const SessionSlot& slot);
// The slot's generation, read under the lock.
uint64_t session_generation(const SessionSlot& slot);
// Puts another sign-in (or none) in its place; a new generation.
void replace_session(SessionSlot& slot, std::optional<Session> session);

}  // namespace quenlo
