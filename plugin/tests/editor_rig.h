#pragma once
// An editor in a window of its own, without a host: the plug-in's editor object over an engine
// that no thread steps, drawn by the window shell on a fake clock. Tests tick it 15 ms at a time
// and press widgets by their labels.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "engine/engine_deps.h"
#include "fake_clock.h"
#include "lib/editor_object.h"
#include "look/font_set.h"
#include "shell/gui_window.h"
#include "test_support.h"

namespace quenlo::test {

// Puts `made` in the cell in place of its engine. An engine's seams are fixed at its creation, so
// a test that needs other seams makes a new engine; the cell, its lock and every reference to
// the cell's engine stay as they are.
inline void replace_engine(EngineCell& cell, Engine made) {
  std::destroy_at(&cell.engine);
  std::construct_at(&cell.engine, std::move(made));
  cell.engine.lock = &cell.mutex;
}

struct EditorRig {
  DataFolder data;
  MapEnv env{{DATA_DIR_VAR, data.path().string()}};
  FakeClock clock;   // the window shell's (the run loop's) clock
  FakeClock timing;  // times the frames
  std::shared_ptr<EditorWindowState> window_state = std::make_shared<EditorWindowState>();
  std::shared_ptr<ChannelParams> params = std::make_shared<ChannelParams>(window_state);
  std::shared_ptr<PluginShared> shared = std::make_shared<PluginShared>();
  RecordingOpener opener;  // no test opens a real browser
  // The engine's and the instance's: real time, threads and tools on the rig's environment.
  Seams seams{system_clock(),       system_sleeper(),     env,
              system_spawner(),     system_tool_runner(), opener,
              system_socket_wait(), system_waiter()};
  SharedEngine engine = std::make_shared<EngineCell>(Engine(engine_deps_for(seams)));
  std::unique_ptr<ChannelEditor> editor =
      std::make_unique<ChannelEditor>(window_state, EditorUiState{}, params, shared, engine, seams);
  std::unique_ptr<shell::GuiWindow> window;

  // The warm-up has read the fonts before a window opens, as it normally has.
  EditorRig() {
    editor->set_timing_clock(timing);
    (void)font_set_cell().force();
  }

  void open(gui::Vec2 size = {560, 680}) {
    shell::GuiCallbacks callbacks;
    callbacks.build = [this](gui::Context& gui) { editor->build(gui); };
    callbacks.update = [this](gui::Context& gui) { editor->update(gui); };
    auto opened = shell::GuiWindow::open(size, 1.0f, clock, callbacks);
    ASSERT_TRUE(opened) << opened.error();
    window = std::move(*opened);
    window->paint_only_when_read(true);  // the pictures saved are painted; other frames needn't be
  }
  // One tick of the frame timer 15 ms after the last; true when it drew.
  bool tick() {
    clock.advance(std::chrono::milliseconds(15));
    return window->tick();
  }
  int frames_in(int ticks) {
    int drawn = 0;
    for (int i = 0; i < ticks; ++i) drawn += tick() ? 1 : 0;
    return drawn;
  }
  // Ticks until the screen shows what was asked of it: the queued input fed, two frames more (a
  // new popup measures itself in a hidden frame first), then as long as a change is due by the
  // next tick. Animations (spinners, busy bars, the frames kept coming after input) are not
  // waited for. A change still due after max_frames ticks is a screen that never settles.
  void settle(int max_frames = 200) {
    int after_input = 0;
    for (int i = 0; i < max_frames; ++i) {
      bool feeding = window->context().has_pending_input();
      tick();
      after_input = feeding ? 0 : after_input + 1;
      std::optional<MonoTime> due = window->context().repaint().change_due_at();
      bool change = due && *due <= clock.mono_now() + std::chrono::milliseconds(15);
      if (after_input >= 2 && !change && !window->context().has_pending_input()) return;
    }
    ADD_FAILURE() << "the editor still asks for a changed frame after " << max_frames << " ticks";
  }
  gui::Vec2 centre_of(const std::string& label) {
    const gui::WidgetEntry* w = window->context().widgets().find(label);
    EXPECT_NE(w, nullptr) << "no widget " << label;
    return w != nullptr ? w->rect.center() : gui::Vec2{};
  }
  void press(gui::Vec2 at, bool down) {
    window->push_event(gui::PointerButtonEvent{at, gui::PointerButton::Primary, down, {}});
  }
  void move(gui::Vec2 at) { window->push_event(gui::PointerMoved{at}); }
  // A person's click: move there, press and release, all before the next frame.
  void click(const std::string& label) {
    gui::Vec2 at = centre_of(label);
    move(at);
    press(at, true);
    press(at, false);
  }
  EditorUiState ui() const {
    return editor->read_ui([](const EditorUiState& ui) { return ui; });
  }
};

}  // namespace quenlo::test
