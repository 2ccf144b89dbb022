#pragma once
// The host's transport through its numeric-keypad key commands, posted to the project window,
// and the runner that lets a worker thread have main-thread work done and wait for its answer.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "appkit/window.h"
#include "base/seams.h"

namespace quenlo {

enum class TransportCommand : uint8_t { PlayFromLeftLocator, ToLeftLocator, Play, Stop };

// The command's name in log lines ("ToLeftLocator").
const char* transport_command_name(TransportCommand command);

struct KeypadKey {
  uint16_t key_code;           // macOS virtual key code
  std::string_view character;  // what the key event carries
};
inline constexpr KeypadKey kKeypad1{0x53, "1"};
inline constexpr KeypadKey kKeypad0{0x52, "0"};
inline constexpr KeypadKey kKeypadEnter{0x4C, "\x03"};
// The keys of a command, in the order they are posted.
std::span<const KeypadKey> transport_keys(TransportCommand command);

// How long a worker waits for a main-thread action.
inline constexpr std::chrono::seconds kMainThreadWait{3};

// Posts a key down and, 1 ms later by its time stamp, a key up for the window, with the numeric
// pad flag alone. Main thread.
void post_keypad_key(appkit::Window& window, uint16_t key_code, std::string_view character);
// Makes the project window key and posts the command's keys. Main thread.
std::expected<void, std::string> send_transport_command(TransportCommand command);
// Queues send_transport_command on the main queue and returns; failures are logged in the seams'
// data folder.
void run_transport_command_on_main(const Seams& seams, TransportCommand command);
// Runs the action on the main thread and waits at most 3 s (on the seams' clock, through their
// waiter) for its answer; false on time-out or when the action failed without answering. Worker
// threads only: on the main thread it would always wait the full time and answer false.
bool run_on_main_and_wait(const Seams& seams, std::function<bool()> action);

}  // namespace quenlo
