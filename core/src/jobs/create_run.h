#pragma once
// A Create run: reads the linked studio project, asks the service to render the loop as the
// context clip, asks for each stem's takes against it and waits for them, reporting only by
// worker events. One thread per run; it never takes the engine lock.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "api/api_context.h"
#include "api/session.h"
#include "jobs/clip_poll.h"
#include "jobs/worker_events.h"
#include "platform/clock.h"

namespace quenlo {

// The parameters of one Create run as start_create gathers them.
struct CreateRunParams {
  std::string request_id;
  std::string instrument;  // the id, trimmed, e.g. "Backing_Vocals"
  std::string styles;
  std::string lyrics;
  std::string model;  // empty: the default model
  std::string studio_project_id;
  double start_beats = 0.0;
  double end_beats = 0.0;
  double tempo = 0.0;
  uint32_t stems = 1;
  float weirdness = 0.5f;
  float style_influence = 0.5f;
  float audio_influence = 0.25f;
  uint32_t ts_num = 4;
  uint32_t ts_den = 4;
  bool auto_insert = true;
};

// What one Create run thread owns.
struct CreateJob {
  CreateRunParams params;
  WorkerEventSender event_tx;
  SharedSession session;
  // The sign-in the run was started under (the slot's generation then): the Request and its
  // takes are kept under that user, so the run asks the service only while it is current.
  uint64_t session_generation = 0;
  CancelFlag cancel;
  ApiContext api;  // the service, the seams; the data folder (and its device id) of their env
};

// A stem brings two takes. Each take costs a thread that asks the service every second and a Take
// in the history, so an answer naming more than this many is followed for its first ones only.
inline constexpr size_t MAX_TAKES_PER_STEM = 16;

inline constexpr std::chrono::seconds STEM_RETRY_WAITS[] = {std::chrono::seconds(5),
                                                            std::chrono::seconds(15)};

// The thread body: runs, logs, classifies the error and sends the one CreateFinished.
void create_run_thread(CreateJob job);

// The run's steps; none on success, else the run's error text, not yet classified.
std::optional<std::string> run_create(const CreateJob& job, MonoTime started_at);

void set_create_stage(const CreateJob& job, std::string stage);

}  // namespace quenlo
