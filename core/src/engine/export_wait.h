#pragma once
// Joining Cubase's DAWproject export with the Prepare run: the export of the open project, the
// wait for a fresh export to stop growing, and the start of the upload. All of it runs under
// the engine lock.
#include <chrono>
#include <optional>
#include <string_view>

#include "engine/engine.h"
#include "jobs/prepare_run.h"

namespace quenlo {

// Past this much time after the request without a fresh export, the wait gives up.
inline constexpr std::chrono::milliseconds EXPORT_WAIT_LIMIT{180'000};

// The export next to the project file: the last scanned one when it is of that very folder,
// else a scan made now (and not kept).
std::optional<ExportFile> find_project_export(const Engine& engine, std::string_view project_path);

// What the Prepare run of this project and export is handed; `id` names the run's events.
PrepareJob prepare_job(const Engine& engine, const RecentProject& project,
                       const ExportFile& export_file, CancelFlag cancel, JobId id);

// Starts the Prepare run on the open project's export, or does nothing (no project, terms not
// accepted, a Prepare already running); without an export it says so on the status line.
void start_prepare_upload(Engine& engine);

// One look of the wait, in a step that applied a host snapshot.
void run_export_wait(Engine& engine);

}  // namespace quenlo
