#pragma once
// The upload package seen from outside: each zip is read back by Python's zipfile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "dawproject/daw_project.h"
#include "dawproject/upload_package.h"
#include "dawproject_fixtures.h"
#include "map_env.h"
#include "platform/env.h"

namespace quenlo::test {

// The archive as zipfile sees it (see fixtures/inspect_zip.py); null when it can't be read.
inline nlohmann::json inspect_zip(const std::filesystem::path& zip) {
  ToolRun run;
  run.path = "/usr/bin/python3";
  run.args = {dawproject_fixture("inspect_zip.py").string(), zip.string()};
  run.timeout = std::chrono::seconds(120);
  auto result = system_tool_runner().run(run);
  if (!result || !result->ok()) {
    ADD_FAILURE() << "inspect_zip.py: " << (result ? result->err : result.error());
    return nullptr;
  }
  return nlohmann::json::parse(result->out);
}

inline std::vector<std::string> entry_names(const nlohmann::json& zip) {
  std::vector<std::string> names;
  for (const auto& e : zip["entries"]) names.push_back(e["name"]);
  return names;
}

inline const nlohmann::json& entry(const nlohmann::json& zip, const std::string& name) {
  static const nlohmann::json none = nullptr;
  for (const auto& e : zip["entries"])
    if (e["name"] == name) return e;
  ADD_FAILURE() << "no entry " << name;
  return none;
}

// A file of `size` bytes; past its first bytes it is a hole, so large sizes cost no disk.
inline void sized_file(const std::filesystem::path& path, uint64_t size, char fill = 'a') {
  write_bytes(path, std::string(static_cast<size_t>(std::min<uint64_t>(size, 4096)), fill));
  std::filesystem::resize_file(path, size);
}

inline DawClip audio_clip_of(const std::filesystem::path& source, double start = 0.0) {
  DawAudioContent audio;
  audio.source_path = source.string();
  audio.sample_rate = 44100;
  audio.channels = 2;
  audio.file_seconds = 1.0;
  return {"", std::move(audio), start, 4.0};
}

inline DawClip midi_clip_of(std::string name, double start, std::vector<DawNote> notes) {
  return {std::move(name), DawMidiContent{std::move(notes)}, start, 4.0};
}

inline DawTrack track_with(std::string name, TrackKind kind, std::vector<DawClip> clips) {
  DawTrack t;
  t.name = std::move(name);
  t.kind = kind;
  t.clips = std::move(clips);
  return t;
}

// Writes packages into a folder of its own, standing in for the temporary folder.
struct PackageWorld {
  TempDir tmp;
  std::filesystem::path out = tmp / "out";
  MapEnv env{{"TMPDIR", out.string()}};
  PackageOptions options{env, {}};

  PackageWorld() { std::filesystem::create_directories(out); }

  std::expected<std::filesystem::path, std::string> write(
      const DawProject& p, const std::map<std::string, std::string>& held = {}) {
    return write_upload_package(p, held, !held.empty(), options);
  }
  std::vector<std::string> left_in_out() const { return folder_names(out); }
};

}  // namespace quenlo::test
