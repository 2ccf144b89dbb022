/*
 * Gives each engine test a throw-away world: the data folder and home lie in a temporary folder,
 * and `deps` carries them into any engine built from it. A test lays files or sets variables
 * first, builds the engine, then looks at what it left in the data folder, the log and the
 * spawner. The free functions make records with fixed contents, so that a test spells out only
 * what matters to it.
 */
#pragma once
// An engine world for tests: a fresh data folder and home, the environment as a map, a clock
// that moves only when told, and a spawner that keeps thread bodies until the test runs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "engine/engine.h"
#include "engine/engine_step.h"
#include "test_files.h"
#include "test_seams.h"

namespace quenlo::test {

struct EngineWorld : TestSeams {
  // Must stay above `deps`, whose initializer already uses this folder's path and the environment
  // of the base class.
  TempFolder tmp;
  EngineDeps deps = world_deps();

  EngineWorld() { std::filesystem::create_directories(data()); }

  EngineDeps world_deps() {
    env.set(DATA_DIR_VAR, (tmp / "data").string());
    env.set("HOME", (tmp / "home").string());
    EngineDeps d = engine_deps_for(seams());
    d.installs.application_folders = {tmp / "Applications"};
    d.installs.plutil_path = (tmp / "no-plutil").string();
    return d;
  }

  // The world's deps on other seams (a clock of the test's own, say).
  EngineDeps deps_on(const Seams& other) const {
    // Each field is named, so a field added to EngineDeps has to be added here too or it falls
    // back to its default.
    return EngineDeps{.seams = other,
                      .service = deps.service,
                      .store = deps.store,
                      .installs = deps.installs,
                      .read_export = deps.read_export};
  }

  std::filesystem::path data() const { return tmp / "data"; }

  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::string text = read_bytes(tmp / "data" / "quenlo.log").value_or("");
    // A last line without a newline is kept, and a final newline adds no line: \"a\\nb\" and
    // \"a\\nb\\n\" both give two.
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }

  // Log lines without their time stamp ("2026-12-15 08:50:12.345 ").
  std::vector<std::string> log_messages() const {
    std::vector<std::string> messages;
    // The stamp is 23 characters and a space, hence 24. A shorter line still gives an entry, so
    // positions match log_lines.
    for (const std::string& line : log_lines())
      messages.push_back(line.size() > 24 ? line.substr(24) : "");
    return messages;
  }

  size_t threads_started() const { return spawner.names().size(); }
};

inline Take take(std::string clip_id, TakeStatus status = {}, std::string wav_path = {}) {
  Take t;
  t.clip_id = std::move(clip_id);
  t.status = std::move(status);
  t.wav_path = std::move(wav_path);
  return t;
}

inline Request request(std::string id, std::vector<Take> takes = {}) {
  Request r;
  r.id = std::move(id);
  r.instrument = "Backing_Vocals";
  r.styles = "airy pop";
  r.takes = std::move(takes);
  return r;
}

inline Chat chat(std::vector<Request> requests) {
  Chat c;
  c.id = "chat";
  c.project_path = "/p/Song.cpr";
  c.owner_key = "oauth:u1";
  c.requests = std::move(requests);
  return c;
}

inline Session session_for(std::string user, std::string token = "access") {
  Session s;
  s.access_token = std::move(token);
  s.refresh_token = "refresh";
  s.expires_at = 4102444800000;
  // Copied before the next line moves `user` away; in the other order the handle could end up
  // empty.
  s.handle = user;
  s.user_id = std::move(user);
  return s;
}

inline const TakeStatus kPending{TakeStatus::Pending};
inline const TakeStatus kReady{TakeStatus::Ready};
inline const TakeStatus kAdding{TakeStatus::Adding};
inline const TakeStatus kAdded{TakeStatus::Added};

}  // namespace quenlo::test
