#pragma once
// What a service-client test needs: a fresh folder, the fake Lyvo service over real TLS with its
// CA written there, fake clocks and sleeper, and an ApiContext that points at all of it.
#include <memory>
#include <string>
#include <vector>

#include "api/api_context.h"
#include "auth/session.h"
#include "fake_lyvo/fake_lyvo.h"
#include "fake_lyvo/fake_studio.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/tool_runner.h"
#include "temp_dir.h"
#include "test_seams.h"

namespace quenlo::test {

// Points LYVO_CUBASE_QUENLO_DATA of the process at a folder, so log lines land there. Made
// before any thread starts and undone after they have ended.
class ScopedProcessDataDir {
 public:
  explicit ScopedProcessDataDir(const std::filesystem::path& dir);
  ~ScopedProcessDataDir();
  ScopedProcessDataDir(const ScopedProcessDataDir&) = delete;
  ScopedProcessDataDir& operator=(const ScopedProcessDataDir&) = delete;

 private:
  std::optional<std::string> old_;
};

// Options whose certificate also covers the service's media hosts.
fake::FakeLyvoOptions media_host_options();

struct ServiceHarness {
  TempDir dir;
  ScopedProcessDataDir log_dir{dir.path()};
  fake::FakeLyvo fake{media_host_options()};
  FakeClock clock;
  RecordingSleeper sleeper{clock};
  MapEnv env;  // LYVO_CUBASE_QUENLO_DATA set: the session lives in the file of `dir`
  ApiContext ctx;

  ServiceHarness();
  // A session holding the fake's current tokens, its access token valid for `ms_left` more.
  Session session(int64_t ms_left = 3'600'000) const;
  SharedSession shared_session(int64_t ms_left = 3'600'000) const;
  // The lines of quenlo.log without their time stamps.
  std::vector<std::string> log_messages() const;
  // Sessions go through `keychain` from now on (the data-folder variable unset, HOME inside
  // `dir`), and `stored` is in the session file, as a sign-in left it. Returns that file.
  std::filesystem::path keep_sessions_with(ToolRunner& keychain, const Session& stored);
};

// A ServiceConfig that reaches `fake`, trusting the CA written to `ca_file`; the media hosts are
// mapped to the fake's port.
ServiceConfig fake_service_config(const fake::FakeLyvo& fake, const std::filesystem::path& ca_file);

}  // namespace quenlo::test
