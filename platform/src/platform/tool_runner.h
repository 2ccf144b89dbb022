#pragma once
// Runs a command-line tool as a child process: by absolute path, with an argument list, never
// through a shell, so nothing in an argument can change what runs.
#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace quenlo {

struct ToolRun {
  std::string path;               // absolute path of the program
  std::vector<std::string> args;  // arguments after argv[0]
  std::string stdin_text;         // written to the child's standard input, then closed
  std::chrono::milliseconds timeout{10'000};
  // Each of the two output streams is kept up to this size; a child that writes more is killed.
  size_t max_output = size_t{16} << 20;
};

struct ToolResult {
  int exit_code = -1;  // -1 when the child ended by a signal or was killed for the time-out
  int signal = 0;
  bool timed_out = false;
  std::string out;
  std::string err;
  bool output_cut = false;  // killed for writing more than max_output; out and err end there
  bool ok() const { return exit_code == 0 && !timed_out && !output_cut; }
  // Ended by the runner before the child ended on its own: its time-out or its output cap.
  bool killed() const { return timed_out || output_cut; }
};

class ToolRunner {
 public:
  virtual ~ToolRunner() = default;
  // An error text when the program could not be started at all.
  virtual std::expected<ToolResult, std::string> run(const ToolRun& run) = 0;
};

ToolRunner& system_tool_runner();

}  // namespace quenlo
