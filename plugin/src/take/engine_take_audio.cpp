#include "take/engine_take_audio.h"

#include <mutex>

#include "engine/background.h"
#include "engine/engine_start.h"
#include "engine/take_audio_queue.h"

namespace quenlo {
namespace {

// Each call takes the engine lock for one short look-up; nothing slow runs under it.
class ProcessEngineTakeAudio final : public EngineTakeAudio {
 public:
  float take_wav_gain_db(std::string_view clip) override {
    SharedEngine cell = shared_engine();
    std::lock_guard lock(cell->mutex);
    for (const Chat& chat : cell->engine.chats.chats)
      for (const Request& request : chat.requests)
        for (const Take& take : request.takes)
          if (take.clip_id == clip) return take.wav_gain_db;
    return 0.0f;
  }

  void queue_fetch_front(std::string_view clip) override {
    SharedEngine cell = shared_engine();
    std::lock_guard lock(cell->mutex);
    try {
      queue_take_audio_fetch(cell->engine, clip, true);
    } catch (const ThreadStartError&) {
      // The clip stays queued at the front; the engine step starts it once a thread can start.
    }
  }

  TakeAudioPoll poll(std::string_view clip) override {
    SharedEngine cell = shared_engine();
    std::lock_guard lock(cell->mutex);
    const Engine& engine = cell->engine;
    TakeAudioPoll result;
    std::string id(clip);
    if (auto it = engine.take_audio_cache.find(id); it != engine.take_audio_cache.end())
      result.audio = it->second;
    result.pending =
        engine.take_audio_in_flight.contains(id) || engine.take_audio_queue.contains(id);
    return result;
  }
};

}  // namespace

EngineTakeAudio& process_engine_take_audio() {
  static auto* engine = new ProcessEngineTakeAudio();
  return *engine;
}

}  // namespace quenlo
