#pragma once
// The one notice card the editor shows above the Create panel: the thing the user has to do or
// wait for before Lyvo can create with the project. Chosen afresh every frame.
#include <cstdint>
#include <optional>
#include <string>

#include "cubase/recent_project.h"
#include "engine/engine.h"
#include "engine/notice.h"

namespace quenlo {

// What the choice reads, copied under the engine lock.
struct NoticeFacts {
  bool auto_prepare = false;
  bool accepted_upload_terms = false;
  bool signed_in = false;
  std::optional<std::string> sign_in_progress;  // a sign-in runs
  std::optional<std::string> sign_in_error;
  std::optional<bool> has_studio_access;  // none until the account is loaded
  bool project_recognised = false;
  std::optional<RecentProject> project;
  struct Link {
    int64_t linked_mtime_ms = 0;
    bool has_studio_project = false;
  };
  std::optional<Link> link;  // Lyvo has this project for this user
  struct Preparing {
    std::string status_text;
    float progress = 0.0f;
  };
  std::optional<Preparing> preparing;
  std::optional<std::string> prepare_error;
  std::optional<std::string> auto_prepare_stop;
  bool export_waiting = false;
  std::optional<double> export_mb;
  bool export_requested = false;
  std::optional<ExportFile> newest_export;  // of the project's folder
};

NoticeFacts notice_facts(const Engine& engine);

// The first rule that applies gives the card; none when nothing stands in the way.
std::optional<Notice> choose_notice(const NoticeFacts& facts);
// The same for the engine as it is; called with the engine lock held.
std::optional<Notice> choose_notice(const Engine& engine);

}  // namespace quenlo
