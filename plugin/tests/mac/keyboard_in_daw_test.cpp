// The keyboard hand-over as a person meets it in the simulated DAW: the plug-in's window holds
// the real editor; the host keeps its own view first responder there and offers each key to the
// plug-in through the VST3 view, acting on it itself when the plug-in declines.
#include <gtest/gtest.h>

#include <filesystem>

#include "editor/keyboard_upkeep.h"
#include "engine/engine_deps.h"
#include "keyboard_state.h"
#include "lib/editor_object.h"
#include "lib/startup.h"
#include "look/font_set.h"
#include "mac/host_key_routing.h"
#include "mac/keyboard_handover.h"
#include "mac/plugin_view.h"
#include "mac/text_input_view.h"
#include "recording_opener.h"
#include "shell/png_file.h"
#include "sim_host.h"
#include "vst3/view.h"

namespace quenlo {
namespace {

class KeyboardInDaw : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)font_set_cell().force();
    store_hook_once(mac::FORWARD_KEY_HOOK, &forward_key_to_project_window);
    sim.env.set(DATA_DIR_VAR, sim.data.path().string());
    editor = std::make_unique<ChannelEditor>(window_state, EditorUiState{}, params, shared, engine,
                                             seams);
    editor->set_object_lock(object_lock);
    // The test reads the window's widgets through the context the Create panel draws in.
    PanelContents create = editor->panels().create_panel;
    editor->panels().create_panel = [this, create](gui::Context& g, EditorUiState& ui,
                                                   ChannelEditor& e, const FrameSnapshot& s) {
      context = &g;
      create(g, ui, e, s);
    };
    plugin_window = appkit::app().make_window(appkit::make_rect(200, 100, 560, 680), "Lyvo Quenlo");
    plugin_window->set_content_view(appkit::make_view(appkit::objc_get_class("NSView"), {}));
    view = editor->create_view(nullptr);
    ASSERT_EQ(view->attached(plugin_window->content_view().get(), vst3::kPlatformTypeNSView),
              vst3::kResultOk);
    plugin_view = mac::find_plugin_view(plugin_window->content_view().get(), 0);
    ASSERT_NE(plugin_view, nullptr);
    // The host: a key its own view has first is offered to the plug-in, and kept when taken.
    monitor = appkit::app().add_local_monitor([this](const appkit::Event& e) {
      return offer(e) ? std::nullopt : std::optional<appkit::Event>(e);
    });
    frames(10);
  }
  void TearDown() override {
    appkit::app().remove_local_monitor(monitor);
    view->removed();
    view->release();
    editor.reset();
    plugin_window.reset();
    test::reset_keyboard_state();
  }

  bool offer(const appkit::Event& e) {
    appkit::Window* key = appkit::app().key_window();
    if (key != plugin_window.get() || key->first_responder() == plugin_view) return false;
    if (e.type != appkit::EventType::KeyDown && e.type != appkit::EventType::KeyUp) return false;
    char16_t c = e.characters.size() == 1 ? static_cast<char16_t>(e.characters[0]) : 0;
    auto r =
        e.type == appkit::EventType::KeyDown ? view->onKeyDown(c, 0, 0) : view->onKeyUp(c, 0, 0);
    if (r == vst3::kResultOk) return true;
    // Declined: the host's own key commands act on it in the project window.
    sim.daw->project_window().send_event(e);
    return true;
  }

  void frames(int n) {
    for (int i = 0; i < n; ++i) sim.loop().run_for(std::chrono::milliseconds(15));
  }
  gui::Vec2 centre_of(const std::string& label) {
    const gui::WidgetEntry* w = context != nullptr ? context->widgets().find(label) : nullptr;
    EXPECT_NE(w, nullptr) << label;
    return w != nullptr ? w->rect.center() : gui::Vec2{};
  }
  void picture(const std::string& name) {
    appkit::View& drawing = *plugin_view->subviews().front();
    std::optional<appkit::Bitmap> bitmap = drawing.contents ? drawing.contents() : std::nullopt;
    ASSERT_TRUE(bitmap.has_value());
    std::filesystem::create_directories(QUENLO_TEST_PICTURES);
    EXPECT_TRUE(shell::write_png(std::string(QUENLO_TEST_PICTURES) + "/" + name,
                                 gui::RgbaImage{bitmap->width, bitmap->height, bitmap->rgba}));
  }
  void send(appkit::EventType type, const std::string& chars, uint16_t code, uint64_t flags = 0) {
    appkit::Event e;
    e.type = type;
    e.characters = chars;
    e.characters_ignoring_modifiers = chars;
    e.key_code = code;
    e.modifier_flags = flags;
    e.timestamp = time += 0.05;
    appkit::app().send_event(e);
  }
  void type(const std::string& text) {
    for (char c : text) {
      send(appkit::EventType::KeyDown, std::string(1, c), 0);
      send(appkit::EventType::KeyUp, std::string(1, c), 0);
      frames(1);
    }
  }
  void click_at(gui::Vec2 at) {
    for (auto t : {appkit::EventType::LeftMouseDown, appkit::EventType::LeftMouseUp}) {
      appkit::Event e;
      e.type = t;
      e.location_in_window = plugin_view->convert_to_window({at.x, at.y});
      e.window_number = plugin_window->number();
      e.timestamp = time += 0.05;
      appkit::app().send_event(e);
      frames(2);
    }
  }
  std::string styles() {
    return editor->read_ui([](const EditorUiState& ui) { return ui.styles; });
  }

  test::SimHost sim;
  std::shared_ptr<EditorWindowState> window_state = std::make_shared<EditorWindowState>();
  std::shared_ptr<ChannelParams> params = std::make_shared<ChannelParams>(window_state);
  std::shared_ptr<PluginShared> shared = std::make_shared<PluginShared>();
  RecordingOpener opener;  // no test opens a real browser
  // The engine's and the editor's: real time, threads and tools on the simulated host's data
  // folder.
  Seams seams{system_clock(),       system_sleeper(),     sim.env,
              system_spawner(),     system_tool_runner(), opener,
              system_socket_wait(), system_waiter()};
  SharedEngine engine = std::make_shared<EngineCell>(Engine(engine_deps_for(seams)));
  std::unique_ptr<ChannelEditor> editor;
  fw::ObjectLock object_lock;
  std::shared_ptr<appkit::Window> plugin_window;
  vst3::IPlugView* view = nullptr;
  appkit::View* plugin_view = nullptr;
  uint64_t monitor = 0;
  double time = 500;
  gui::Context* context = nullptr;
};

