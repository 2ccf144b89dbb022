/*
 * Checks how a transport command becomes keypad key events for Cubase's project window. A command
 * looks up that window, makes it key and posts its events, which reach the fixture's local monitor
 * once the run loop is turned, so a test calls run_due before it compares posted() with the
 * expected keys. The application object and KNOWN_PROJECT_PATH are shared by the whole process, so
 * SetUp clears both before it opens the two windows.
 */
#include "mac/transport_commands.h"

#include <gtest/gtest.h>

#include "../test_support.h"
#include "appkit/application.h"
#include "mac/project_window.h"
#include "test_objects.h"
#include "test_seams.h"

namespace quenlo {
namespace {

using appkit::app;

// The part of a key event that differs between commands; the fields common to all of them are
// checked one by one over `seen`.
struct Posted {
  appkit::EventType type;
  uint16_t key_code;
  std::string characters;
  bool operator==(const Posted&) const = default;
};

struct TransportCommands : ::testing::Test {
  test::DataFolder data;
  test::TestSeams doubles;
  const Seams seams = test::instance_seams(data.env, doubles.spawner);  // the log goes to `data`
  std::vector<appkit::Event> seen;
  std::shared_ptr<appkit::Window> plugin_window;
  std::shared_ptr<appkit::Window> project;

