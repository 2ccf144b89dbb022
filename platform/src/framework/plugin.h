#pragma once
// What a plug-in hands the framework. The framework presents it to the host as one VST3
// component that is also its own edit controller, 32-bit float only, with one main audio input
// and one main audio output bus.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/object_lock.h"
#include "framework/param.h"
#include "vst3/vst3.h"

namespace quenlo::fw {

struct ParamEntry {
  std::string id;
  Param* param = nullptr;
  std::string group;
};

// Channel counts of the main input and output bus.
struct AudioLayout {
  uint32_t inputs = 2;
  uint32_t outputs = 2;
};

// The host's transport for one block, taken from its process context.
struct Transport {
  bool tempo_valid = false;
  double tempo = 0.0;
  bool time_sig_valid = false;
  int32_t time_sig_numerator = 0;
  int32_t time_sig_denominator = 0;
  bool playing = false;
  int64_t pos_samples = 0;
  std::optional<double> pos_beats;
  std::optional<std::pair<double, double>> cycle_beats;  // start and end, when active and valid
};

// One block. Without `inputs` it is in place: the channel's input already stands in the output
// buffers. With `inputs` (only for a plug-in that reads its inputs itself) the outputs hold
// nothing yet: inputs[c] is output channel c's input, nullptr for silence, and process writes
// every output sample, so input and mix take one pass instead of two.
struct AudioBlock {
  float* const* channels = nullptr;
  uint32_t channel_count = 0;
  uint32_t frames = 0;
  double sample_rate = 0.0;
  Transport transport;
  const float* const* inputs = nullptr;
};

// What output channel c of the block starts from: its input buffer, the output itself when the
// input already stands there, or nullptr for silence.
inline const float* block_input(const AudioBlock& block, uint32_t c) {
  return block.inputs != nullptr ? block.inputs[c] : block.channels[c];
}

// Writes the input of every channel into the outputs over frames [begin, end): what a plug-in
// that reads its inputs does for the samples it leaves as they came. Nothing to do in place.
void pass_input(const AudioBlock& block, uint32_t begin, uint32_t end);

// The framework's editor interface: built once per instance at construction, kept until the
// instance is released; asked for a view when the host opens the window.
class Editor {
 public:
  virtual ~Editor() = default;
  // A new view with one reference, or nullptr when none can be made. The view uses this editor,
  // so it holds a reference to `owner` (the plug-in object that keeps the editor; nullptr for
  // none) until it goes: a host may release the plug-in before the view.
  virtual vst3::IPlugView* create_view(vst3::FUnknown* owner) = 0;
  // The lock process holds during each block (taken there without waiting); given once, right
  // after the editor is made. The view's key methods take it only to copy what they need.
  virtual void set_object_lock(ObjectLock& /*lock*/) {}
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::vector<ParamEntry> param_map() = 0;
  virtual std::map<std::string, std::string> serialize_fields() = 0;
  virtual void deserialize_fields(const std::map<std::string, std::string>& fields) = 0;
  virtual std::unique_ptr<Editor> editor() = 0;
  // Called with the object lock held: on activation and after a restored state.
  virtual void initialize(float sample_rate) = 0;
  // Called on the audio thread with the object lock held (taken without waiting).
  virtual void process(AudioBlock& block) = 0;
  // True when process takes blocks with `inputs` and writes every output sample itself. Asked
  // once, when the object is made.
  virtual bool reads_inputs() const { return false; }
  // The host's channel information; the plug-in takes the object lock itself, briefly.
  virtual void channel_context(vst3::IAttributeList& list, ObjectLock& object_lock) = 0;
  // The host released the instance; the plug-in object goes right after.
  virtual void released() {}
};

struct PluginDescription {
  std::string version;
  std::vector<AudioLayout> layouts;  // in order of preference
  uint32_t process_context_requirements = 0;
};

// A new VST3 object around the plug-in, holding one reference. Takes the parameter list, builds
// its lookup tables, holds the background worker while it lives, then asks for the editor.
vst3::IComponent* make_plugin_object(std::unique_ptr<Plugin> plugin, PluginDescription description);

}  // namespace quenlo::fw
