#pragma once
// What the take loader asks of the engine: a take's volume from the Create history, and the
// engine's take-audio fetch queue and cache. Every call takes the engine's lock for a short
// look-up only, creating the engine first when it does not exist yet.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace quenlo {

struct TakeAudioPoll {
  std::shared_ptr<const std::vector<uint8_t>> audio;  // the fetched bytes, when cached
  bool pending = false;                               // queued or being fetched
};

class EngineTakeAudio {
 public:
  virtual ~EngineTakeAudio() = default;
  // The volume in dB of the first take with this clip id (chats, requests, takes in stored
  // order); 0 when there is none.
  virtual float take_wav_gain_db(std::string_view clip) = 0;
  // Puts the clip at the front of the fetch queue unless its audio is cached or being fetched.
  virtual void queue_fetch_front(std::string_view clip) = 0;
  virtual TakeAudioPoll poll(std::string_view clip) = 0;
};

// The process's engine as the loader sees it. Until the engine's take-audio queue is part of
// this build, this answers as an engine that has no such take: no volume, nothing queued,
// nothing pending, so a take without a file fails with the "couldn't get this take" message.
EngineTakeAudio& process_engine_take_audio();

}  // namespace quenlo
