#pragma once
// The record from which the editor draws its large card, built afresh for each frame.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlo {

// A button of the card: its command (an EngineCommand word) goes to run_command when pressed.
struct NoticeButton {
  std::string command;
  std::string label;

  bool operator==(const NoticeButton&) const = default;
};

struct Notice {
  std::string title;
  std::string body;
  std::vector<NoticeButton> buttons;
  std::optional<float> progress;  // 0..1; a progress bar when present
  bool busy = false;
  bool failed = false;
};

Notice new_notice(std::string_view title, std::string_view body,
                  const std::vector<NoticeButton>& buttons, std::optional<float> progress);
Notice preparing_notice(std::string_view body);
// The card shown while Cubase writes the DAWproject export.
Notice export_progress_notice(std::string_view project_file_name, std::optional<double> export_mb);

}  // namespace quenlo
