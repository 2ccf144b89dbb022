// A 50 MB take fetched from the fake service on the loopback over TLS: in 8 ranged parts at once,
// against one piece.
#include "jobs/ranged_download.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include "fake_lyvo/fake_lyvo.h"
#include "fake_lyvo/fake_studio.h"
#include "paired.h"
#include "service_harness.h"
#include "temp_dir.h"
#include "test_seams.h"

namespace quenlo {
namespace {

constexpr size_t TAKE_BYTES = 50 * 1'000'000;

// The fake with one 50 MB file on its media host, and a config that reaches it.
struct MediaHost {
  test::TempDir dir;
  fake::FakeLyvo fake{fake::FakeLyvoOptions{{fake::MEDIA_HOST}}};
  ServiceConfig config = test::fake_service_config(fake, dir / "ca.pem");
  test::TestSeams t;
  std::string url;

  // Real pauses between attempts, as a user's download has them.
  ApiContext context() {
    return ApiContext{Seams{t.clock, system_sleeper(), t.env, t.spawner, t.tools, t.opener,
                            system_socket_wait(), system_waiter()},
                      config, SessionStore{}};
  }

  MediaHost() {
    std::string bytes(TAKE_BYTES, '\0');
    std::mt19937 gen(1);
    for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
    url = fake.studio().serve_media("take.wav", std::move(bytes));
  }
};

void BM_DownloadInParts(benchmark::State& state) {
  MediaHost host;
  ApiContext ctx = host.context();
  const auto parts = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    auto bytes = download_in_parts(ctx, host.url, parts);
    if (!bytes || bytes->size() != TAKE_BYTES) state.SkipWithError("the download failed");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TAKE_BYTES));
  state.SetLabel("50 MB over TLS on the loopback");
}
BENCHMARK(BM_DownloadInParts)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the curl program fetching the same file in one piece over its own connection, into
// /dev/null, alternating with our fetch into memory.
std::string curl_command(const MediaHost& host) {
  std::string command =
      "curl -s -f -o /dev/null --noproxy '*' --cacert '" + host.config.ca_file + "'";
  for (const std::string& mapping : host.config.connect_to)
    command += " --connect-to '" + mapping + "'";
  return command + " '" + host.url + "'";
}

void BM_DownloadOnePiece(benchmark::State& state) {
  MediaHost host;
  ApiContext ctx = host.context();
  const std::string curl = curl_command(host);
  bool curl_failed = false;
  bench::run_paired(
      state,
      [&] {
        auto bytes = fetch_one_piece(ctx, host.url, OnePieceRules{});
        if (!bytes || bytes->size() != TAKE_BYTES) state.SkipWithError("the download failed");
        benchmark::DoNotOptimize(bytes);
      },
      [&] { curl_failed = curl_failed || std::system(curl.c_str()) != 0; }, 1, bench::Clock::Wall);
  if (curl_failed) state.SkipWithError("curl could not fetch the file");
  state.SetLabel("50 MB over TLS on the loopback; floor: the curl program");
}
BENCHMARK(BM_DownloadOnePiece)
    ->Apply([](auto* b) { bench::paired(b, 5, 1.0); }) -> Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quenlo
