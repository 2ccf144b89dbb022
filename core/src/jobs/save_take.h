#pragma once
// Saving a take into the Cubase project: the service's WAV at the take's volume, as a new file
// in the project's Audio folder; the service's original is kept for the volume worker.
#include <expected>
#include <filesystem>
#include <string>

#include "api/api_context.h"
#include "api/session.h"
#include "audio/bytes.h"
#include "jobs/worker_events.h"
#include "platform/clock.h"

namespace quenlo {

struct WavDownloadJob {
  WorkerEventSender events;  // where the one result goes
  std::string clip_id;
  std::filesystem::path audio_folder;  // "Audio" beside the project file
  std::string label;                   // the base of the file name
  std::string request_id;
  SharedSession session;
  float wav_gain_db = 0.0f;  // the take's volume when the import began
  bool auto_insert = false;  // the engine inserts the file into Cubase once it is saved
};

// The job after its download: keeps the original, applies the volume and writes a new file
// under a fresh name. `started` is when the job began. The error is the text the job reports.
std::expected<std::filesystem::path, std::string> store_take_in_project(const WavDownloadJob& job,
                                                                        ByteView wav,
                                                                        MonoTime started,
                                                                        const ApiContext& api);

// The whole job but its event: the download, then store_take_in_project.
std::expected<std::filesystem::path, std::string> write_take_into_project(const WavDownloadJob& job,
                                                                          const ApiContext& api);

// The job's thread: write_take_into_project, then exactly one event, WavSaved or DownloadFailed.
void save_take_to_project(const WavDownloadJob& job, const ApiContext& api);

}  // namespace quenlo
