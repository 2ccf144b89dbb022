#pragma once
// The one state record of the process, shared by every plug-in instance behind one mutex.
// Operations that take `Engine&` are called with that mutex held and never lock it again.
#include <atomic>
#include <compare>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/session.h"
#include "base/cancel_flag.h"
#include "cubase/cubase_installs.h"
#include "engine/chats.h"
#include "engine/clip_queue.h"
#include "engine/engine_deps.h"
#include "engine/engine_lock.h"
#include "engine/links.h"
#include "engine/settings.h"
#include "jobs/worker_events.h"
#include "platform/clock.h"

namespace quenlo {

// (request id, clip id): one take of the history.
using TakeKey = std::pair<std::string, std::string>;

struct SignInState {
  CancelFlag cancel;
  std::string progress;
  JobId job = 0;  // events of any other sign-in are ignored
};

struct PrepareState {
  std::string status_text;
  CancelFlag cancel;
  float progress = 0.0f;
  JobId job = 0;  // events of any other Prepare run are ignored
};

struct ExportWait {
  bool waiting = false;
  int64_t export_asked_at_ms = 0;  // wall-clock ms since 1970
  std::optional<double> export_mb;
  std::optional<uint64_t> last_export_size;
};

struct ExportFile {
  std::string path;
  uint64_t modified_ms = 0;
  uint64_t size = 0;
  bool operator==(const ExportFile&) const = default;
};

// The newest DAWproject export of a project folder, as last scanned.
struct ProjectExport {
  std::filesystem::path folder;
  std::optional<ExportFile> file;
};

struct StatusLine {
  std::string text;
  MonoTime set_at;
};

struct InsertJob {
  std::string request_id;
  std::string clip_id;
  std::string wav_path;  // the take's WAV when the job was queued
  std::optional<std::string> label;
  std::string origin;  // the editor window whose channel plays the take if the insert fails
};

// What is to happen to a take once its WAV is in the project: onto a track, and whose channel
// plays it should that fail.
struct InsertWish {
  std::optional<std::string> label;  // the track's name; none: the instrument's
  std::string origin;                // the asking window; empty: the window that made the run

  InsertWish(std::optional<std::string> track_label = std::nullopt, std::string window = {})
      : label(std::move(track_label)), origin(std::move(window)) {}
};

// A take that could not go into Cubase and plays in a channel instead: only in the channel of
// the window it belongs to, so another plug-in instance never takes it over.
struct ManualImport {
  std::string request_id;
  std::string clip_id;
  std::string origin;
  bool operator==(const ManualImport&) const = default;
};

struct DownloadKey {
  std::string request_id;
  std::string clip_id;
  std::string kind;  // "wav" or "midi"
  auto operator<=>(const DownloadKey&) const = default;
};

// What the engine thread read outside the lock, for one step to apply.
struct HostSnapshot {
  std::vector<RecentProject> recent_projects;
  std::optional<Session> stored_session;
  std::optional<ProjectExport> project_export;
  std::optional<std::string> project_path;
  bool project_file_exists = false;
};

class GainQueue;

struct Engine {
  EngineDeps deps;  // fixed at creation, so the engine thread reads it without the lock
  const EngineMutex* lock = nullptr;  // the cell's, once the engine is in one
  // The take volume worker's queue, made with the engine on its seams: one per process.
  std::shared_ptr<GainQueue> gain_queue;

  Settings settings;
  std::vector<LinkedProject> links;
  Chats chats;
  WorkerEventSender event_tx;
  WorkerEventReceiver event_rx;
  SharedSession session;
  std::optional<int64_t> credits;
  std::optional<int64_t> create_cost;
  std::vector<ModelInfo> models;
  std::optional<bool> has_studio_access;
  std::optional<SignInState> sign_in_state;
  std::optional<std::string> sign_in_error;
  std::optional<PrepareState> prepare;
  std::optional<std::string> prepare_error;
  std::optional<std::string> auto_prepare_stop;
  ExportWait export_wait;
  std::optional<std::string> project_path;  // the editor's
  std::optional<std::string> window_title;  // the editor's
  std::optional<std::string> host_project_path;
  bool project_file_exists = false;
  std::optional<ProjectExport> project_export;
  std::vector<RecentProject> recent_projects;
  std::vector<CubaseInstall> cubase_installs;
  std::optional<StatusLine> status;
  std::deque<InsertJob> insert_queue;
  bool insert_running = false;
  std::string running_insert_origin;  // the origin of the job under way
  std::vector<ManualImport> manual_imports;
  ClipQueue take_audio_queue;
  std::map<std::string, TakeAudioBytes> take_audio_cache;
  std::deque<std::string> take_audio_order;
  std::set<std::string> take_audio_in_flight;
  std::set<DownloadKey> downloads_in_flight;
  std::map<TakeKey, InsertWish> pending_inserts;  // inserts waiting for their WAV download
  std::map<std::string, CancelFlag> running_runs;
  bool accessibility_missing = false;
  bool export_requested = false;                // the editor's
  std::set<std::string> auto_prepare_tried;     // the editor's
  std::set<std::string> volume_checks_started;  // the editor's
  std::optional<MonoTime> volume_scan_at;       // the editor's
  bool demo = false;
  uint64_t change_count = 1;

  // The tokens of the session the service last signed out, so the same stored session is not
  // taken up again (a SHA-256 digest; the tokens themselves are not kept twice).
  std::optional<std::string> signed_out_session_digest;

  explicit Engine(EngineDeps d);
};

struct EngineCell {
  EngineMutex mutex;
  Engine engine;
  explicit EngineCell(Engine e) : engine(std::move(e)) { engine.lock = &mutex; }
  EngineCell(const EngineCell&) = delete;
  EngineCell& operator=(const EngineCell&) = delete;
};
using SharedEngine = std::shared_ptr<EngineCell>;

// A copy of the signed-in session, taken under the session's own lock.
std::optional<Session> session_snapshot(const Engine& engine);

// The first request with this id (chats in order, their requests in order), and in it the first
// take with this clip id.
Request* find_request(Engine& engine, std::string_view request_id);
Take* find_take(Engine& engine, std::string_view request_id, std::string_view clip_id);

}  // namespace quenlo
