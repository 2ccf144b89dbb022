#pragma once
// Thread seam: every worker thread is started through a ThreadSpawner, so tests can watch or
// refuse thread starts.
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quenlo {

class ThreadSpawner {
 public:
  virtual ~ThreadSpawner() = default;
  // Starts a detached thread with the given name (empty: unnamed); the error text says why it
  // could not start.
  virtual std::expected<void, std::string> spawn(const std::string& name,
                                                 std::function<void()> body) = 0;
};

// Real detached threads, named for debuggers and `top -H`.
ThreadSpawner& system_spawner();

// Names the calling thread; Linux keeps at most 15 bytes. A failure is ignored on purpose:
// an unnamed thread works just as well.
void set_current_thread_name(const std::string& name);

// The first 15 bytes of a name, never cutting a UTF-8 sequence in half.
std::string linux_thread_name(const std::string& name);

// Records every start; runs the body inline, keeps it for later, or refuses, as a test asks.
class RecordingSpawner final : public ThreadSpawner {
 public:
  enum class Mode { RunInline, Keep, Refuse };
  explicit RecordingSpawner(Mode mode = Mode::Keep) : mode_(mode) {}
  std::expected<void, std::string> spawn(const std::string& name,
                                         std::function<void()> body) override;
  std::vector<std::string> names() const;
  // Runs and forgets the bodies kept so far (in start order); returns how many ran.
  size_t run_kept();
  void set_mode(Mode mode);

 private:
  mutable std::mutex mutex_;
  Mode mode_;
  std::vector<std::string> names_;
  std::vector<std::function<void()>> kept_;
};

}  // namespace quenlo
