// Reading Cubase's recent projects from one Defaults.xml text, which the engine thread does every
// 2 s: a plain list of items, and the same strings below items nested as deep as the reader
// allows. The nested list should cost about what the plain one does, not once per item around.
#include <benchmark/benchmark.h>

#include <string>

#include "cubase/cubase_installs.h"

namespace quenlo {
namespace {

constexpr size_t STRINGS = 200'000;
constexpr size_t NESTED_ITEMS = MAX_RECENT_XML_DEPTH - 2;

std::string list_of(const std::string& body) {
  return "<member name=\"GRecentDocumentPaths\"><list>" + body + "</list></member>";
}

std::string strings() {
  std::string out;
  for (size_t i = 0; i < STRINGS; ++i) out += "<string name=\"Other\" value=\"x\"/>";
  return out + "<string name=\"Path\" value=\"/p/\"/><string name=\"Name\" value=\"S.cpr\"/>";
}

void run(benchmark::State& state, const std::string& text, size_t projects) {
  for (auto _ : state) {
    auto found = recent_projects_in_defaults(text);
    if (found.size() != projects) state.SkipWithError("unexpected project count");
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_RecentPlainItem(benchmark::State& state) {
  run(state, list_of("<item>" + strings() + "</item>"), 1);
}
BENCHMARK(BM_RecentPlainItem)->Unit(benchmark::kMillisecond);

void BM_RecentNestedItems(benchmark::State& state) {
  std::string open, close;
  for (size_t i = 0; i < NESTED_ITEMS; ++i) {
    open += "<item>";
    close += "</item>";
  }
  run(state, list_of(open + strings() + close), NESTED_ITEMS);
}
BENCHMARK(BM_RecentNestedItems)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quenlo
