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

}  // namespace quenlo
