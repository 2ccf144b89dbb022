/*
 * Builds notices in layers: export_progress_notice words the sentence, preparing_notice adds the
 * fixed title and the busy flag, and new_notice fills in the fields.
 */
#include "engine/notice.h"

#include <fmt/format.h>

#include "base/unicode_text.h"

namespace quenlo {

Notice new_notice(std::string_view title, std::string_view body,
                  const std::vector<NoticeButton>& buttons, std::optional<float> progress) {
  Notice notice;
  notice.title = title;
  notice.body = body;
  notice.buttons = buttons;
  notice.progress = progress;
  return notice;
}

Notice preparing_notice(std::string_view body) {
  Notice notice = new_notice("Preparing your project", body, {}, std::nullopt);
  notice.busy = true;
  return notice;
}

Notice export_progress_notice(std::string_view project_file_name, std::optional<double> export_mb) {
  // Song.cpr at 12.4 MB reads as Song with 12 MB written; without a size the text ends at the
  // ellipsis.
  std::string_view name = trim_trailing_matches(project_file_name, ".cpr");
  // Whole megabytes; fmt rounds an exact half to the even number.
  std::string size = export_mb ? fmt::format(" {:.0f} MB written", *export_mb) : std::string();
  return preparing_notice(
      fmt::format("Step 1 of 2 \u00B7 Cubase is exporting \u201C{}\u201D\u2026{}", name, size));
}

}  // namespace quenlo
