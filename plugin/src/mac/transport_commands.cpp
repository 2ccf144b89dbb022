/*
 * Turns a transport command into numeric-keypad keys posted to the application's event queue for
 * the project window. send_transport_command belongs on the main thread, as the window lookups
 * require; run_transport_command_on_main queues it there, returns at once and logs a failure,
 * whereas run_on_main_and_wait queues an action and holds the caller until it ends or the time is
 * up. Success of a command means that a window was found and its keys were handed over, not that
 * the transport moved.
 */
#include "mac/transport_commands.h"

#include <fmt/format.h>

#include <atomic>
#include <memory>

#include "appkit/application.h"
#include "base/log.h"
#include "mac/appkit_text.h"
#include "mac/project_window.h"

namespace quenlo {
namespace {

// The order counts: the first key goes to the left locator, as kToLeftLocatorKeys does alone, and
// the second starts playback from there.
constexpr KeypadKey kPlayFromLeftLocatorKeys[] = {kKeypad1, kKeypadEnter};
constexpr KeypadKey kToLeftLocatorKeys[] = {kKeypad1};
constexpr KeypadKey kPlayKeys[] = {kKeypadEnter};
constexpr KeypadKey kStopKeys[] = {kKeypad0};

void post_key(appkit::EventType type, appkit::Window& window, uint16_t key_code,
              const std::optional<std::string>& characters, double timestamp) {
  auto event = appkit::key_event(type, {0, 0}, appkit::kNumericPadFlag, timestamp, window.number(),
                                 characters, characters, false, key_code);
  // False puts the event at the end of the queue, so key-down, key-up and the next key arrive in
  // the order posted. An event that couldn't be made is skipped without an error.
  if (event) appkit::app().post_event(std::move(*event), false);
}

}  // namespace

const char* transport_command_name(TransportCommand command) {
  switch (command) {
    case TransportCommand::PlayFromLeftLocator:
      return "PlayFromLeftLocator";
    case TransportCommand::ToLeftLocator:
      return "ToLeftLocator";
    case TransportCommand::Play:
      return "Play";
    case TransportCommand::Stop:
      return "Stop";
  }
  return "?";
}

std::span<const KeypadKey> transport_keys(TransportCommand command) {
  switch (command) {
    case TransportCommand::PlayFromLeftLocator:
      return kPlayFromLeftLocatorKeys;
    case TransportCommand::ToLeftLocator:
      return kToLeftLocatorKeys;
    case TransportCommand::Play:
      return kPlayKeys;
    case TransportCommand::Stop:
      return kStopKeys;
  }
  return {};
}

void post_keypad_key(appkit::Window& window, uint16_t key_code, std::string_view character) {
  double timestamp = appkit::app().system_uptime();
  std::optional<std::string> characters = nsstring_from_text(character);
  post_key(appkit::EventType::KeyDown, window, key_code, characters, timestamp);
  post_key(appkit::EventType::KeyUp, window, key_code, characters, timestamp + 0.001);
}

std::expected<void, std::string> send_transport_command(TransportCommand command) {
  appkit::Window* window = find_project_window();
  // The first lookup also gives up when two windows match equally; this one then settles for the
  // main window or the first with a project title.
  if (window == nullptr) window = find_project_window_by_title();
  if (window == nullptr) return std::unexpected("Cubase\u2019s project window wasn\u2019t found.");
  // The host hears the window become key and may close it there; it must outlive the keys.
  auto hold = window->shared_from_this();
  window->make_key_window();
  for (const KeypadKey& key : transport_keys(command))
    post_keypad_key(*window, key.key_code, key.character);
  return {};
}

void run_transport_command_on_main(const Seams& seams, TransportCommand command) {
  appkit::app().run_loop().async([seams, command] {
    // An exception must not leave the task and unwind into the host's run loop.
    try {
      if (auto sent = send_transport_command(command); !sent)
        log_line(seams.env,
                 fmt::format("transport {}: {}", transport_command_name(command), sent.error()));
    } catch (...) {
      log_line(seams.env, "transport: recovered from an error");
    }
  });
}

bool run_on_main_and_wait(const Seams& seams, std::function<bool()> action) {
  // Room for one answer; the task keeps it alive when nobody waits any more.
  struct Answer {
    std::atomic<bool> done{false};  // the task ended, with an answer or without
    std::atomic<bool> value{false};
  };
  auto answer = std::make_shared<Answer>();
  // The task keeps its own copy of the record, so it may run after this wait gave up.
  appkit::app().run_loop().async([answer, action = std::move(action), seams] {
    try {
      answer->value = action();
    } catch (...) {
      answer->value = false;  // ended without answering
    }
    // Set after the value, so whoever sees done reads the final answer, and before the
    // notification, so the woken wait finds its condition true.
    answer->done = true;
    seams.waiter.notify();
  });
  MonoTime deadline = seams.clock.mono_now() + kMainThreadWait;
  bool in_time = seams.waiter.wait_until(deadline, [&answer] { return answer->done.load(); });
  // False can mean that the action said no, threw or wasn't finished in time; in the last case it
  // may still run later.
  return in_time && answer->value.load();
}

}  // namespace quenlo
