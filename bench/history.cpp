// Reading the history (chats.json) at engine creation, beside Python's json.load of the same file
// measured in the same run, with the reader's peak memory against the file's size. The files are
// written by the history's own writer: 1,000 and 10,000 runs, two takes of three with their 960
// wave values. Each load is also saved again and must give the file back byte for byte.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "audio/take_files.h"
#include "engine/chats.h"
#include "paired.h"
#include "temp_dir.h"

namespace quenlo {
namespace {

Chats history_of(size_t runs) {
  std::mt19937 gen(static_cast<uint32_t>(runs));
  std::uniform_real_distribution<float> level(0.0f, 1.0f);
  Chats h{CHATS_FILE_VERSION, {}};
  for (size_t r = 0; r < runs; ++r) {
    if (r % 10 == 0) {
      h.chats.push_back({"chat-" + std::to_string(r),
                         "Song " + std::to_string(r),
                         "/Users/me/Music/Song " + std::to_string(r) + ".cpr",
                         "Song",
                         "owner-1",
                         1'765'800'000 + static_cast<int64_t>(r),
                         {}});
    }
    Request q;
    q.id = "run-" + std::to_string(r);
    q.instrument = "Bass";
    q.styles = "funk, warm";
    q.start_beats = 16.0;
    q.end_beats = 48.0;
    q.tempo = 118.5;
    q.created_at = 1'765'800'000 + static_cast<int64_t>(r);
    q.origin = "create";
    q.done = true;
    q.stage = "Done";
    for (uint32_t t = 1; t <= 3; ++t) {
      Take take;
      take.clip_id = "clip-" + std::to_string(r) + "-" + std::to_string(t);
      take.number = t;
      take.name = "Bass take " + std::to_string(t);
      take.status = t < 3 ? TakeStatus(TakeStatus::Ready) : TakeStatus::failed("No audio.");
      take.wav_path = "/Users/me/Music/Audio/Bass take " + std::to_string(t) + ".wav";
      if (t < 3)
        for (int k = 0; k < 960; ++k) take.wave.push_back(level(gen));
      take.gain_db = -1.5f;
      q.takes.push_back(std::move(take));
    }
    h.chats.back().requests.push_back(std::move(q));
  }
  return h;
}

// A history file in a folder of its own, written once for the run.
struct HistoryFile {
  test::TempDir dir;
  std::string bytes;
  std::string error;
  std::optional<std::pair<double, double>> python;  // measured once, on first use
  explicit HistoryFile(size_t runs) {
    auto doc = chats_document(history_of(runs));
    if (!doc) {
      error = doc.error();
      return;
    }
    bytes = std::move(*doc);
    std::ofstream(dir.path() / "chats.json", std::ios::binary) << bytes;
    // The reader's record, saved again, must be the file itself.
    auto again = chats_document(load_chats_from(dir.path()));
    if (!again || *again != bytes) error = "the history read back does not save byte for byte";
  }
};

// Kept to the end of the run, whose exit removes their folders (a quarter of a gigabyte).
HistoryFile& history_file(size_t runs) {
  static HistoryFile thousand(1'000);
  static HistoryFile ten_thousand(10'000);
  return runs == 1'000 ? thousand : ten_thousand;
}

// Python's json.load of the file, in CPU seconds, five times in one interpreter: min and median.
std::pair<double, double> python_load_seconds(const std::filesystem::path& file) {
  const std::string command =
      "python3 -c \"import json,time,sys\nt=[]\nfor _ in range(5):\n s=time.process_time()\n "
      "json.load(open(sys.argv[1]))\n t.append(time.process_time()-s)\nt.sort()\n"
      "print(t[0],t[2])\" '" +
      file.string() + "'";
  FILE* out = ::popen(command.c_str(), "r");
  double lo = 0.0, mid = 0.0;
  if (out == nullptr) return {0.0, 0.0};
  if (std::fscanf(out, "%lf %lf", &lo, &mid) != 2) lo = mid = 0.0;
  ::pclose(out);
  return {lo, mid};
}

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
  return 0;
}

// The most memory the reader holds at once above what was there before, in a child process whose
// peak count starts where the read starts.
double peak_bytes_of_load(const std::filesystem::path& dir) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return 0.0;
  pid_t child = ::fork();
  if (child == 0) {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const long before = status_kib("VmRSS:");
    Chats loaded = load_chats_from(dir);
    const long peak = status_kib("VmHWM:");
    benchmark::DoNotOptimize(loaded);
    const double bytes = static_cast<double>(peak - before) * 1024.0;
    (void)!::write(pipe_fds[1], &bytes, sizeof bytes);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  double bytes = 0.0;
  if (::read(pipe_fds[0], &bytes, sizeof bytes) != sizeof bytes) bytes = 0.0;
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return bytes;
}

void BM_LoadHistory(benchmark::State& state) {
  const auto runs = static_cast<size_t>(state.range(0));
  HistoryFile& file = history_file(runs);
  if (!file.error.empty()) return state.SkipWithError(file.error.c_str());
  if (!file.python) file.python = python_load_seconds(file.dir.path() / "chats.json");
  const auto [python_min, python_median] = *file.python;
  double cpu = 0.0;
  for (auto _ : state) {
    const double t0 = bench::seconds_now(bench::Clock::ThreadCpu);
    Chats loaded = load_chats_from(file.dir.path());
    const double t1 = bench::seconds_now(bench::Clock::ThreadCpu);
    benchmark::DoNotOptimize(loaded);
    state.SetIterationTime(t1 - t0);
    cpu += t1 - t0;
  }
  const double per_load = cpu / static_cast<double>(state.iterations());
  const auto size = static_cast<double>(file.bytes.size());
  state.counters["file_MB"] = size / 1e6;
  state.counters["python_min_ms"] = python_min * 1e3;
  state.counters["python_median_ms"] = python_median * 1e3;
  state.counters["vs_python_median"] = python_median > 0.0 ? per_load / python_median : 0.0;
  state.counters["peak_vs_file"] = peak_bytes_of_load(file.dir.path()) / size;
}
BENCHMARK(BM_LoadHistory)
    ->Arg(1'000)
    ->Arg(10'000)
    ->UseManualTime()
    ->Repetitions(5)
    ->ComputeStatistics("min", bench::min_of)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_SaveHistory(benchmark::State& state) {
  Chats h = history_of(1'000);
  for (auto _ : state) benchmark::DoNotOptimize(chats_document(h));
  state.SetLabel("1,000 runs");
}
BENCHMARK(BM_SaveHistory)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quenlo