  void SetUp() override {
    app().reset();
    // The path outlives a test, so one left by an earlier test would steer the window lookup here.
    KNOWN_PROJECT_PATH.set(std::nullopt);
    project = app().make_window(appkit::make_rect(0, 0, 100, 100), "Cubase Pro Project - Song");
    plugin_window = app().make_window(appkit::make_rect(0, 0, 10, 10), "Lyvo Quenlo");
    // The plug-in's window starts as key, so a project window that is key afterward got there by
    // the command.
    plugin_window->make_key_window();
    // Handing the event back lets it go on to its window. The monitor captures the fixture, so it
    // must not outlive it.
    app().add_local_monitor([this](const appkit::Event& e) -> std::optional<appkit::Event> {
      seen.push_back(e);
      return e;
    });
  }
  void TearDown() override { app().reset(); }
  std::vector<Posted> posted() const {
    std::vector<Posted> out;
    for (const auto& e : seen) out.push_back({e.type, e.key_code, e.characters});
    return out;
  }
};

constexpr auto kDown = appkit::EventType::KeyDown;
constexpr auto kUp = appkit::EventType::KeyUp;

TEST_F(TransportCommands, EachCommandPostsItsKeypadKeysToTheProjectWindow) {
  struct Case {
    TransportCommand command;
    const char* name;
    std::vector<Posted> keys;
  };
  for (const Case& c : std::vector<Case>{
           {TransportCommand::PlayFromLeftLocator,
            "PlayFromLeftLocator",
            {{kDown, 0x53, "1"}, {kUp, 0x53, "1"}, {kDown, 0x4C, "\x03"}, {kUp, 0x4C, "\x03"}}},
           {TransportCommand::ToLeftLocator,
            "ToLeftLocator",
            {{kDown, 0x53, "1"}, {kUp, 0x53, "1"}}},
           {TransportCommand::Play, "Play", {{kDown, 0x4C, "\x03"}, {kUp, 0x4C, "\x03"}}},
           {TransportCommand::Stop, "Stop", {{kDown, 0x52, "0"}, {kUp, 0x52, "0"}}},
       }) {
    SCOPED_TRACE(c.name);
    seen.clear();
    // The case before left the project window key, which would let the is_key check below pass
    // without the command.
    plugin_window->make_key_window();
    EXPECT_STREQ(transport_command_name(c.command), c.name);
    ASSERT_TRUE(send_transport_command(c.command));
    EXPECT_TRUE(project->is_key());
    EXPECT_TRUE(seen.empty());  // posted, not sent: they arrive in a later turn
    app().run_loop().run_due();
    EXPECT_EQ(posted(), c.keys);
    for (size_t i = 0; i < seen.size(); ++i) {
      const appkit::Event& e = seen[i];
      EXPECT_EQ(e.modifier_flags, appkit::kNumericPadFlag);
      EXPECT_EQ(e.window_number, project->number());
      EXPECT_EQ(e.characters_ignoring_modifiers, e.characters);
      EXPECT_FALSE(e.is_repeat);
      EXPECT_EQ(e.location_in_window, (appkit::Point{0, 0}));
      if (e.type == kUp) {
        // In each expected list an up follows its own down, so i - 1 is at least 0 here and names
        // that down. The release is stamped 0.001 seconds later.
        EXPECT_DOUBLE_EQ(e.timestamp, seen[i - 1].timestamp + 0.001);
      }
    }
  }
}

TEST_F(TransportCommands, WithoutAProjectWindowNothingIsPostedAndTheQueuedRunnerLogsIt) {
  app().close_window(*project);
  auto sent = send_transport_command(TransportCommand::Stop);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "Cubase’s project window wasn’t found.");
  // The queued runner gives its caller no result, so a failure shows in the log line, which joins
  // the command's name and the error.
  run_transport_command_on_main(seams, TransportCommand::ToLeftLocator);
  EXPECT_EQ(data.count_containing("transport"), 0u);  // queued, not run yet
  app().run_loop().run_due();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(data.count_containing("transport ToLeftLocator: Cubase’s project window wasn’t found."),
            1u);
}

TEST_F(TransportCommands, TheQueuedRunnerSendsAndLogsNothingOnSuccess) {
  run_transport_command_on_main(seams, TransportCommand::Play);
  app().run_loop().run_due();
  EXPECT_EQ(posted(), (std::vector<Posted>{{kDown, 0x4C, "\x03"}, {kUp, 0x4C, "\x03"}}));
  EXPECT_EQ(data.count_containing("transport"), 0u);
}

TEST_F(TransportCommands, TheKnownProjectsWindowIsPreferredOverTheTitleFallback) {
  auto other = app().make_window(appkit::make_rect(0, 0, 100, 100), "Cubase Pro Project - Other");
  other->make_key_window();  // main and key: the title fallback would take it
  project->represented_filename = "/Projects/Song.cpr";
  // Both windows carry a project title, so the file path must tell them apart: it equals the
  // represented file of `project`, and that outranks `other` being key.
  KNOWN_PROJECT_PATH.set("/Projects/Song.cpr");
  ASSERT_TRUE(send_transport_command(TransportCommand::Stop));
  EXPECT_TRUE(project->is_key());
  // Two project windows and no path: the lookup does not guess, the title fallback takes the
  // main window.
  KNOWN_PROJECT_PATH.set(std::nullopt);
  other->make_key_window();
  ASSERT_TRUE(send_transport_command(TransportCommand::Stop));
  EXPECT_TRUE(other->is_key());
}

TEST_F(TransportCommands, AHostThatClosesTheProjectWindowAsItBecomesKeyIsNotUsedAfterward) {
  // Objective-C class names are shared by the process, so the pair needs a name of its own. The
  // method is added before the pair is registered, and the observer is made after.
  auto cls = appkit::objc_allocate_class_pair(appkit::objc_get_class("NSObject"),
                                              test::unique_class("ClosesOnBecomingKey"));
  appkit::class_add_method(*cls,
                           "windowDidBecomeKey:", [](appkit::Object&, const appkit::Message& m) {
                             app().close_window(*static_cast<appkit::Window*>(m.object));
                             return appkit::Reply{};
                           });
  appkit::objc_register_class_pair(cls);
  auto observer = std::make_shared<appkit::Object>(cls);
  app().notifications().add_observer(
      observer, "windowDidBecomeKey:", appkit::kWindowDidBecomeKeyNotification, project.get());
  // Taken now because the window is gone after the command, while its events still carry its
  // number.
  const auto number = static_cast<int64_t>(project->number());
  project.reset();  // the application's list held the only other reference
  ASSERT_TRUE(send_transport_command(TransportCommand::Stop));
  EXPECT_EQ(app().windows().size(), 1u);  // only the plug-in's window is left
  EXPECT_EQ(app().key_window(), nullptr);
  app().run_loop().run_due();
  ASSERT_EQ(posted(), (std::vector<Posted>{{kDown, 0x52, "0"}, {kUp, 0x52, "0"}}));
  EXPECT_EQ(seen[0].window_number, number);
  // A class pair may be disposed only once no instance of it is left, so the observer goes first.
  observer.reset();
  appkit::objc_dispose_class_pair(cls);
}

}  // namespace
}  // namespace quenlo
