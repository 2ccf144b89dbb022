/*
 * Hands work to other threads in two ways. Main-thread tasks wait in a vector until run_pending()
 * takes them. Background tasks go through a Shared block that BackgroundWorker and its thread both
 * own, with its mutex guarding every field. Tasks run with the locks released, so they may post
 * further tasks.
 */
#include "framework/task_queue.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>

namespace quenlo::fw {

bool on_process_main_thread() {
  // On Linux the first thread's id equals the process id.
  return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

void MainTaskQueue::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

size_t MainTaskQueue::run_pending() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    // Taking the whole batch at once means a task posted while it runs waits for the next call, so
    // a task that posts itself again cannot keep this loop going.
    batch.swap(tasks_);
  }
  for (auto& task : batch) {
    try {
      task();
    } catch (...) {
      // A failing task must not stop the ones behind it.
    }
  }
  return batch.size();
}

size_t MainTaskQueue::pending() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

MainTaskQueue& main_task_queue() {
  static auto* queue = new MainTaskQueue();
  return *queue;
}

// Shared with the worker thread, so a thread that is still ending never touches freed state.
struct BackgroundWorker::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  size_t holders = 0;
  bool running = false;
  // Raised at each start and at the last release. A worker ends once this differs from the number
  // it was started with, so a quick release and acquire leaves only the new thread serving the
  // queue.
  uint64_t generation = 0;
};

BackgroundWorker::BackgroundWorker(ThreadSpawner& spawner)
    : spawner_(spawner), shared_(std::make_shared<Shared>()) {}

void BackgroundWorker::acquire() {
  std::unique_lock lock(shared_->mutex);
  ++shared_->holders;
  if (shared_->running) return;
  uint64_t generation = ++shared_->generation;
  shared_->running = true;
  auto shared = shared_;
  auto started =
      spawner_.spawn(kBackgroundWorkerName, [shared, generation] { run_loop(shared, generation); });
  // The holder stays counted even when the thread did not start; the next acquire() tries again.
  if (!started) shared_->running = false;
}

void BackgroundWorker::release() {
  std::lock_guard lock(shared_->mutex);
  // A release without a matching acquire is ignored, so the count cannot wrap below zero.
  if (shared_->holders == 0 || --shared_->holders > 0) return;
  ++shared_->generation;
  shared_->running = false;
  shared_->tasks.clear();
  shared_->wake.notify_all();
}

bool BackgroundWorker::post(std::function<void()> task) {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->running) return false;
  shared_->tasks.push_back(std::move(task));
  shared_->wake.notify_one();
  return true;
}

bool BackgroundWorker::running() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->running;
}

void BackgroundWorker::run_loop(const std::shared_ptr<Shared>& shared, uint64_t generation) {
  std::unique_lock lock(shared->mutex);
  for (;;) {
    shared->wake.wait(lock,
                      [&] { return !shared->tasks.empty() || shared->generation != generation; });
    // Checked before taking a task, so an outdated worker leaves the queue to its successor.
    if (shared->generation != generation) return;
    auto task = std::move(shared->tasks.front());
    shared->tasks.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // The worker outlives a failing task.
    }
    lock.lock();
  }
}

BackgroundWorker& background_worker() {
  static auto* worker = new BackgroundWorker(system_spawner());
  return *worker;
}

}  // namespace quenlo::fw
