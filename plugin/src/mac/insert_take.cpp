/*
 * Builds AppleScript text that drives the host's menus, runs it with osascript and reports the
 * outcome as one event. insert_take_job finds the host's process name, adds a track if asked and
 * then imports the file; the first error skips the steps after it. Script builders only return
 * text, and run_osascript is where scripts are executed. Errors travel as optional strings, with
 * the markers "ACCESS" and "MENU" turned into user texts at the end.
 */
#include "mac/insert_take.h"

#include <fmt/format.h>
#include <unistd.h>

#include <charconv>

#include "base/log.h"
#include "base/text.h"
#include "lib/startup.h"
#include "mac/panel_answers.h"
#include "mac/panel_hooks.h"

namespace quenlo {
namespace {

// Works in one pass and never looks again at what it inserted, so a backslash can be replaced by
// two without looping.
std::string replace_char(std::string_view text, char from, std::string_view to) {
  std::string out;
  for (char c : text) {
    if (c == from)
      out += to;
    else
      out += c;
  }
  return out;
}

// The newline goes before a line, and only once there is text, so the result has no trailing
// newline and empty leading lines vanish.
std::string join_lines(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

std::optional<std::string> script_error(ToolRunner& runner, const std::string& script) {
  auto result = run_osascript(runner, script);
  if (result) return std::nullopt;
  return result.error();
}

}  // namespace

// Backslashes must go first. `a"b` becomes `a\"b`; in the other order the backslash added for the
// quote would itself be doubled, and the quote would end the literal early.
std::string applescript_quote(std::string_view text) {
  return "\"" + replace_char(replace_char(text, '\\', "\\\\"), '"', "\\\"") + "\"";
}

// Picks the first submenu item whose name starts with `prefix`, so a title with something after it
// still matches. The `try` inside the loop skips items whose name can't be read. `tail` lands
// outside the process block but inside the System Events one, which its keystrokes need.
std::string menu_click_script(std::string_view process, std::string_view menu_bar_title,
                              std::string_view item_title, std::string_view prefix,
                              std::string_view tail) {
  std::string a = applescript_quote(process);
  return join_lines({
      fmt::format("tell application {} to activate", a),
      "delay 0.5",
      "tell application \"System Events\"",
      fmt::format(" tell process {}", a),
      fmt::format("  set fileMenu to menu 1 of menu bar item {} of menu bar 1",
                  applescript_quote(menu_bar_title)),
      fmt::format("  set sub to menu 1 of menu item {} of fileMenu", applescript_quote(item_title)),
      "  set target to missing value",
      "  repeat with mi in (menu items of sub)",
      "   try",
      fmt::format("    if (name of mi as text) starts with {} then", applescript_quote(prefix)),
      "     set target to mi",
      "     exit repeat",
      "    end if",
      "   end try",
      "  end repeat",
      "  if target is missing value then error \"MENU\"",
      "  click target",
      " end tell",
      fmt::format(" {}", tail),
      "end tell",
  });
}

// The `try` lets the script go on to the key press when no window name contains "Project".
std::string raise_script(std::string_view process, bool panel_answers) {
  std::string a = applescript_quote(process);
  return join_lines({
      fmt::format("tell application {} to activate", a),
      panel_answers ? "delay 0.3" : "delay 0.4",
      "tell application \"System Events\"",
      fmt::format(" tell process {}", a),
      "  try",
      "   perform action \"AXRaise\" of (first window whose name contains \"Project\")",
      "  end try",
      " end tell",
      panel_answers ? " delay 0.2" : " delay 0.3",
      " key code 83",
      "end tell",
  });
}

// A missing or blank name leaves out the typing and only presses Return. The naming block ends in
// its own newline because it is glued to the key code line, and its `try` keeps a dialog without
// that text field from stopping the script.
std::string add_track_tail(std::string_view process, const std::optional<std::string>& name) {
  std::string naming;
  if (name && !trim_ascii(*name).empty())
    naming = join_lines({
                 " try",
                 fmt::format("  tell process {}", applescript_quote(process)),
                 fmt::format("   set value of text field 1 of window 1 to {}",
                             applescript_quote(trim_ascii(*name))),
                 "  end tell",
                 " end try",
                 " delay 0.2",
             }) +
             "\n";
  return join_lines({" delay 1.0", naming + " key code 36", " delay 0.8"});
}

std::string typed_path_tail(std::string_view process, std::string_view wav_path) {
  std::string a = applescript_quote(process);
  return join_lines({
      "delay 1.2",
      " keystroke \"g\" using {command down, shift down}",
      " delay 0.6",
      fmt::format(" if not (exists sheet 1 of window 1 of process {}) then error \"MENU\"", a),
      fmt::format(" keystroke {}", applescript_quote(wav_path)),
      " delay 0.4",
      " key code 36",
      " delay 0.8",
      " key code 36",
      " delay 1.2",
      " key code 36",
  });
}

std::expected<std::string, std::string> run_osascript(ToolRunner& runner,
                                                      const std::string& script) {
  ToolRun run;
  run.path = kOsascriptPath;
  run.args = {"-e", script};
  run.timeout = kScriptTimeout;
  auto result = runner.run(run);
  if (!result) return std::unexpected(result.error());
  // Access errors are recognised first, even if the script was also killed. The timeout text is
  // used only when a killed script left no error output; otherwise that output is the error.
  if (!result->ok()) {
    const std::string& err = result->err;
    if (err.find("-1719") != std::string::npos || err.find("-25211") != std::string::npos ||
        err.find("not allowed assistive") != std::string::npos)
      return std::unexpected("ACCESS");
    if (result->killed() && trim_ascii(err).empty())
      return std::unexpected("The script didn't finish in time.");
    return std::unexpected(std::string(trim_ascii(err)));
  }
  return std::string(trim_ascii(result->out));
}

// For pid 4242, the line ` 4242 /Applications/Cubase 13.app/Contents/MacOS/Cubase 13` gives
// `Cubase 13`. Only the first blank separates the columns, so blanks in the path survive, and the
// name starts after the last slash. The first line with the pid decides, even when it is no match.
std::optional<std::string> host_process_name(std::string_view ps_output, long pid) {
  size_t start = 0;
  while (start < ps_output.size()) {
    size_t end = ps_output.find('\n', start);
    if (end == std::string_view::npos) end = ps_output.size();
    std::string_view line = trim_ascii(ps_output.substr(start, end - start));
    start = end + 1;
    size_t blank = line.find_first_of(" \t");
    if (blank == std::string_view::npos) continue;
    long line_pid = 0;
    auto [ptr, ec] = std::from_chars(line.data(), line.data() + blank, line_pid);
    // The number must fill the whole first column; a line with other characters there is skipped.
    if (ec != std::errc() || ptr != line.data() + blank || line_pid != pid) continue;
    std::string_view rest = trim_ascii(line.substr(blank));
    if (rest.find(".app/Contents/MacOS/") == std::string_view::npos) return std::nullopt;
    std::string_view name = rest.substr(rest.rfind('/') + 1);
    if (name.size() > 5 && (name.starts_with("Cubase") || name.starts_with("Nuendo")))
      return std::string(name);
    return std::nullopt;
  }
  return std::nullopt;
}

// "ACCESS" is compared whole because run_osascript returns exactly that, while "MENU" is searched
// for because osascript puts its own words around a raised error.
std::string insert_error_text(const std::string& error) {
  if (error == "ACCESS") return kAccessibilityMissing;
  if (error.find("MENU") != std::string::npos) return kImportMenuMissing;
  return error;
}

// Without the panel hooks, the script types the path itself. With them, the path is left as a
// pending answer and the script only clicks the menu and presses Return.
std::optional<std::string> import_take_by_script(const Seams& seams, const std::string& process,
                                                 const std::string& wav_path) {
  ToolRunner& runner = seams.tools;
  if (!PANEL_HOOKS_INSTALLED.load()) {
    script_error(runner, raise_script(process, false));  // its outcome does not matter
    return script_error(runner, menu_click_script(process, "File", "Import", "Audio File",
                                                  typed_path_tail(process, wav_path)));
  }
  CursorToCycleStartHook cursor = CURSOR_TO_CYCLE_START_HOOK.load();
  // The raise script is the fallback for a hook that is absent or returns false; its own error is
  // dropped, so the import is tried anyway.
  if (cursor == nullptr || !cursor(seams)) script_error(runner, raise_script(process, true));
  // Set before the click because the script itself opens the panel, and cleared whatever the
  // script returned, so the answer can't outlast this import.
  set_pending_open_answer(seams, wav_path);
  std::optional<std::string> error =
      script_error(runner, menu_click_script(process, "File", "Import", "Audio File",
                                             join_lines({" delay 1.2", " key code 36"})));
  clear_pending_open_answer();
  return error;
}

void insert_take_job(const Seams& seams, const InsertJob& job,
                     const std::optional<std::string>& cubase_app, const WorkerEventSender& tx) {
  ToolRunner& runner = seams.tools;
  MonoTime start = seams.clock.mono_now();
  std::optional<std::string> process;
  ToolRun ps{kPsPath, {"-axwwo", "pid=,comm="}, {}, std::chrono::seconds(10)};
  if (auto listed = runner.run(ps); listed && listed->ok())
    process = host_process_name(listed->out, static_cast<long>(::getpid()));
  // The fallback covers a failed ps run as well as a process that isn't recognised as the host.
  if (!process) process = cubase_app;
  std::optional<std::string> error;
  if (!process) {
    error = kCubaseNotOpen;
  } else {
    // A job with a label asks for a new track (named when the label has text); without one the
    // take goes onto the selected track.
    if (job.label)
      error = script_error(runner, menu_click_script(*process, "Project", "Add Track", "Audio",
                                                     add_track_tail(*process, job.label)));
    // A failed import doesn't remove a track added just before it.
    if (!error) error = import_take_by_script(seams, *process, job.wav_path);
    if (error) error = insert_error_text(*error);
  }
  double secs = std::chrono::duration<double>(seams.clock.mono_now() - start).count();
  log_line(seams.env, fmt::format("import: {} in {:.1f} s", error ? "failed" : "done", secs));
  // Sent on success and failure alike, with an empty error meaning success, so each job gets its
  // answer.
  send_worker_event(tx, InsertFinished{job.request_id, job.clip_id, error});
}

}  // namespace quenlo