TEST_F(KeyboardInDaw, TypingIntoTheStyleFieldWhileTheHostKeepsItsViewFirstPutsTheTextThere) {
  ASSERT_NE(context, nullptr);
  click_at(centre_of("style"));
  frames(4);
  EXPECT_EQ(appkit::app().key_window(), plugin_window.get());
  EXPECT_TRUE(mac::TEXT_FIELD_ACTIVE.load());
  // The host takes the first responder back in its own plug-in window; the field stays edited.
  plugin_window->make_first_responder(plugin_window->content_view().get());
  frames(4);
  EXPECT_TRUE(mac::TEXT_FIELD_ACTIVE.load());
  sim.env.set("LYVO_QUENLO_TEST_LOG_TEXT", "1");
  type("Lo-fi");
  frames(4);
  EXPECT_EQ(styles(), "Lo-fi");
  EXPECT_EQ(sim.log("keys: a key Cubase handed over went through the text input").size(), 5u);
  EXPECT_TRUE(sim.daw->events("transport:").empty());
  picture("keyboard-style-field-typed.png");
}

TEST_F(KeyboardInDaw, KeysHandedOverOutsideAnAppKitEventReachTheFieldInTheNextFrames) {
  click_at(centre_of("style"));
  frames(4);
  ASSERT_TRUE(mac::TEXT_FIELD_ACTIVE.load());
  for (char16_t c : std::u16string(u"Dub")) {
    EXPECT_EQ(view->onKeyDown(c, 0, 0), vst3::kResultOk);
    EXPECT_EQ(view->onKeyUp(c, 0, 0), vst3::kResultOk);
  }
  EXPECT_EQ(shared->host_keys.size(), 6u);
  frames(3);
  EXPECT_EQ(shared->host_keys.size(), 0u);
  EXPECT_EQ(styles(), "Dub");
  EXPECT_EQ(view->onKeyDown(u'\r', 4, 0), vst3::kResultOk);  // Return ends editing
  frames(4);
  EXPECT_FALSE(mac::TEXT_FIELD_ACTIVE.load());
  EXPECT_EQ(view->onKeyDown(u'x', 0, 0), vst3::kResultFalse);
  EXPECT_EQ(styles(), "Dub");
}

