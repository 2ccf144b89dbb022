#include "take/engine_take_audio.h"

namespace quenlo {
namespace {

// Stands in for the engine's take-audio queue and cache until they are built.
class NoEngineTakeAudio final : public EngineTakeAudio {
 public:
  float take_wav_gain_db(std::string_view) override { return 0.0f; }
  void queue_fetch_front(std::string_view) override {}
  TakeAudioPoll poll(std::string_view) override { return {}; }
};

}  // namespace

EngineTakeAudio& process_engine_take_audio() {
  static auto* engine = new NoEngineTakeAudio();
  return *engine;
}

}  // namespace quenlo
