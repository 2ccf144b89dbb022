#pragma once
// The Prepare run: turns the host's DAWproject export of the open project into a studio project
// on Lyvo. It reads the export, links the project with Lyvo (or syncs an existing link), packs
// and uploads it, waits for Lyvo's conversion and hands the engine the linked project. One
// thread per run; it reports only through worker events that carry its job id.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_context.h"
#include "api/session.h"
#include "cubase/cubase_installs.h"
#include "jobs/clip_poll.h"
#include "jobs/linked_project.h"
#include "jobs/upload.h"
#include "jobs/worker_events.h"

namespace quenlo {

inline constexpr const char* EXPORT_MISSING =
    "The DAWproject export is missing. Export it from Cubase first.";
inline constexpr const char* NO_UPLOAD_STARTED = "Lyvo didn't start the upload.";
inline constexpr int SYNC_ATTEMPTS = 3;

// The export as the run needs it once read: the project's facts, and the means to pack it.
struct ReadExport {
  std::string name;  // the name the export gives the project
  double tempo = 120.0;
  uint32_t ts_num = 4;
  uint32_t ts_den = 4;
  double length_beats = 0.0;  // where its last clip ends
  uint64_t left_out_audio_bytes = 0;
  // Writes the upload package of the project named `name`, leaving out the audio Lyvo holds
  // (digest to Lyvo's text); the zip's path, or an error text for the user.
  std::function<std::expected<std::filesystem::path, std::string>(
      const std::string& name, const std::map<std::string, std::string>& held)>
      write_package;
};

// Reads the export at `export_path`, staging its audio in `staging_dir`, with the host's tempo
// when it is fresh; an error text for the user when it can't.
using ExportReader = std::function<std::expected<ReadExport, std::string>(
    const std::filesystem::path& export_path, const std::filesystem::path& staging_dir,
    std::optional<double> host_tempo)>;

// The tempo the host played last and when that was written (wall-clock ms since 1970).
struct HostTempoReading {
  double tempo = 0.0;
  uint64_t at_ms = 0;
};

// What the run reaches beyond its job: the service and the seams (the data folder of their
// environment holds the log, the device id and the work folder; their tools name the system and
// the installs the client information names), the export reader and the host's transport values.
struct PrepareSeams {
  ApiContext api;
  InstallPlaces installs;
  ExportReader read_export;
  std::function<HostTempoReading()> host_tempo;
  std::chrono::milliseconds upload_min_timeout = UPLOAD_MIN_TIMEOUT;
};

// The inputs of one run, owned by its thread.
struct PrepareJob {
  JobId job = 0;  // carried by every event: the engine applies those of its current run only
  WorkerEventSender event_tx;
  std::filesystem::path dawproject_path;
  std::string cpr_path;   // the Cubase project file, as text
  std::string owner_key;  // "oauth:{user id}"; empty when nobody is signed in
  std::optional<LinkedProject> linked;
  std::function<void()> wake;  // asks the plug-in window to draw soon; may be empty
  CancelFlag cancel;
  SharedSession session;
  // The sign-in the run was started under (the slot's generation then): the project is linked
  // only for that sign-in, since the link is stored under `owner_key`.
  uint64_t session_generation = 0;
  PrepareSeams seams;
};

// The thread body: runs the steps and sends exactly one PrepareDone or PrepareFailed.
void run_prepare(PrepareJob job);

// {"device_id", "live_version", "macos_version", "quenlo_app_version"}, the tool run afresh.
nlohmann::json client_info(const PrepareSeams& seams);

// The host's tempo when it is above 1, finite and written less than 2 s before `now_ms`.
std::optional<double> fresh_host_tempo(const HostTempoReading& reading, int64_t now_ms);

// The project file's stem when it has a usable one, else the export's own name.
std::string prepared_project_name(std::string_view cpr_path, std::string export_name);

}  // namespace quenlo
