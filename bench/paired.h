#pragma once
// A figure measured beside its floor in one benchmark: the work and a plain loop doing the same
// job run in alternating batches, so both see the same machine (load, caches, clock speed), and
// each repetition reports both times and their ratio. Times are the thread's CPU time, so other
// processes on the machine stretch neither side; work that waits on I/O uses the wall clock.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quenlo::bench {

enum class Clock { ThreadCpu, Wall };

inline double seconds_now(Clock clock) {
  timespec ts{};
  clock_gettime(clock == Clock::ThreadCpu ? CLOCK_THREAD_CPUTIME_ID : CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Each iteration runs `work` then `floor`, `batch` times each; the iteration's time is the work's.
// Reports per call: `work_ns`, `floor_ns` and `ratio` = work / floor.
template <class Work, class Floor>
void run_paired(benchmark::State& state, Work&& work, Floor&& floor, int64_t batch = 1,
                Clock clock = Clock::ThreadCpu) {
  double work_s = 0.0, floor_s = 0.0;
  for (auto _ : state) {
    const double t0 = seconds_now(clock);
    for (int64_t i = 0; i < batch; ++i) work();
    const double t1 = seconds_now(clock);
    for (int64_t i = 0; i < batch; ++i) floor();
    const double t2 = seconds_now(clock);
    work_s += t1 - t0;
    floor_s += t2 - t1;
    state.SetIterationTime(t1 - t0);
  }
  const double calls = static_cast<double>(state.iterations() * batch);
  state.counters["work_ns"] = work_s / calls * 1e9;
  state.counters["floor_ns"] = floor_s / calls * 1e9;
  state.counters["ratio"] = floor_s > 0.0 ? work_s / floor_s : 0.0;
}

// The smallest of the repetitions, beside the mean and median Google Benchmark gives.
inline double min_of(const std::vector<double>& v) {
  return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

// Options every paired benchmark takes: manual time, repetitions with their min and median.
inline benchmark::internal::Benchmark* paired(benchmark::internal::Benchmark* b, int reps = 7,
                                              double min_seconds = 0.1) {
  return b->UseManualTime()
      ->MinTime(min_seconds)
      ->Repetitions(reps)
      ->ComputeStatistics("min", min_of)
      ->ReportAggregatesOnly(true);
}

}  // namespace quenlo::bench
