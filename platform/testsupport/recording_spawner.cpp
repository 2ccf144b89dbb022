/*
 * Starts no thread: each spawn is noted by name, refused ones too, and the mode read under the
 * same lock decides what happens to the body.
 */
#include "recording_spawner.h"

namespace quenlo {

std::expected<void, std::string> RecordingSpawner::spawn(const std::string& name,
                                                         std::function<void()> body) {
  Mode mode;
  {
    std::lock_guard lock(mutex_);
    names_.push_back(name);
    mode = mode_;
    if (mode == Mode::Keep) kept_.push_back(std::move(body));
  }
  if (mode == Mode::Refuse) return std::unexpected(std::string("Resource temporarily unavailable"));
  // Runs after the lock is released, so a body may call spawn itself without deadlocking on
  // mutex_.
  if (mode == Mode::RunInline) body();
  return {};
}

std::vector<std::string> RecordingSpawner::names() const {
  std::lock_guard lock(mutex_);
  return names_;
}

size_t RecordingSpawner::run_kept() {
  std::vector<std::function<void()>> bodies;
  {
    std::lock_guard lock(mutex_);
    // Emptying kept_ before running means a body kept during the run waits for the next run_kept.
    bodies.swap(kept_);
  }
  for (auto& body : bodies) body();
  return bodies.size();
}

void RecordingSpawner::set_mode(Mode mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
}

}  // namespace quenlo
