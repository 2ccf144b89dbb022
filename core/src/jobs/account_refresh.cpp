#include "jobs/account_refresh.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "api/api_request.h"
#include "api/endpoints.h"
#include "api/session_store.h"
#include "base/log.h"
#include "jobs/job_guard.h"
#include "jobs/run_errors.h"

namespace quenlo {
namespace {

using json = nlohmann::json;

// A JSON number written without fraction or exponent, within 64 bits; anything else is absent.
std::optional<int64_t> integer_member(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned() &&
      it->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return std::nullopt;
  return it->get<int64_t>();
}

std::string string_member(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::vector<ModelInfo> models_of(const json& u) {
  std::vector<ModelInfo> models;
  auto list = u.find("generate_stem_models");
  if (list == u.end() || !list->is_array()) return models;
  for (const json& item : *list) {
    if (!item.is_object()) continue;
    auto key = item.find("key");
    if (key == item.end() || !key->is_string()) continue;
    models.push_back({key->get<std::string>(), string_member(item, "name"),
                      integer_member(item, "credit_cost")});
  }
  return models;
}

AccountInfo account_info_of(const json& u) {
  AccountInfo info;
  if (!u.is_object()) return info;
  auto total = integer_member(u, "total_credits_remaining");
  auto monthly = integer_member(u, "monthly_limit");
  bool nothing_at_all = total == 0 && monthly == 0;  // both present and both 0
  if (!nothing_at_all) info.credits = total;
  info.create_cost = integer_member(u, "generate_stem_credit_cost");
  info.models = models_of(u);
  return info;
}

std::optional<bool> studio_access(const SharedSession& session, const ApiContext& ctx) {
  auto s = api_request(session, "GET", WAITLIST_STATUS_PATH, std::nullopt, ctx);
  if (!s) return std::nullopt;
  if (!s->is_object()) return false;
  auto it = s->find("has_studio_access");
  return it != s->end() && it->is_boolean() && it->get<bool>();
}

// Overwrites the profile when the answer names the user, and stores the result, as one step
// under the session lock and only while the refresh's own sign-in is the current one: a
// sign-out (or a new sign-in) meanwhile is never undone by this save.
void update_profile(SessionSlot& slot, uint64_t generation, const json& u, const ApiContext& ctx) {
  if (!u.is_object()) return;
  std::string handle = string_member(u, "handle");
  std::string display_name = string_member(u, "display_name");
  if (handle.empty() && display_name.empty()) return;
  std::lock_guard lock(slot.mutex);
  if (!slot.session || slot.generation != generation) return;
  Session& s = *slot.session;
  s.handle = handle;
  s.display_name = display_name.empty() ? handle : display_name;
  s.avatar_url = string_member(u, "avatar_url");
  s.user_id = string_member(u, "user_id");
  s.email = string_member(u, "email");
  save_session(s, ctx);
}

// The one event of a refresh for the sign-in `generation` names.
WorkerEvent account_event(const SharedSession& session, uint64_t generation,
                          const ApiContext& ctx) {
  auto u = api_request(session, "GET", USER_INFO_PATH, std::nullopt, ctx);
  if (!u) {
    if (u.error().status == 401) return SignedOut{generation};
    log_line(ctx.seams.env, "account: " + u.error().message);
    return AccountError{generation, classify_error(u.error().message, "account").message};
  }
  AccountInfo info = account_info_of(*u);
  info.has_studio_access = studio_access(session, ctx);
  update_profile(*session, generation, *u, ctx);
  return AccountLoaded{generation, std::move(info)};
}

}  // namespace

void refresh_account(WorkerEventSender tx, SharedSession session, ApiContext ctx) {
  // Taken first, so every event names the sign-in whose tokens the requests went out with.
  const uint64_t generation = session_generation(*session);
  auto event = run_guarded(ctx.seams.env, "account", "load your account",
                           [&]() -> std::expected<WorkerEvent, std::string> {
                             return account_event(session, generation, ctx);
                           });
  if (!event) event = AccountError{generation, std::move(event.error())};
  send_worker_event(tx, std::move(*event));
}

}  // namespace quenlo
