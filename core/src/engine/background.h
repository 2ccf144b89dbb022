#pragma once
// Work the engine hands to threads of their own so that nothing under the engine lock waits for
// the disk or the network. All of these are called with the engine lock held.
#include <functional>
#include <stdexcept>

#include "engine/engine.h"
#include "engine/neighbours.h"

namespace quenlo {

// The system refused a thread. It is a fault of the operation that asked for it: what that
// operation marked as running has been rolled back, and the caller's fault guard catches it.
struct ThreadStartError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Starts an unnamed worker thread; throws ThreadStartError when it cannot start.
void start_worker_thread(Engine& engine, std::function<void()> body);

// Writes chats.json from a copy of the whole history, on a thread of its own; only the newest
// copy reaches the file.
void save_chats(Engine& engine);

// Refreshes the account (credits, models, studio access) on a thread of its own.
void start_account_refresh(Engine& engine);

// Starts the Create run with its cancel flag (the one held in running_runs); on a refused
// thread the run's entry leaves running_runs again.
void start_create_run(Engine& engine, CreateRunParams params, CancelFlag cancel);

}  // namespace quenlo
