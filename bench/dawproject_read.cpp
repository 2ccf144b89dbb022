// Reading a large DAWproject (200 tracks, 10,000 clips, 500,000 notes), next to the floor of
// unpacking the same project.xml with unzip and parsing it with xmllint.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bench_process.h"
#include "dawproject/read_dawproject.h"
#include "map_env.h"
#include "temp_dir.h"

namespace quenlo {
namespace {

// Builds one large project archive on first use and times two ways of getting through it: the
// program's own reader, and an unzip and xmllint pipeline as the floor. Both benchmarks share the
// same archive, so their times and peaks describe the same XML. Peak memory comes from forked
// children, while the reader's time is taken in this process. The three counts multiply to 200 *
// 50 * 50 = 500,000 notes, and the label repeats them as fixed text.
constexpr int TRACKS = 200;
constexpr int CLIPS_PER_TRACK = 50;
constexpr int NOTES_PER_CLIP = 50;

void write_project_xml(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Project version=\"1.0\">\n"
         "  <Application name=\"Bench\" version=\"1.0\"/>\n"
         "  <Transport><Tempo unit=\"bpm\" value=\"128\"/>"
         "<TimeSignature numerator=\"4\" denominator=\"4\"/></Transport>\n  <Structure>\n";
  for (int t = 0; t < TRACKS; ++t) {
    // The unsigned multiply wraps and the mask keeps 24 bits, so tracks get scattered but
    // repeatable colours: track 1 gives #3779b1.
    out << fmt::format(
        "    <Track contentType=\"notes\" id=\"t{0}\" name=\"Track {0}\" color=\"#{1:06x}\">"
        "<Channel role=\"regular\" id=\"c{0}\"><Mute value=\"false\"/>"
        "<Pan unit=\"normalized\" value=\"0.5\"/><Volume unit=\"decibel\" value=\"-3\"/>"
        "</Channel></Track>\n",
        t, (t * 2654435761u) & 0xFFFFFF);
  }
  out << "  </Structure>\n  <Arrangement id=\"a\">\n    <Lanes timeUnit=\"beats\" id=\"l\">\n";
  for (int t = 0; t < TRACKS; ++t) {
    out << fmt::format("      <Lanes track=\"t{0}\" id=\"l{0}\"><Clips id=\"cs{0}\">\n", t);
    for (int c = 0; c < CLIPS_PER_TRACK; ++c) {
      // Clips lie end to end, 16 beats each, so a track's last clip starts at beat 784.
      out << fmt::format(
          "        <Clip time=\"{}\" duration=\"16\" playStart=\"0\" name=\"Clip {}\">"
          "<Notes>\n",
          c * 16, c);
      for (int n = 0; n < NOTES_PER_CLIP; ++n) {
        // Times count from the clip's start: the last note begins at 12.25, inside the 16 beats.
        // Keys stay within 36 to 95, and the step of 7 repeats none within a clip.
        out << fmt::format(
            "          <Note time=\"{}\" duration=\"0.25\" channel=\"0\" "
            "key=\"{}\" vel=\"0.787402\" rel=\"0.5\"/>\n",
            n * 0.25, 36 + (n * 7 + t) % 60);
      }
      out << "        </Notes></Clip>\n";
    }
    out << "      </Clips></Lanes>\n";
  }
  out << "    </Lanes>\n  </Arrangement>\n</Project>\n";
}

// `file` is built from `dir`, so `dir` must stay declared first.
struct BigProject {
  test::TempDir dir;
  std::filesystem::path file = dir / "Big.dawproject";
  uint64_t xml_bytes = 0;

  BigProject() {
    write_project_xml(dir / "project.xml");
    // Taken before the XML is deleted below, and so the unpacked size.
    xml_bytes = std::filesystem::file_size(dir / "project.xml");
    // Changing into the folder first stores the entry as plain project.xml, the name the floor's
    // unzip asks for.
    std::string zip =
        fmt::format("cd {} && /usr/bin/zip -q {} project.xml",
                    bench::shell_quote(dir.path().string()), bench::shell_quote(file.string()));
    if (!bench::run_pipeline(zip).ok) std::fputs("bench: zip failed\n", stderr);
    std::filesystem::remove(dir / "project.xml");
  }
};

BigProject& big_project() {
  static BigProject project;
  return project;
}

bool read_once(const BigProject& big) {
  auto p = read_dawproject(big.file, big.dir / "staging", std::nullopt, MapEnv{});
  return p && p->tracks.size() == TRACKS;
}

void BM_ReadDawproject(benchmark::State& state) {
  // Built before the fork, so the child inherits a finished archive and only reads it.
  const BigProject& big = big_project();
  bench::ChildRun measured = bench::measure_in_child([&] { return read_once(big); });
  if (!measured.ok) state.SkipWithError("the read failed");
  for (auto _ : state) {
    if (!read_once(big)) state.SkipWithError("the read failed");
  }
  state.counters["peak_MiB"] = measured.peak_mib;
  state.counters["xml_MiB"] = static_cast<double>(big.xml_bytes) / (1024.0 * 1024.0);
  state.SetLabel("200 tracks, 10,000 clips, 500,000 notes");
}
BENCHMARK(BM_ReadDawproject)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The floor: unpacking project.xml and parsing it, nothing more.
void BM_UnzipAndXmllintFloor(benchmark::State& state) {
  const BigProject& big = big_project();
  std::string command = fmt::format("/usr/bin/unzip -p {} project.xml | /usr/bin/xmllint --noout -",
                                    bench::shell_quote(big.file.string()));
  double peak = 0;
  for (auto _ : state) {
    bench::ChildRun run = bench::run_pipeline(command);
    if (!run.ok) state.SkipWithError("unzip or xmllint failed");
    // Each run's peak is that of its largest single process, not the pipeline's sum.
    peak = std::max(peak, run.peak_mib);
  }
  state.counters["peak_MiB"] = peak;
  state.SetLabel("unzip -p | xmllint --noout");
}
// Real time, because the work happens in child processes that this process's CPU time would miss.
BENCHMARK(BM_UnzipAndXmllintFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace quenlo
