/*
 * Answers studio requests and media downloads from state that tests set up in advance. reply() is
 * the entrance: it takes the mutex, serves media paths without authorization, refuses unauthorized
 * studio routes and passes the rest to api_reply(). Render and stem requests create clips with
 * scripted statuses, polling moves each clip along its script, and a download request gives an
 * address whose path is a key of the media map. The private helpers that touch the maps take no
 * lock themselves and rely on the one held by reply(), so calling a public locking method from
 * them would deadlock.
 */
#include "fake_lyvo/fake_studio.h"

#include <algorithm>
#include <charconv>

namespace quenlo::fake {
namespace {

// The last entry repeats once the script runs out: {"queued", "complete"} gives queued, complete,
// complete for polls 0, 1 and 2. The empty case must be handled first, or size() - 1 would wrap
// around.
std::string status_at(const std::vector<std::string>& statuses, size_t i) {
  if (statuses.empty()) return "complete";
  return statuses[std::min(i, statuses.size() - 1)];
}

std::string query_value(const std::map<std::string, std::string>& query, const std::string& name) {
  auto it = query.find(name);
  return it == query.end() ? std::string() : it->second;
}

// "bytes=A-B" with one range; B may be left out. None when the header is something else.
std::optional<std::pair<size_t, size_t>> single_range(const std::string& header, size_t size) {
  if (!header.starts_with("bytes=")) return std::nullopt;
  std::string_view wanted(header);
  wanted.remove_prefix(6);
  size_t dash = wanted.find('-');
  // A leading dash, as in "bytes=-500", and a list of ranges count as no range here, and
  // media_reply() then sends the whole file with 200.
  if (dash == std::string_view::npos || dash == 0 || wanted.find(',') != std::string_view::npos)
    return std::nullopt;
  size_t first = 0;
  // This stays the end when B is left out: "bytes=100-" on 1000 bytes gives 100 to 999. An empty
  // file uses 0 to keep size - 1 from wrapping.
  size_t last = size == 0 ? 0 : size - 1;
  if (std::from_chars(wanted.data(), wanted.data() + dash, first).ec != std::errc())
    return std::nullopt;
  if (dash + 1 < wanted.size() &&
      std::from_chars(wanted.data() + dash + 1, wanted.data() + wanted.size(), last).ec !=
          std::errc())
    return std::nullopt;
  // An end past the file is pulled back, so "bytes=0-4999" on 1000 bytes gives 0 to 999. The start
  // isn't clamped; media_reply() needs to see it to answer 416.
  return std::pair{first, std::min(last, size == 0 ? 0 : size - 1)};
}

}  // namespace

void FakeStudio::set_project(const std::string& id, nlohmann::json state) {
  std::lock_guard lock(mutex_);
  projects_[id] = std::move(state);
}

void FakeStudio::add_clip(const std::string& id, FakeClip clip) {
  std::lock_guard lock(mutex_);
  // Adding a clip under an existing id also restarts its poll count, so its statuses play from the
  // first again.
  clips_[id] = ClipState{std::move(clip), 0};
}

void FakeStudio::set_context_statuses(std::vector<std::string> statuses) {
  std::lock_guard lock(mutex_);
  context_statuses_ = std::move(statuses);
}

void FakeStudio::set_take_statuses(std::vector<std::string> statuses) {
  std::lock_guard lock(mutex_);
  take_statuses_ = std::move(statuses);
}

void FakeStudio::set_take_media(std::map<std::string, std::string> bytes_by_format) {
  std::lock_guard lock(mutex_);
  take_media_ = std::move(bytes_by_format);
}

void FakeStudio::script_download(const std::string& clip_id, const std::string& format,
                                 std::vector<nlohmann::json> answers) {
  std::lock_guard lock(mutex_);
  // Replaces answers still waiting for the same clip and format rather than adding to them.
  download_scripts_[{clip_id, format}] = std::move(answers);
}

std::string FakeStudio::serve_media(const std::string& name, std::string bytes,
                                    MediaOptions options) {
  std::lock_guard lock(mutex_);
  // The key is the full request path, prefix included, because reply() looks media up by rec.path
  // as it stands.
  media_[MEDIA_PREFIX + name] =
      Media{std::make_shared<const std::string>(std::move(bytes)), options};
  return media_url(name);
}

std::string FakeStudio::media_url(const std::string& name) const {
  return std::string("https://") + MEDIA_HOST + MEDIA_PREFIX + name;
}

size_t FakeStudio::polls(const std::string& clip_id) const {
  std::lock_guard lock(mutex_);
  auto it = clips_.find(clip_id);
  return it == clips_.end() ? 0 : it->second.polls;
}

// Makes a clip and its media entries in one go. The caller must already hold mutex_, which reply()
// does for both routes that lead here. The counter is shared by all prefixes, so a render followed
// by a stem request gives "ctx-1", "take-2" and "take-3".
std::string FakeStudio::add_clip_locked(const std::string& prefix,
                                        const std::vector<std::string>& statuses,
                                        const std::map<std::string, std::string>& media_bytes) {
  std::string id = prefix + std::to_string(++made_);
  FakeClip clip;
  clip.statuses = statuses;
  for (const auto& [format, bytes] : media_bytes) {
    std::string name = id + "." + format;
    media_[MEDIA_PREFIX + name] = Media{std::make_shared<const std::string>(bytes), {}};
    clip.media[format] = MEDIA_PREFIX + name;
  }
  clips_[id] = ClipState{std::move(clip), 0};
  return id;
}

Reply FakeStudio::new_takes() {
  nlohmann::json clips = nlohmann::json::array();
  // The answer says "queued" whatever the take's script holds; the script starts with the first
  // poll.
  for (size_t i = 0; i < TAKES_PER_STEM; ++i)
    clips.push_back(
        {{"id", add_clip_locked("take-", take_statuses_, take_media_)}, {"status", "queued"}});
  return json_reply(200, {{"clips", clips}});
}

Reply FakeStudio::clips_reply(const std::string& id) {
  auto it = clips_.find(id);
  // An unknown id is answered with 200 and an empty list, not with 404.
  if (it == clips_.end()) return json_reply(200, {{"clips", nlohmann::json::array()}});
  ClipState& state = it->second;
  // The index is the count before this poll, so the first poll reads entry 0.
  std::string status = status_at(state.clip.statuses, state.polls++);
  nlohmann::json clip = {{"id", id}, {"status", status}, {"metadata", state.clip.metadata}};
  return json_reply(200, {{"clips", {clip}}});
}

Reply FakeStudio::download_reply(const std::string& clip_id, const std::string& format) {
  auto script = download_scripts_.find({clip_id, format});
  // Scripted answers come before the clip lookup, so they work even for a clip that was never
  // added. Each is used once, and when the list is empty the normal answer takes over.
  if (script != download_scripts_.end() && !script->second.empty()) {
    // Copied out first, since the erase on the next line destroys the stored element.
    nlohmann::json answer = script->second.front();
    script->second.erase(script->second.begin());
    return json_reply(200, answer);
  }
  auto clip = clips_.find(clip_id);
  if (clip == clips_.end() || !clip->second.clip.media.contains(format))
    return json_reply(200, {{"ok", false}, {"reason", "not_found"}, {"message", "No such audio."}});
  // The test above has shown that the format exists, so the index operator finds it and adds no
  // empty entry to the clip.
  std::string url = std::string("https://") + MEDIA_HOST + clip->second.clip.media[format];
  return json_reply(200, {{"status", "ready"}, {"download_url", url}});
}

// Builds the whole-file, partial or 416 answer. The reply shares ownership of the bytes instead of
// copying them, so they stay valid after the lock is released and even if the name is served anew
// with other content.
Reply FakeStudio::media_reply(const RecordedRequest& rec, const Media& media) const {
  const std::string& bytes = *media.bytes;
  auto range =
      media.options.honour_ranges ? single_range(rec.header("range"), bytes.size()) : std::nullopt;
  Reply reply;
  reply.content_type = "application/octet-stream";
  if (!range) {
    reply.status = 200;
    reply.kept_bytes = media.bytes;
    reply.kept_length = bytes.size();
    return reply;
  }
  auto [first, last] = *range;
  // Catches a start at or past the end, which includes every range on an empty file, and a
  // reversed range such as "bytes=5-3". It also keeps the length below from wrapping.
  if (first >= bytes.size() || first > last) {
    reply.status = 416;
    reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(bytes.size()));
    return reply;
  }
  size_t length = last - first + 1;
  reply.status = 206;
  reply.kept_bytes = media.bytes;
  reply.kept_first = first;
  // Content-Range still names the full range while fewer bytes are kept: "bytes=100-199" with
  // short_by 10 keeps 90 but announces 100-199. The min stops the subtraction at zero when
  // short_by exceeds the length.
  reply.kept_length = length - std::min(length, media.options.short_by);
  reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                  std::to_string(last) + "/" +
                                                  std::to_string(bytes.size()));
  return reply;
}

