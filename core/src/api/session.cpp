/*
 * Stores a sign-in session as JSON, reads it back, and holds the current one in a slot shared
 * between threads. One field table drives both the writer and the two readers, so names and order
 * cannot drift apart. The slot's mutex covers the session together with its generation counter.
 */
#include "api/session.h"

#include <fmt/format.h>

#include <array>

#include "base/strict_json.h"

namespace quenlo {
namespace {

// A member pointer ties each key to its place in Session. The one number has no such pointer, and
// the null marks it for separate handling.
struct Field {
  const char* key;
  std::string Session::*text;  // null for expires_at
};

// The stored order, which is also the order of the array form.
constexpr std::array<Field, 10> FIELDS = {{
    {"access_token", &Session::access_token},
    {"refresh_token", &Session::refresh_token},
    {"expires_at", nullptr},
    {"api_base", &Session::api_base},
    {"display_name", &Session::display_name},
    {"handle", &Session::handle},
    {"avatar_url", &Session::avatar_url},
    {"user_id", &Session::user_id},
    {"email", &Session::email},
    {"scope", &Session::scope},
}};

std::expected<void, std::string> read_field(const Field& field, const JsonValue& value,
                                            Session& out) {
  if (field.text == nullptr) {
    auto n =
        json_i64(value);  // a fraction or an exponent is refused, as is anything beyond 64 bits
    if (!n) return std::unexpected(fmt::format("`{}`: {}", field.key, n.error()));
    out.expires_at = *n;
    return {};
  }
  const std::string* text = value.string();
  if (text == nullptr) return std::unexpected(fmt::format("`{}`: expected a string", field.key));
  out.*field.text = *text;
  return {};
}

std::expected<Session, std::string> from_array(const JsonArray& items) {
  // Checked before the loop, which indexes the items by the table's positions.
  if (items.size() != FIELDS.size())
    return std::unexpected(fmt::format("invalid length {}, expected 10 values", items.size()));
  Session s;
  for (size_t i = 0; i < FIELDS.size(); ++i)
    if (auto ok = read_field(FIELDS[i], items[i], s); !ok) return std::unexpected(ok.error());
  return s;
}

std::expected<Session, std::string> from_object(const JsonObject& members) {
  Session s;
  // Walks the table rather than the input, so unknown members are ignored and each known one must
  // be present.
  for (const Field& field : FIELDS) {
    const JsonValue* found = nullptr;
    // The scan goes on after a match, because only a full pass shows that a key occurs twice.
    for (const auto& [key, value] : members) {
      if (key != field.key) continue;
      if (found != nullptr) return std::unexpected(fmt::format("duplicate field `{}`", field.key));
      found = &value;
    }
    if (found == nullptr) return std::unexpected(fmt::format("missing field `{}`", field.key));
    if (auto ok = read_field(field, *found, s); !ok) return std::unexpected(ok.error());
  }
  return s;
}

}  // namespace

std::string session_json(const Session& s) {
  JsonWriter w(JsonLayout::Compact, 512);
  w.begin_object();
  for (const Field& field : FIELDS) {
    w.key(field.key);
    if (field.text == nullptr)
      w.value(s.expires_at);
    else
      w.value(s.*field.text);
  }
  w.end_object();
  // Holds no floats, so the writer has nothing to refuse.
  return std::move(w).finish().value_or(std::string());
}

// Writing always produces the object form; the array form is accepted on reading only.
std::expected<Session, std::string> read_session_json(std::string_view bytes) {
  auto doc = parse_strict_json(bytes);
  if (!doc) return std::unexpected(doc.error());
  if (const JsonArray* items = doc->array()) return from_array(*items);
  if (const JsonObject* members = doc->object()) return from_object(*members);
  return std::unexpected(std::string("expected an object or an array"));
}

SharedSession make_shared_session(std::optional<Session> initial) {
  auto slot = std::make_shared<SessionSlot>();
  // No lock is needed, as no other thread can know the slot yet.
  slot->session = std::move(initial);
  return slot;
}

// Returns a copy made under the lock, so a later replacement does not change what the caller
// holds. This call and session_generation lock separately, so a replacement can fall between the
// two.
std::optional<Session> copy_session(const SessionSlot& slot) {
  std::lock_guard lock(slot.mutex);
  return slot.session;
}

uint64_t session_generation(const SessionSlot& slot) {
  std::lock_guard lock(slot.mutex);
  return slot.generation;
}

void replace_session(SessionSlot& slot, std::optional<Session> session) {
  std::lock_guard lock(slot.mutex);
  slot.session = std::move(session);
  // Counts each replacement, even by an equal session or by none, so a caller that noted the
  // number earlier can tell that the slot was written since.
  ++slot.generation;
}

}  // namespace quenlo
