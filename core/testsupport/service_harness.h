#pragma once
// What a service-client test needs: a fresh folder, the fake Lyvo service over real TLS with its
// CA written there, fake clocks and sleeper, and an ApiContext that points at all of it.
#include <memory>
#include <string>
#include <vector>

#include "api/api_context.h"
#include "api/session.h"
#include "fake_clock.h"
#include "fake_lyvo/fake_lyvo.h"
#include "fake_lyvo/fake_studio.h"
#include "map_env.h"
#include "recording_opener.h"
#include "recording_spawner.h"
#include "temp_dir.h"
#include "test_seams.h"

namespace quenlo::test {

// Options whose certificate also covers the service's media hosts.
fake::FakeLyvoOptions media_host_options();

struct ServiceHarness {
  TempDir dir;
  fake::FakeLyvo fake{media_host_options()};
  FakeClock clock;
  RecordingSleeper sleeper{clock};
  MapEnv env;  // LYVO_CUBASE_QUENLO_DATA set: the session and the log live in `dir`
  RecordingSpawner spawner{RecordingSpawner::Mode::Keep};
  // The real runner: tests point the tool paths at stub programs of their own, or hand in a
  // runner of their own (keep_sessions_with).
  ToolRunnerSlot tools{system_tool_runner()};
  RecordingOpener opener;
  ApiContext ctx;  // on the seams above, reaching `fake`

  ServiceHarness();
  // The same context with another sleeper (one that cancels at its n-th pause, say).
  ApiContext context_with(Sleeper& other) const;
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
