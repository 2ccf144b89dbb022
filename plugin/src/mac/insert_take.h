#pragma once
// Puts an imported take onto a host track at the cycle start: finds this process's host, adds a
// new audio track through Project › Add Track › Audio when the job asks for one, moves the play
// cursor to the cycle start and imports the WAV through File › Import › Audio File. Menus are
// clicked by AppleScript run with osascript through ToolRunner (never a shell); every outside
// text goes into a script only as a quoted string literal. Runs on the insert worker thread.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/seams.h"
#include "engine/engine.h"
#include "jobs/worker_events.h"
#include "platform/tool_runner.h"

namespace quenlo {

inline constexpr const char* kCubaseNotOpen =
    "Cubase isn't open. Open your project in Cubase, then press Insert again.";
inline constexpr const char* kAccessibilityMissing =
    "Allow Cubase (and Lyvo Cubase Quenlo) in System Settings \u203A Privacy & Security \u203A "
    "Accessibility, so takes can go on new tracks.";
inline constexpr const char* kImportMenuMissing =
    "Cubase's File > Import > Audio File menu wasn't found. Drag the take from Finder instead.";
inline constexpr const char* kPsPath = "/bin/ps";
inline constexpr const char* kOsascriptPath = "/usr/bin/osascript";
// A script runs a few seconds of its own delays; one that takes far longer is stuck.
inline constexpr std::chrono::seconds kScriptTimeout{60};

// An AppleScript string literal: backslashes doubled, then double quotes escaped, in quotes.
std::string applescript_quote(std::string_view text);
std::string menu_click_script(std::string_view process, std::string_view menu_bar_title,
                              std::string_view item_title, std::string_view prefix,
                              std::string_view tail);
// The lines that raise the project window and press keypad 1; the delays differ with the panel
// answers installed.
std::string raise_script(std::string_view process, bool panel_answers);
// What follows the Add Track click: the optional name typed into the track dialog, then Return.
std::string add_track_tail(std::string_view process, const std::optional<std::string>& name);
// What follows the Import click without panel answers: the go-to-folder sheet with the path.
// The path is typed only once the sheet is there; without it the script stops with "MENU".
std::string typed_path_tail(std::string_view process, std::string_view wav_path);

// The trimmed standard output, or an error text; "ACCESS" for a missing Accessibility right.
std::expected<std::string, std::string> run_osascript(ToolRunner& runner,
                                                      const std::string& script);
// The host's process name from `ps -axwwo pid=,comm=` output: the line of process `pid` when
// its executable is a Cubase or Nuendo inside an application bundle.
std::optional<std::string> host_process_name(std::string_view ps_output, long pid);
// The user's text for a script error.
std::string insert_error_text(const std::string& error);

std::optional<std::string> import_take_by_script(const Seams& seams, const std::string& process,
                                                 const std::string& wav_path);
// The whole job, on the engine's seams (its tools run ps and osascript); sends InsertFinished.
// The engine's insert worker runs it through INSERT_TAKE_HOOK.
void insert_take_job(const Seams& seams, const InsertJob& job,
                     const std::optional<std::string>& cubase_app, const WorkerEventSender& tx);

}  // namespace quenlo
