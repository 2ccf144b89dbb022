/*
 * Finds the data folder, appends stamped lines to the log in it and words the timing lines. A
 * timing call first makes sure a start instant is set, then builds its text and passes it to
 * log_line_in, which opens, checks, writes and closes the file for each line. Clock, once-flag and
 * start instant sit together in a Timing chosen by g_timing, so a ScopedLogClock swaps them in one
 * step for the whole process.
 */
#include "base/log.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <vector>

#include "base/file_replace.h"

namespace quenlo {
namespace fs = std::filesystem;

namespace {

using Timing = ScopedLogClock::Timing;

// Allocated once and never deleted, so a line logged while static objects are being destroyed
// still finds its clock.
Timing& process_timing() {
  static auto* t = new Timing{&system_clock(), {}, {}};
  return *t;
}

std::atomic<Timing*> g_timing{nullptr};
// A default id equals that of no running thread, so thread_word says "background" until
// set_main_thread is called.
std::atomic<std::thread::id> g_main_thread{};

Timing& current_timing() {
  Timing* t = g_timing.load();
  return t != nullptr ? *t : process_timing();
}

Clock& log_clock() {
  return *current_timing().clock;
}

std::optional<std::string> account_record_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // A missing account is a zero return with found left null, so both are tested. pw_dir points
  // into buf, hence the copy below.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0')
    return std::nullopt;
  return std::string(found->pw_dir);
}

uint64_t ms_since_start(MonoTime now) {
  MonoTime start = current_timing().start;
  // A negative count would turn into a huge one in the unsigned cast.
  if (now <= start) return 0;
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
}

}  // namespace

fs::path data_dir_with_account_home(const Env& env,
                                    const std::optional<std::string>& account_home) {
  fs::path dir;
  if (auto value = env.get(DATA_DIR_VAR)) {
    // Taken as it is, even when empty; dir is then empty and no folder is made.
    dir = fs::path(*value);
  } else {
    std::optional<std::string> home = env.get("HOME");
    if (!home || home->empty()) home = account_home;
    if (home) {
      dir = fs::path(*home) / "Library" / "Application Support" / "Lyvo Cubase Quenlo";
    } else {
      auto tmp = env.get("TMPDIR");
      dir = fs::path(tmp ? *tmp : std::string("/tmp")) / "Lyvo Cubase Quenlo";
    }
  }
  if (!dir.empty()) {
    std::error_code ec;
    fs::create_directories(dir, ec);
  }
  return dir;
}

std::optional<std::string> home_dir(const Env& env) {
  auto home = env.get("HOME");
  if (home && !home->empty()) return home;
  return account_record_home();
}

fs::path data_dir(const Env& env) {
  std::optional<std::string> account_home;
  auto home = env.get("HOME");
  // The account is looked up only when data_dir_with_account_home would use it; the two conditions
  // must stay in step.
  if (!env.get(DATA_DIR_VAR) && (!home || home->empty())) account_home = account_record_home();
  return data_dir_with_account_home(env, account_home);
}

std::string local_time_stamp(WallTime t) {
  auto since = t.time_since_epoch();
  // floor keeps millis within 0 to 999 before the epoch too: -1 ms gives second -1 and 999, where
  // a plain cast would give second 0 and -1.
  auto secs = std::chrono::floor<std::chrono::seconds>(since);
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since - secs).count();
  time_t tt = static_cast<time_t>(secs.count());
  tm local{};
  localtime_r(&tt, &local);
  char buf[32];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return fmt::format("{}.{:03}", std::string_view(buf, n), millis);
}

void log_line_in(const fs::path& dir, std::string_view message) {
  fs::path file = dir / "quenlo.log";
  // Never waits: a pipe in the log's place would stop every thread that logs.
  int fd =
      ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return;
  struct stat st {};
  // A pipe without a reader already failed to open; one with a reader, or a device, is turned away
  // here before a byte is written.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  // One write per line keeps lines from two threads whole.
  std::string line = local_time_stamp(log_clock().wall_now());
  line += ' ';
  line += message;
  line += '\n';
  (void)write_all(fd, line.data(), line.size());
  ::close(fd);
}

void log_line(const Env& env, std::string_view message) {
  log_line_in(data_dir(env), message);
}

ScopedLogClock::ScopedLogClock(Clock& clock)
    : timing_{&clock, {}, {}},
      previous_(g_timing.exchange(&timing_)),
      previous_main_(g_main_thread.load()) {}

// Scoped clocks must end in the reverse of the order they began, with no thread still logging
// through this one, as timing_ goes away with it.
ScopedLogClock::~ScopedLogClock() {
  g_timing.store(previous_);
  g_main_thread.store(previous_main_);
}

void init_start_time() {
  Timing& t = current_timing();
  // The flag belongs to the Timing, so each clock gets one start. Passing call_once also makes
  // start visible to this thread.
  std::call_once(t.once, [&] { t.start = t.clock->mono_now(); });
}

void set_main_thread(std::thread::id id) {
  g_main_thread.store(id);
}

const char* thread_word() {
  return std::this_thread::get_id() == g_main_thread.load() ? "window thread" : "background";
}

std::string timing_mark_text(uint64_t ms_since_start, std::string_view label, const char* word) {
  return fmt::format("timing: +{} ms {} [{}]", ms_since_start, label, word);
}

std::string timed_step_text(uint64_t ms_since_start, std::string_view label,
                            std::chrono::nanoseconds took, const char* word) {
  // A zero or negative span shows as 0.0; 1540000 ns shows as 1.5.
  double ms = took.count() > 0 ? static_cast<double>(took.count()) / 1e6 : 0.0;
  return fmt::format("timing: +{} ms {} took {:.1f} ms [{}]", ms_since_start, label, ms, word);
}

void log_timing_mark(const Env& env, std::string_view label) {
  log_timing_mark_in(data_dir(env), label);
}

void log_timed_step(const Env& env, std::string_view label, std::chrono::nanoseconds took) {
  log_timed_step_in(data_dir(env), label, took);
}

void log_timing_mark_in(const fs::path& dir, std::string_view label) {
  // Must come before ms_since_start, which would otherwise count from a default MonoTime.
  init_start_time();
  log_line_in(dir, timing_mark_text(ms_since_start(log_clock().mono_now()), label, thread_word()));
}

void log_timed_step_in(const fs::path& dir, std::string_view label, std::chrono::nanoseconds took) {
  init_start_time();
  log_line_in(dir,
              timed_step_text(ms_since_start(log_clock().mono_now()), label, took, thread_word()));
}

}  // namespace quenlo