// Must name the same routes as api_reply(). reply() asks here first, so a route added there alone
// would not be reached, and one added here alone would give 401 without authorization but no
// answer with it.
bool is_studio_route(const RecordedRequest& rec) {
  const std::string& path = rec.path;
  if (rec.method == "GET")
    return path.starts_with(STUDIO_PROJECT_PREFIX) || path == CLIPS_PATH ||
           (path.starts_with(CLIP_PREFIX) && path.ends_with("/download"));
  return rec.method == "POST" && (path == RENDER_STATE_PATH || path == GENERATE_STEM_PATH);
}

std::optional<Reply> FakeStudio::api_reply(const RecordedRequest& rec,
                                           const std::map<std::string, std::string>& query) {
  const std::string& path = rec.path;
  if (rec.method == "GET" && path.starts_with(STUDIO_PROJECT_PREFIX)) {
    auto it = projects_.find(path.substr(std::string_view(STUDIO_PROJECT_PREFIX).size()));
    if (it == projects_.end()) return json_reply(404, {{"detail", "Not found."}});
    return json_reply(200, {{"id", it->first}, {"state", it->second}});
  }
  if (rec.method == "POST" && path == RENDER_STATE_PATH)
    return json_reply(200, {{"id", add_clip_locked("ctx-", context_statuses_, {})}});
  if (rec.method == "POST" && path == GENERATE_STEM_PATH) return new_takes();
  // The whole "ids" value is looked up as one clip id; it isn't split at commas.
  if (rec.method == "GET" && path == CLIPS_PATH) return clips_reply(query_value(query, "ids"));
  const std::string download_suffix = "/download";
  if (rec.method == "GET" && path.starts_with(CLIP_PREFIX) && path.ends_with(download_suffix)) {
    size_t from = std::string_view(CLIP_PREFIX).size();
    std::string id = path.substr(from, path.size() - from - download_suffix.size());
    return download_reply(id, query_value(query, "format"));
  }
  return std::nullopt;
}

std::optional<Reply> FakeStudio::reply(const RecordedRequest& rec,
                                       const std::map<std::string, std::string>& query,
                                       bool authorized) {
  // Held for the whole request, so counting a poll or using up a scripted answer is one step
  // together with the reply built from it.
  std::lock_guard lock(mutex_);
  // Media comes before the authorization check, so a download address works without a token.
  if (rec.method == "GET" && rec.path.starts_with(MEDIA_PREFIX)) {
    auto it = media_.find(rec.path);
    if (it == media_.end()) return text_reply(404, "no such file");
    return media_reply(rec, it->second);
  }
  if (!is_studio_route(rec)) return std::nullopt;
  if (!authorized) return json_reply(401, {{"detail", "Invalid or expired token."}});
  return api_reply(rec, query);
}

}  // namespace quenlo::fake
