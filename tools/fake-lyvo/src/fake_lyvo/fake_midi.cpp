/*
 * Answers GET requests for a take's MIDI from a map of scripted takes. reply() sorts a request by
 * its path: an ask goes to ask_reply(), which needs authorization and moves the take one step
 * along its statuses, and a media path goes to file_reply(), which needs none. The address handed
 * out by the first is the one the second resolves, so midi_url() and the name test in file_reply()
 * must agree. The mutex guards the takes and their ask counts; reply() doesn't hold it, because
 * both helpers lock it themselves and it isn't recursive.
 */
#include "fake_lyvo/fake_midi.h"

#include <algorithm>

namespace quenlo::fake {
namespace {

// The clip id of "/api/gen/<clip>/midi", decoded; none for other paths.
std::optional<std::string> asked_clip(const std::string& path) {
  constexpr std::string_view tail = "/midi";
  if (!path.starts_with(GEN_PREFIX) || !path.ends_with(tail)) return std::nullopt;
  size_t from = std::string_view(GEN_PREFIX).size();
  // Prefix and tail can share a slash: "/api/gen/midi" passes both tests above with 13 characters,
  // but 9 + 5 is 14, and without this check the subtraction below would wrap around.
  if (path.size() < from + tail.size()) return std::nullopt;
  std::string_view segment(path.data() + from, path.size() - from - tail.size());
  if (segment.empty() || segment.find('/') != std::string_view::npos) return std::nullopt;
  return form_decode(segment);
}

}  // namespace

void FakeMidi::add_take_midi(const std::string& clip_id, FakeTakeMidi midi) {
  std::lock_guard lock(mutex_);
  // Adding a clip again replaces its script and sets its ask count back to zero.
  takes_[clip_id] = TakeState{std::move(midi), 0};
}

std::string FakeMidi::midi_url(const std::string& clip_id) {
  return std::string("https://") + MEDIA_HOST + MIDI_MEDIA_PREFIX + clip_id + ".mid";
}

size_t FakeMidi::asks(const std::string& clip_id) const {
  std::lock_guard lock(mutex_);
  auto it = takes_.find(clip_id);
  return it == takes_.end() ? 0 : it->second.asks;
}

std::optional<Reply> FakeMidi::reply(const RecordedRequest& rec, bool authorized) {
  if (rec.method != "GET") return std::nullopt;
  if (auto clip = asked_clip(rec.path)) return ask_reply(*clip, authorized);
  if (rec.path.starts_with(MIDI_MEDIA_PREFIX))
    return file_reply(rec.path.substr(std::string_view(MIDI_MEDIA_PREFIX).size()));
  return std::nullopt;
}

Reply FakeMidi::ask_reply(const std::string& clip_id, bool authorized) {
  if (!authorized) return json_reply(401, {{"detail", "Invalid or expired token."}});
  std::lock_guard lock(mutex_);
  auto it = takes_.find(clip_id);
  if (it == takes_.end()) return json_reply(404, {{"detail", "Not found."}});
  TakeState& take = it->second;
  ++take.asks;
  // The ask is already counted here, so asks() includes refused ones, but not those turned away
  // with 401 or 404 above.
  if (take.midi.refuse_status != 0)
    return json_reply(take.midi.refuse_status, {{"detail", "No MIDI for you."}});
  const auto& statuses = take.midi.statuses;
  // asks is at least 1 by now, so the index can't wrap: with two statuses, asks 1, 2 and 3 read
  // entries 0, 1 and 1.
  std::string status =
      statuses.empty() ? "ready" : statuses[std::min(take.asks, statuses.size()) - 1];
  if (status != "ready") return json_reply(200, {{"clip_id", clip_id}, {"status", status}});
  return json_reply(200,
                    {{"clip_id", clip_id}, {"status", "ready"}, {"midi_url", midi_url(clip_id)}});
}

Reply FakeMidi::file_reply(const std::string& name) const {
  std::lock_guard lock(mutex_);
  for (const auto& [clip_id, take] : takes_) {
    if (clip_id + ".mid" != name) continue;
    Reply reply = text_reply(take.midi.file_status, take.midi.file);
    reply.content_type = "audio/midi";
    return reply;
  }
  return text_reply(404, "no such file");
}

}  // namespace quenlo::fake