TEST_F(KeyboardInDaw, ClosingTheWindowWhileAFieldIsEditedLeavesTheHostItsKeys) {
  click_at(centre_of("style"));
  frames(4);
  ASSERT_TRUE(mac::TEXT_FIELD_ACTIVE.load());
  // The host closes the editor with the field still edited, and no other plug-in window draws.
  view->removed();
  frames(100);
  EXPECT_FALSE(mac::TEXT_FIELD_ACTIVE.load());
  EXPECT_FALSE(shared->text_field_editing.load());
  // Keys the host offers after the close, to the closed view or to a new one before its first
  // frame, are the host's.
  EXPECT_EQ(view->onKeyDown(u' ', 7, 0), vst3::kResultFalse);
  vst3::IPlugView* reopened = editor->create_view(nullptr);
  ASSERT_EQ(reopened->attached(plugin_window->content_view().get(), vst3::kPlatformTypeNSView),
            vst3::kResultOk);
  EXPECT_EQ(reopened->onKeyDown(u' ', 7, 0), vst3::kResultFalse);
  EXPECT_EQ(shared->host_keys.size(), 0u);
  reopened->removed();
  reopened->release();
}

TEST_F(KeyboardInDaw, ClickingIntoTheProjectWindowEndsEditingAtOnce) {
  click_at(centre_of("style"));
  frames(4);
  ASSERT_TRUE(mac::TEXT_FIELD_ACTIVE.load());
  sim.daw->project_window().make_key_window();
  frames(2);
  EXPECT_FALSE(mac::TEXT_FIELD_ACTIVE.load());
  frames(120);  // past the take-back's time: the keyboard stays with the host
  EXPECT_EQ(appkit::app().key_window(), &sim.daw->project_window());
  EXPECT_TRUE(sim.log("keys:").empty());
}

TEST_F(KeyboardInDaw, WithNoFieldEditedTheKeypadReachesTheTransport) {
  EXPECT_FALSE(mac::TEXT_FIELD_ACTIVE.load());
  plugin_window->make_key_window();
  // The plug-in view first: its keys for the host go to the project window.
  plugin_window->make_first_responder(plugin_view);
  send(appkit::EventType::KeyDown, "\x03", daw_sim::kKeypadEnter, appkit::kNumericPadFlag);
  send(appkit::EventType::KeyUp, "\x03", daw_sim::kKeypadEnter, appkit::kNumericPadFlag);
  // The host's own view first: the plug-in declines the key and the host acts on it.
  plugin_window->make_key_window();
  plugin_window->make_first_responder(plugin_window->content_view().get());
  send(appkit::EventType::KeyDown, "0", daw_sim::kKeypad0, appkit::kNumericPadFlag);
  frames(2);
  EXPECT_EQ(sim.daw->events("transport:").size(), 2u);
  ASSERT_FALSE(sim.daw->events("transport: playing").empty());
  ASSERT_FALSE(sim.daw->events("transport: stopped").empty());
  EXPECT_EQ(styles(), "");
}

TEST_F(KeyboardInDaw, WhenEditingEndsTheProjectWindowGetsTheKeyboardBack) {
  click_at(centre_of("style"));
  frames(4);
  type("ok");
  send(appkit::EventType::KeyDown, "\r", daw_sim::kReturnKey);
  send(appkit::EventType::KeyUp, "\r", daw_sim::kReturnKey);
  frames(6);
  EXPECT_EQ(styles(), "ok");
  EXPECT_FALSE(mac::TEXT_FIELD_ACTIVE.load());
  EXPECT_EQ(appkit::app().key_window(), &sim.daw->project_window());
  EXPECT_EQ(sim.log("keys: handed back to the project window").size(), 1u);
}

}  // namespace
}  // namespace quenlo
