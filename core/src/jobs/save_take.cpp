/*
 * Downloads a take's WAV, scales it to the job's volume and writes it as a new file in the
 * project. save_take_to_project is the outermost call: it runs write_take_into_project under a
 * guard and turns the result into an event. The download and the storing are separate steps, so
 * store_take_in_project also works on bytes already in hand. Errors travel up as text through
 * std::expected.
 */
#include "jobs/save_take.h"

#include <fmt/format.h>

#include "audio/take_files.h"
#include "audio/take_gain.h"
#include "base/log.h"
#include "jobs/job_guard.h"
#include "jobs/project_file.h"
#include "jobs/take_download.h"
#include "jobs/take_file_name.h"

namespace quenlo {
namespace fs = std::filesystem;
namespace {

double seconds_since(MonoTime started, const Clock& clock) {
  return std::chrono::duration<double>(clock.mono_now() - started).count();
}

}  // namespace

std::expected<fs::path, std::string> store_take_in_project(const WavDownloadJob& job, ByteView wav,
                                                           MonoTime started,
                                                           const ApiContext& api) {
  const Clock& clock = api.seams.clock;
  // Divides by 1,048,576, so 10,485,760 bytes are logged as 10.0 MB.
  log_line(api.seams.env, fmt::format("download: {:.1f} MB {} in {:.1f} s",
                                      static_cast<double>(wav.size()) / 1'048'576.0, "from Lyvo",
                                      seconds_since(started, clock)));
  // The original is kept before any volume is applied, so every later change starts from it.
  keep_take_original(job.clip_id, wav, api.seams.env);
  std::string name = take_file_name(job.label);
  // Holds `name` by reference, so it may only be called while this function runs.
  auto reserve = [&](const fs::path& folder) { return reserve_take_path(folder, name); };
  // Written as it is scaled: a take near the size limit is never held a second time.
  auto gained = wav_gain_writer(wav, job.wav_gain_db);
  // Returns before write_new_project_file is called, so a WAV that cannot be scaled puts no file
  // in the project.
  if (!gained) return std::unexpected(gained.error());
  auto path = write_new_project_file(job.audio_folder, "Audio", reserve, *gained);
  if (!path) return std::unexpected(path.error());
  log_line(api.seams.env, fmt::format("download: WAV saved in the project {:.1f} s after the click",
                                      seconds_since(started, clock)));
  return path;
}

std::expected<fs::path, std::string> write_take_into_project(const WavDownloadJob& job,
                                                             const ApiContext& api) {
  // Taken before the download, so the "after the click" time in the log covers the download as
  // well as the writing.
  MonoTime started = api.seams.clock.mono_now();
  auto wav = download_take_wav(job.session, job.clip_id, api);
  if (!wav) return std::unexpected(wav.error());
  return store_take_in_project(job, *wav, started, api);
}

void save_take_to_project(const WavDownloadJob& job, const ApiContext& api) {
  auto path = run_guarded(api.seams.env, "download", "save the take into your project",
                          [&] { return write_take_into_project(job, api); });
  // Both events carry the job's own ids, and WavSaved the gain that was used for the file, not a
  // volume set since.
  if (path)
    send_worker_event(job.events, WavSaved{.request_id = job.request_id,
                                           .clip_id = job.clip_id,
                                           .path = *path,
                                           .wav_gain_db = job.wav_gain_db,
                                           .auto_insert = job.auto_insert});
  else
    send_worker_event(job.events, DownloadFailed{.request_id = job.request_id,
                                                 .clip_id = job.clip_id,
                                                 .error = path.error()});
}

}  // namespace quenlo
