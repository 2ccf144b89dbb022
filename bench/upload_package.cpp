// The upload package of 400 samples of 1 MiB each, next to `zip -1 -q` packing the same files.
#include "dawproject/upload_package.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "bench_process.h"
#include "map_env.h"
#include "temp_dir.h"

namespace quenlo {
namespace {

constexpr int SAMPLES = 400;
constexpr size_t SAMPLE_BYTES = 1024 * 1024;

// A 16-bit stereo WAV of a tone with noise in its low bits: about as compressible as music.
std::string wav_like(int seed) {
  // Only the two markers are written into the 44 header bytes; the others stay zero.
  std::string bytes(SAMPLE_BYTES, '\0');
  std::memcpy(bytes.data(), "RIFF", 4);
  std::memcpy(bytes.data() + 8, "WAVEfmt ", 8);
  // Seeding with the file's number gives the same bytes on every run. Tones repeat every seven
  // files, so the noise is what sets file 0 apart from file 7.
  std::mt19937 gen(static_cast<unsigned>(seed));
  for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
    double t = static_cast<double>(i) / 4.0;
    // The noise runs from -256 to 255, so the sum stays within 6256 of zero and fits 16 bits.
    auto v = static_cast<int16_t>(6000.0 * std::sin(t * 0.01 * (1 + seed % 7)) +
                                  static_cast<double>(gen() % 512) - 256.0);
    bytes[i] = static_cast<char>(v & 0xFF);
    bytes[i + 1] = static_cast<char>((v >> 8) & 0xFF);
  }
  return bytes;
}

// The project and the sample files it points to. `dir` has to stay declared before `files` and
// `out`, since members are initialised in that order and both are built from it.
struct Samples {
  test::TempDir dir;
  std::filesystem::path files = dir / "samples";
  std::filesystem::path out = dir / "out";
  DawProject project;

  Samples() {
    std::filesystem::create_directories(files);
    std::filesystem::create_directories(out);
    DawTrack track;
    track.name = "Audio";
    for (int i = 0; i < SAMPLES; ++i) {
      auto path = files / fmt::format("take {:03}.wav", i);
      std::ofstream(path, std::ios::binary) << wav_like(i);
      DawAudioContent audio;
      audio.source_path = path.string();
      audio.sample_rate = 44100;
      audio.channels = 2;
      // 1,048,532 bytes of samples at 176,400 bytes a second last about 5.94 s.
      audio.file_seconds = 5.9;
      track.clips.push_back({"", audio, i * 4.0, 4.0});
    }
    project.name = "Bench";
    project.tracks.push_back(std::move(track));
  }
};

// Built on the first call and then shared by both benchmarks, so the 400 files are written once
// and both pack the same ones.
Samples& samples() {
  static Samples s;
  return s;
}

// Packs the project once and deletes the package, so that packages don't pile up over the
// iterations. With `held` set, the map has one entry, so it isn't empty.
bool pack_once(const Samples& s, bool held) {
  MapEnv env{{"TMPDIR", s.out.string()}};
  std::map<std::string, std::string> held_map;
  if (held) held_map["0000"] = "nothing the project uses";
  auto zip = write_upload_package(s.project, held_map, held, PackageOptions{env, {}});
  if (!zip) return false;
  std::filesystem::remove(*zip);
  return true;
}

void BM_UploadPackage(benchmark::State& state) {
  const Samples& s = samples();
  bool held = state.range(0) != 0;
  // Peak memory comes from one extra pack in a child process, outside the timed loop. samples()
  // has already run by then, so making the files is not part of the child's work.
  bench::ChildRun measured = bench::measure_in_child([&] { return pack_once(s, held); });
  if (!measured.ok) state.SkipWithError("packing failed");
  for (auto _ : state) {
    if (!pack_once(s, held)) state.SkipWithError("packing failed");
  }
  state.counters["peak_MiB"] = measured.peak_mib;
  // Counts the source bytes, 400 MiB an iteration, not the size of the package; BM_Zip1 counts the
  // same, so the two rates compare directly.
  state.SetBytesProcessed(state.iterations() * SAMPLES * static_cast<int64_t>(SAMPLE_BYTES));
  state.SetLabel(held ? "400 x 1 MiB, hashing for held audio" : "400 x 1 MiB, nothing held");
}
BENCHMARK(BM_UploadPackage)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_Zip1(benchmark::State& state) {
  const Samples& s = samples();
  // Changing into the folder first keeps the names in the archive relative, such as samples/take
  // 000.wav.
  std::string command = fmt::format("cd {} && /usr/bin/zip -1 -q -r {} samples",
                                    bench::shell_quote(s.dir.path().string()),
                                    bench::shell_quote((s.out / "zip1.zip").string()));
  double peak = 0;
  for (auto _ : state) {
    bench::ChildRun run = bench::run_pipeline(command);
    if (!run.ok) state.SkipWithError("zip failed");
    peak = std::max(peak, run.peak_mib);
    // zip updates an archive that already exists, so a leftover one would give the next iteration
    // different work.
    std::filesystem::remove(s.out / "zip1.zip");
  }
  state.counters["peak_MiB"] = peak;
  state.SetBytesProcessed(state.iterations() * SAMPLES * static_cast<int64_t>(SAMPLE_BYTES));
  state.SetLabel("zip -1 -q of the same files");
}
// Wall time, because zip's work is done outside this process and its own CPU time would miss it.
BENCHMARK(BM_Zip1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace quenlo
