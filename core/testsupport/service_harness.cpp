/*
 * Wires the service client to a fake server on this machine, with clocks, environment and tools
 * the test controls. The configuration starts from the production one and is then redirected: the
 * API address becomes the fake's, and the media hosts lead to its port. Sessions are built from
 * the fake's own tokens and the fake clock, so their expiry moves with the time the test sets. By
 * default the data folder is the harness's temp folder, where the log is read back.
 */
#include "service_harness.h"

#include <fmt/format.h>

#include <sstream>

#include "api/session_store.h"
#include "base/log.h"
#include "base/wall_clock.h"
#include "fake_lyvo/fake_link.h"

namespace quenlo::test {

static_assert(std::string_view(fake::STORAGE_HOST) == TEST_UPLOAD_HOST,
              "the fake's storage host is the one the test hooks map");

fake::FakeLyvoOptions media_host_options() {
  return fake::FakeLyvoOptions{production_service_config().trusted_media_hosts};
}

ServiceConfig fake_service_config(const fake::FakeLyvo& fake,
                                  const std::filesystem::path& ca_file) {
  write_file(ca_file, fake.ca_pem());
  ServiceConfig config = production_service_config();
  config.api_base = fake.base_url();
  config.ca_file = ca_file.string();
  config.no_proxy = "127.0.0.1,localhost";
  std::vector<std::string> mapped = config.trusted_media_hosts;
  mapped.push_back(fake::STORAGE_HOST);
  for (const auto& host : mapped) {
    config.connect_to.push_back(fmt::format("{}:443:127.0.0.1:{}", host, fake.port()));
    config.no_proxy += "," + host;
  }
  return config;
}

ServiceHarness::ServiceHarness()
    : ctx(api_context_for(Seams{clock, sleeper, env, spawner, tools, opener, system_socket_wait(),
                                system_waiter()})) {
  env.set(DATA_DIR_VAR, dir.path().string());
  // Replaces the configuration the context was built with, since the fake's port and certificate
  // belong to this harness.
  ctx.config = fake_service_config(fake, dir / "ca.pem");
}

ApiContext ServiceHarness::context_with(Sleeper& other) const {
  // Everything but the sleeper comes from this harness, including the configuration and store held
  // in ctx, so changes a test made to those carry over.
  return ApiContext{Seams{clock, other, env, ctx.seams.spawner, ctx.seams.tools, ctx.seams.opener,
                          ctx.seams.sockets, ctx.seams.waiter},
                    ctx.config, ctx.store};
}

Session ServiceHarness::session(int64_t ms_left) const {
  Session s;
  s.access_token = fake.access_token();
  s.refresh_token = fake.refresh_token();
  // Expiry is an absolute time in milliseconds: the default 3'600'000 is one hour ahead of the
  // fake clock, and a negative ms_left gives a token that has already expired.
  s.expires_at = wall_ms(clock) + ms_left;
  s.api_base = ctx.config.api_base;
  s.display_name = "Old Name";
  s.handle = "oldhandle";
  s.user_id = "user-1";
  s.scope = "profile:read";
  return s;
}

SharedSession ServiceHarness::shared_session(int64_t ms_left) const {
  return make_shared_session(session(ms_left));
}

std::filesystem::path ServiceHarness::keep_sessions_with(ToolRunner& keychain,
                                                         const Session& stored) {
  // Both variables must be settled before data_dir reads them below; otherwise the session file
  // would land in the folder chosen by the old setting.
  env.unset(DATA_DIR_VAR);
  env.set("HOME", (dir / "home").string());
  tools.use(keychain);
  std::filesystem::path file = data_dir(env) / SESSION_FILE_NAME;
  write_file(file, session_json(stored));
  return file;
}

std::vector<std::string> ServiceHarness::log_messages() const {
  std::vector<std::string> out;
  std::istringstream in(read_file(dir / "quenlo.log"));
  // "2026-12-15 08:50:12.345 message": the stamp is 23 characters and a blank.
  for (std::string line; std::getline(in, line);)
    out.push_back(line.size() > 24 ? line.substr(24) : line);
  return out;
}

}  // namespace quenlo::test
