// CPU time of one editor frame (the whole process: the toolkit pass and the painting, whose
// rasteriser runs on threads of its own) of the "full" demo screen at 560 x 680, next to Dear
// ImGui's own demo window drawn by the same kind of context and painter at the same size.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "base/log.h"
#include "engine/demo.h"
#include "engine/engine_deps.h"
#include "fake_clock.h"
#include "lib/editor_object.h"
#include "look/font_set.h"
#include "map_env.h"
#include "recording_opener.h"
#include "shell/gui_window.h"

namespace quenlo {
namespace {

constexpr gui::Vec2 kSize{560, 680};

// A data folder of its own for the demo project and the log, made before any thread runs.
const std::filesystem::path& bench_data_folder() {
  static const auto* folder = [] {
    char pattern[] = "/tmp/quenlo-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    auto* path = new std::filesystem::path(made != nullptr ? made : "/tmp");
    ::setenv(DATA_DIR_VAR, path->c_str(), 1);
    return path;
  }();
  return *folder;
}

struct EditorScreen {
  MapEnv env{{DATA_DIR_VAR, bench_data_folder().string()}, {"LYVO_QUENLO_DEMO", "full"}};
  FakeClock clock;
  RecordingOpener opener;
  Seams seams{system_clock(),       system_sleeper(),     env,
              system_spawner(),     system_tool_runner(), opener,
              system_socket_wait(), system_waiter()};
  std::shared_ptr<EditorWindowState> window_state = std::make_shared<EditorWindowState>();
  std::shared_ptr<ChannelParams> params = std::make_shared<ChannelParams>(window_state);
  std::shared_ptr<PluginShared> shared = std::make_shared<PluginShared>();
  SharedEngine engine =
      std::make_shared<EngineCell>(build_demo_engine(engine_deps_for(seams), "full"));
  ChannelEditor editor{window_state, EditorUiState{}, params, shared, engine, seams};
  std::unique_ptr<shell::GuiWindow> window;

  // `draw` gets the screen, so the editor's callbacks can reach its editor.
  explicit EditorScreen(const std::function<shell::GuiCallbacks(EditorScreen&)>& draw) {
    (void)font_set_cell().force();
    window = std::move(*shell::GuiWindow::open(kSize, 1.0f, clock, draw(*this)));
  }
  void frame() {
    clock.advance(std::chrono::milliseconds(15));
    window->context().request_repaint();
    window->tick();
  }
};

void run(benchmark::State& state, EditorScreen& screen) {
  for (int i = 0; i < 10; ++i) screen.frame();  // fonts in, panels measured
  for (auto _ : state) screen.frame();
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(screen.window->context().imgui());
  if (ImDrawData* drawn = ImGui::GetDrawData()) state.counters["vertices"] = drawn->TotalVtxCount;
  ImGui::SetCurrentContext(previous);
}

shell::GuiCallbacks editor_callbacks(EditorScreen& self) {
  shell::GuiCallbacks callbacks;
  callbacks.build = [&self](gui::Context& gui) { self.editor.build(gui); };
  callbacks.update = [&self](gui::Context& gui) { self.editor.update(gui); };
  return callbacks;
}

void BM_EditorFrame_FullDemo(benchmark::State& state) {
  EditorScreen screen(editor_callbacks);
  run(state, screen);
}
BENCHMARK(BM_EditorFrame_FullDemo)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The demo screen over a longer history of the project: from 17 older runs on, the 20 runs shown
// are the same, so a frame should cost about the same however many older runs the history holds.
void BM_EditorFrame_FullDemoWithOlderRuns(benchmark::State& state) {
  EditorScreen screen(editor_callbacks);
  {
    std::lock_guard lock(screen.engine->mutex);
    Chat& chat = screen.engine->engine.chats.chats.front();
    const Request model = chat.requests.front();
    for (int64_t i = 0; i < state.range(0); ++i) {
      Request older = model;
      older.id = "older-" + std::to_string(i);
      older.created_at = model.created_at - 1000 - i;
      chat.requests.push_back(std::move(older));
    }
  }
  run(state, screen);
}
BENCHMARK(BM_EditorFrame_FullDemoWithOlderRuns)
    ->Arg(17)
    ->Arg(1000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// The demo screen with many more takes in its first run than the window shows: the takes out
// of sight should cost little next to those in sight.
void BM_EditorFrame_FullDemoWithTakesOutOfSight(benchmark::State& state) {
  EditorScreen screen(editor_callbacks);
  {
    std::lock_guard lock(screen.engine->mutex);
    Request& first = screen.engine->engine.chats.chats.front().requests.front();
    const Take model = first.takes.front();
    for (int64_t i = 0; i < state.range(0); ++i) {
      Take more = model;
      more.clip_id = "more-" + std::to_string(i);
      more.number = static_cast<uint32_t>(first.takes.size() + 1);
      first.takes.push_back(std::move(more));
    }
  }
  run(state, screen);
}
BENCHMARK(BM_EditorFrame_FullDemoWithTakesOutOfSight)
    ->Arg(20)
    ->Arg(500)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// The demo screen with long lists that the records only store (the settings' lists, the known
// audio of each prepared project): a frame should cost about the same however long they are.
void BM_EditorFrame_FullDemoWithLongStoredLists(benchmark::State& state) {
  EditorScreen screen(editor_callbacks);
  {
    std::lock_guard lock(screen.engine->mutex);
    Engine& e = screen.engine->engine;
    const auto count = static_cast<size_t>(state.range(0));
    e.settings.tutorial_seen_for.assign(count, "seen");
    e.settings.auto_prepared.assign(count, "/music/Song.cpr");
    for (LinkedProject& link : e.links)
      for (size_t i = 0; i < count; ++i) link.known_audio[std::to_string(i)] = "held";
  }
  run(state, screen);
}
BENCHMARK(BM_EditorFrame_FullDemoWithLongStoredLists)
    ->Arg(0)
    ->Arg(100000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

void BM_ImGuiDemoWindow(benchmark::State& state) {
  EditorScreen screen([](EditorScreen& self) {
    shell::GuiCallbacks callbacks;
    callbacks.build = [&self](gui::Context& gui) {
      install_fonts(gui, self.seams);
    };  // the same fonts
    callbacks.update = [](gui::Context&) {
      // The demo places its window itself on first use (off to the right); keep it on screen,
      // filling the window as the editor's panels do.
      ImGui::SetWindowPos("Dear ImGui Demo", ImVec2(0, 0));
      ImGui::SetWindowSize("Dear ImGui Demo", ImVec2(kSize.x, kSize.y));
      ImGui::ShowDemoWindow();
    };
    return callbacks;
  });
  run(state, screen);
}
BENCHMARK(BM_ImGuiDemoWindow)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quenlo
