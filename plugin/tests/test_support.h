#pragma once
// Small fixtures for the plug-in's tests: a fresh data folder per test and its log.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/seams.h"
#include "map_env.h"
#include "recording_opener.h"
#include "recording_tool_runner.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace quenlo::test {

// Points the data folder at a fresh folder until it goes: the process's (for the bundle a test
// loads as a host does) and `env` (for code handed its seams). Create it first in a test, before
// any thread runs.
class DataFolder {
  TempDir dir_;  // first: the rest is made from it
  ScopedEnv variable_{DATA_DIR_VAR, dir_.path().string()};

 public:
  const MapEnv env{{DATA_DIR_VAR, dir_.path().string()}};

  const std::filesystem::path& path() const { return dir_.path(); }
  // The log's messages, without their time stamps.
  std::vector<std::string> log_messages() const {
    std::ifstream in(dir_.path() / "quenlo.log");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      out.push_back(line.size() > 24 ? line.substr(24) : line);
    return out;
  }
  size_t count_containing(const std::string& part) const {
    size_t n = 0;
    for (const auto& m : log_messages()) n += m.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
};

// Seams for an instance a test makes: the environment and spawner given, the real clock and
// sleep, and doubles for the tools and the opener, which an instance never uses.
inline Seams instance_seams(const Env& env, ThreadSpawner& spawner) {
  static auto* tools = new RecordingToolRunner();
  static auto* opener = new RecordingOpener();
  return Seams{system_clock(),       system_sleeper(), env, spawner, *tools, *opener,
               system_socket_wait(), system_waiter()};
}

}  // namespace quenlo::test
