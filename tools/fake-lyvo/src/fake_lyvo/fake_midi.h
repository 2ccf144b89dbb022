#pragma once
// The MIDI side of the fake Lyvo service: a take's MIDI that is prepared over a few asks (or
// refused with 401, 403 or 404), and the MIDI files themselves on a media host.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_lyvo/fake_lyvo.h"
#include "fake_lyvo/fake_studio.h"

namespace quenlo::fake {

inline constexpr const char* GEN_PREFIX = "/api/gen/";
inline constexpr const char* MIDI_MEDIA_PREFIX = "/media-midi/";

struct FakeTakeMidi {
  // What each ask of "/api/gen/<clip>/midi" sees, in order; the last keeps answering. "ready"
  // answers with the file's address, any other word with that status and no address.
  std::vector<std::string> statuses = {"ready"};
  int refuse_status = 0;  // 401, 403, 404 ...: every ask is answered with this status
  std::string file;       // served at the address
  int file_status = 200;  // the media host's status for the file
};

class FakeMidi {
 public:
  void add_take_midi(const std::string& clip_id, FakeTakeMidi midi);
  // "https://files.lyvo.ai/media-midi/<clip>.mid"
  static std::string midi_url(const std::string& clip_id);
  size_t asks(const std::string& clip_id) const;

  // The answer for a MIDI or MIDI-file request; none when the request is not one of them.
  std::optional<Reply> reply(const RecordedRequest& rec, bool authorized);

 private:
  struct TakeState {
    FakeTakeMidi midi;
    size_t asks = 0;
  };
  Reply ask_reply(const std::string& clip_id, bool authorized);
  Reply file_reply(const std::string& name) const;

  mutable std::mutex mutex_;
  std::map<std::string, TakeState> takes_;
};

}  // namespace quenlo::fake
