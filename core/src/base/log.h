#pragma once
// The data folder, the one log file and timing lines. None of these reports failure: a line that
// cannot be written is skipped and the caller goes on.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/clock.h"
#include "platform/env.h"

namespace quenlo {

inline constexpr const char* DATA_DIR_VAR = "LYVO_CUBASE_QUENLO_DATA";

// The data folder for this environment, created with its parents (failures ignored).
std::filesystem::path data_dir(const Env& env);
// As data_dir, with the account record's home folder given (nullopt: none known).
std::filesystem::path data_dir_with_account_home(const Env& env,
                                                 const std::optional<std::string>& account_home);

// The user's home folder: HOME when set and not empty, else the account's home from the user
// database; nothing when neither gives one.
std::optional<std::string> home_dir(const Env& env);

// Appends "<local time> <message>\n" to quenlo.log in the data folder, in one write.
void log_line(const Env& env, std::string_view message);
void log_line_in(const std::filesystem::path& dir, std::string_view message);

// For tests: while it lives, timing lines and log time stamps read `clock` and count from a start
// instant of their own (set by the first timing line, as at process start); the clock, start
// instant and main thread that were in use come back when it ends. `clock` must outlive it.
class ScopedLogClock {
 public:
  explicit ScopedLogClock(Clock& clock);
  ~ScopedLogClock();
  ScopedLogClock(const ScopedLogClock&) = delete;
  ScopedLogClock& operator=(const ScopedLogClock&) = delete;

  // The clock of the log and the start instant that timing lines count from, on that clock.
  struct Timing {
    Clock* clock;
    std::once_flag once;
    MonoTime start;
  };

 private:
  Timing timing_;
  Timing* previous_;
  std::thread::id previous_main_;
};

void init_start_time();
// Records the thread the host runs its user interface on.
void set_main_thread(std::thread::id id);
const char* thread_word();

void log_timing_mark(const Env& env, std::string_view label);
void log_timed_step(const Env& env, std::string_view label, std::chrono::nanoseconds took);
// The same lines into the log of the given data folder.
void log_timing_mark_in(const std::filesystem::path& dir, std::string_view label);
void log_timed_step_in(const std::filesystem::path& dir, std::string_view label,
                       std::chrono::nanoseconds took);

// The message parts of timing lines, for the given figures.
std::string timing_mark_text(uint64_t ms_since_start, std::string_view label, const char* word);
std::string timed_step_text(uint64_t ms_since_start, std::string_view label,
                            std::chrono::nanoseconds took, const char* word);
// "2026-12-15 08:50:12.345" in local time.
std::string local_time_stamp(WallTime t);

}  // namespace quenlo
