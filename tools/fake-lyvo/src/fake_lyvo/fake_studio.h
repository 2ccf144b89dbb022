#pragma once
// The studio side of the fake Lyvo service: studio projects, the context render, generate-stem,
// clip polling, clip download addresses and the media files behind them (with byte ranges).
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fake_lyvo/fake_lyvo.h"

namespace quenlo::fake {

inline constexpr const char* STUDIO_PROJECT_PREFIX = "/api/studio/project/";
inline constexpr const char* RENDER_STATE_PATH = "/api/studio/render-state";
inline constexpr const char* GENERATE_STEM_PATH = "/api/v2/external/oauth/generate-stem";
inline constexpr const char* CLIPS_PATH = "/api/v2/external/oauth/clips";
inline constexpr const char* CLIP_PREFIX = "/api/studio/clip/";
inline constexpr const char* MEDIA_PREFIX = "/media/";
// A media host the client trusts; tests map it to the fake's port.
inline constexpr const char* MEDIA_HOST = "files.lyvo.ai";

struct FakeClip {
  // The status each poll sees, in order; the last one keeps answering.
  std::vector<std::string> statuses = {"complete"};
  nlohmann::json metadata = nlohmann::json::object();
  std::map<std::string, std::string> media;  // format ("wav", "mp3") -> media path
};

struct MediaOptions {
  bool honour_ranges = true;  // false: every GET gets 200 with the whole file
  size_t short_by = 0;        // a ranged answer leaves out this many bytes at its end
};

// A request the studio side answers (media files aside).
bool is_studio_route(const RecordedRequest& rec);

class FakeStudio {
 public:
  void set_project(const std::string& id, nlohmann::json state);
  void add_clip(const std::string& id, FakeClip clip);
  // What the clips made by the next render-state and generate-stem requests look like.
  void set_context_statuses(std::vector<std::string> statuses);
  void set_take_statuses(std::vector<std::string> statuses);
  // The files every take made by generate-stem serves, by format.
  void set_take_media(std::map<std::string, std::string> bytes_by_format);
  // Answers to a clip's download-address request before the normal "ready" answer.
  void script_download(const std::string& clip_id, const std::string& format,
                       std::vector<nlohmann::json> answers);
  // Serves bytes at MEDIA_PREFIX + name; returns the address on MEDIA_HOST.
  std::string serve_media(const std::string& name, std::string bytes, MediaOptions options = {});
  std::string media_url(const std::string& name) const;
  size_t polls(const std::string& clip_id) const;

  // The answer for a studio or media request; none when the request is not one of them.
  std::optional<Reply> reply(const RecordedRequest& rec,
                             const std::map<std::string, std::string>& query, bool authorized);

 private:
  struct Media {
    std::shared_ptr<const std::string> bytes;
    MediaOptions options;
  };
  struct ClipState {
    FakeClip clip;
    size_t polls = 0;
  };
  std::optional<Reply> api_reply(const RecordedRequest& rec,
                                 const std::map<std::string, std::string>& query);
  Reply new_takes();
  Reply clips_reply(const std::string& id);
  Reply download_reply(const std::string& clip_id, const std::string& format);
  Reply media_reply(const RecordedRequest& rec, const Media& media) const;
  std::string add_clip_locked(const std::string& prefix, const std::vector<std::string>& statuses,
                              const std::map<std::string, std::string>& media_bytes);

  mutable std::mutex mutex_;
  std::map<std::string, nlohmann::json> projects_;
  std::map<std::string, ClipState> clips_;
  std::map<std::string, Media> media_;
  std::map<std::pair<std::string, std::string>, std::vector<nlohmann::json>> download_scripts_;
  std::vector<std::string> context_statuses_ = {"complete"};
  std::vector<std::string> take_statuses_ = {"queued", "complete"};
  static constexpr size_t TAKES_PER_STEM = 2;  // takes made per generate-stem request
  std::map<std::string, std::string> take_media_;
  size_t made_ = 0;
};

}  // namespace quenlo::fake
