#pragma once
// Work that other parts of the system do for the engine, each on a thread of its own. Until
// those parts are built, the bodies here fail clearly: each reports the failure event its
// caller waits for, so no state is left waiting for an answer that never comes.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/engine.h"

namespace quenlo {

// The parameters of one Create run as start_create gathers them.
struct CreateRunParams {
  std::string request_id;
  std::string instrument;  // trimmed
  std::string styles;
  std::string lyrics;
  std::string model;
  std::string studio_project_id;
  double start_beats = 0.0;
  double end_beats = 0.0;
  double tempo = 0.0;
  uint32_t stems = 1;
  float weirdness = 0.0f;
  float style_influence = 0.0f;
  float audio_influence = 0.0f;
  uint32_t ts_num = 4;
  uint32_t ts_den = 4;
  bool auto_insert = true;
};

// What one Create run thread owns.
struct CreateJob {
  CreateRunParams params;
  WorkerEventSender event_tx;
  SharedSession session;
  CancelFlag cancel;
};

// The Create run; ends with CreateFinished.
void create_run_thread(CreateJob job);

// Fetches one take's audio; ends with TakeAudioLoaded or TakeAudioFailed.
void fetch_take_audio_thread(SharedSession session, std::string clip_id, WorkerEventSender tx);

// Puts one take onto a track in Cubase; ends with InsertFinished.
void insert_job_thread(InsertJob job, std::optional<std::string> cubase_app, WorkerEventSender tx);

// The wait for Cubase's DAWproject export, run by steps that received a host snapshot.
void run_export_wait(Engine& engine);

}  // namespace quenlo
