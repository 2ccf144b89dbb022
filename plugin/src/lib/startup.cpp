#include "lib/startup.h"

#include <dlfcn.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <ctime>
#include <mutex>

#include "base/log.h"
#include "engine/engine_start.h"
#include "framework/text16.h"
#include "look/preload_look.h"

namespace quenlo {

std::atomic<CursorToCycleStartHook> CURSOR_TO_CYCLE_START_HOOK{nullptr};

namespace {

struct ProcessOnce {
  std::once_flag log_header;
  std::once_flag warm_up;
  std::once_flag preload;
};

// Never destroyed: detached threads may still reach it while the process ends.
ProcessOnce& process_once() {
  static auto* once = new ProcessOnce();
  return *once;
}

std::string file_date(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0) return "";
  time_t t = st.st_mtime;
  tm local{};
  if (localtime_r(&t, &local) == nullptr) return "";
  char buf[32];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
  return std::string(buf, n);
}

}  // namespace

std::string log_header_text_for(const char* path) {
  if (path == nullptr || path[0] == '\0') return "an unknown place";
  return fmt::format("{} (file from {}, version 1.0.0)", fw::utf8_lossy(path), file_date(path));
}

std::string log_header_text() {
  Dl_info info{};
  // Any function of our own names the image that holds the plug-in's code.
  if (::dladdr(reinterpret_cast<const void*>(&log_header_text), &info) == 0)
    return log_header_text_for(nullptr);
  return log_header_text_for(info.dli_fname);
}

void write_log_header(const Env& env) {
  log_line(env, fmt::format("plugin: loaded from {}", log_header_text()));
}

void warm_up(const Env& env, const Clock& clock) {
  (void)shared_engine();  // the engine lives on in the process; our reference goes at once
  preload_look(env, clock);
  log_timing_mark(env, "plugin: warm-up done (engine, fonts, pictures)");
}

void start_warm_up(const Seams& seams) {
  // A refused start is ignored: the editor step then creates the engine itself.
  (void)seams.spawner.spawn(kWarmUpThreadName,
                            [&env = seams.env, &clock = seams.clock] { warm_up(env, clock); });
}

void start_preload(const Seams& seams) {
  std::call_once(process_once().preload, [&] {
    (void)seams.spawner.spawn(
        "", [&env = seams.env, &clock = seams.clock] { preload_look(env, clock); });
  });
}

void once_write_log_header(const Env& env) {
  std::call_once(process_once().log_header, [&] { write_log_header(env); });
}

void once_start_warm_up(const Seams& seams) {
  std::call_once(process_once().warm_up, [&] { start_warm_up(seams); });
}

}  // namespace quenlo
