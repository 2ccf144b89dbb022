#pragma once
// Where the framework runs work off the host's calls: a process-wide queue of tasks that must
// run on the main thread (drained by whatever owns the host's run loop: the view's timer), and
// the process's background worker thread "bg-worker", shared by every instance of the plug-in.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/threads.h"

namespace quenlo::fw {

// True on the process's first thread (the one the host runs its user interface on).
bool on_process_main_thread();

class MainTaskQueue {
 public:
  void post(std::function<void()> task);
  // Runs the tasks queued so far, in order; a task that throws is skipped. Main thread only.
  size_t run_pending();
  size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
};

// The process's queue; created once and never destroyed.
MainTaskQueue& main_task_queue();

// One worker thread for the process while at least one holder needs it: the first acquire
// starts it, the last release lets it end.
class BackgroundWorker {
 public:
  explicit BackgroundWorker(ThreadSpawner& spawner);
  void acquire();
  void release();
  // Queues a task for the worker; false when no worker runs (the task is dropped).
  bool post(std::function<void()> task);
  bool running() const;

 private:
  struct Shared;
  static void run_loop(const std::shared_ptr<Shared>& shared, uint64_t generation);
  ThreadSpawner& spawner_;
  std::shared_ptr<Shared> shared_;
};

inline constexpr const char* kBackgroundWorkerName = "bg-worker";

// The process's worker; created once and never destroyed.
BackgroundWorker& background_worker();

}  // namespace quenlo::fw
