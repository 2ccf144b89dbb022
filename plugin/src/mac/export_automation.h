#pragma once
// Has the host write the open project as a DAWproject file next to the project file, as a user
// would: the project's window forward, File › Export › DAWproject pressed (looked at again every
// 250 ms while greyed out), the options dialog confirmed with Return, the save panel answered
// with the prepared path and the progress window kept out of sight. Only the earlier export is
// moved aside on a worker; every AppKit step runs on the main queue. It does not wait for the
// file: the engine notices the finished export and starts the upload. The request carries the
// engine's seams from the press to the last main-queue step.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/seams.h"
#include "engine/engine.h"

namespace quenlo {

inline constexpr const char* kExportThreadName = "lyvo-quenlo-export";
inline constexpr std::chrono::milliseconds kGreyedRetry{250};
inline constexpr uint32_t kGreyedRetries = 40;
inline constexpr std::chrono::milliseconds kMenuPressDelay{50};
// When the options dialog is confirmed, counted from the press.
inline constexpr std::chrono::milliseconds kConfirmTimes[] = {
    std::chrono::milliseconds(1500), std::chrono::milliseconds(3000),
    std::chrono::milliseconds(5000), std::chrono::milliseconds(8000)};

inline constexpr const char* kSaveProjectFirst =
    "Save your project in Cubase first, so Quenlo can prepare it.";

// Outcome of asking for the export: none when the host took the command, else the error text.
using ExportOutcome = std::optional<std::string>;
using ExportCompletion = std::function<void(const ExportOutcome&)>;

struct ExportRequest {
  Seams seams;  // the threads, clock and data folder of whoever asked for the export
  std::string path;
  ExportCompletion completion;  // called at most once
  uint32_t attempts = 0;        // greyed-out retries so far
  std::string aside;            // where the earlier export waits; empty when there was none
};

// "<project folder>/<stem>.dawproject"; "Project" stands in for a missing stem.
std::string export_file_path(const std::string& project_path);

// Editor, main thread: none when the export was asked for, else the text the user is shown.
std::optional<std::string> start_prepare_export(const SharedEngine& engine);
// Starts the export thread on the seams' spawner and returns at once; false when the thread
// could not start (nothing further happens then, and the completion is never called).
bool spawn_export_thread(const Seams& seams, const std::string& export_path,
                         ExportCompletion completion);
// The thread's body: moves an earlier export aside and queues the press.
void delete_earlier_export(ExportRequest request);
void press_export_menu(ExportRequest request);
void confirm_export_dialog(const Seams& seams, uint64_t press_number);
void finish_export_request(ExportRequest& request, const ExportOutcome& outcome);
void prepare_export_finished(const SharedEngine& engine, const ExportOutcome& outcome);

}  // namespace quenlo
