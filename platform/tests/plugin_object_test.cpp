/*
 * Drives a complete plug-in object through its VST 3 interfaces as a host would, from creation by
 * the factory to release. Small test plug-ins write what they see into storage owned by the test,
 * which stays readable after the object is gone. Parameters enter through the controller or a
 * change list, audio through a Block of buffers, and state through memory streams. Most processing
 * tests compare output samples with input times gain, so an untouched, copied or processed block
 * can be told apart.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "framework/factory.h"
#include "framework/plugin.h"
#include "framework/state_stream.h"
#include "vst3host/host_objects.h"
#include "vst3host/memory_stream.h"

namespace quenlo::fw {
namespace {

using namespace vst3;
using vst3host::make;
using vst3host::Ptr;
using vst3host::query;

// What the test plug-in saw, kept outside it so it can be read after the object is gone.
struct Seen {
  // Gets one entry per initialize call, so its length shows how often the plug-in was initialized
  // as well as at which rate.
  std::vector<float> initialized;
  int processed = 0;
  Transport transport;
  std::map<std::string, std::string> restored;
  // Borrowed through channel_context; the tests use it only while the object is alive.
  ObjectLock* object_lock = nullptr;
  bool released = false;
  bool reads_inputs = false;         // the plug-in asks for its inputs and writes every sample
  bool got_inputs = false;           // the last block came with its inputs
  std::function<void()> on_process;  // run as process begins, before the block is read
};

class TestPlugin final : public Plugin {
 public:
  explicit TestPlugin(Seen& seen) : seen_(seen), flag_(flag_def()), gain_(gain_def()) {}
  std::vector<ParamEntry> param_map() override {
    // The entries point at members, so they are valid only as long as this plug-in.
    return {{"flag", &flag_, ""}, {"gain", &gain_, ""}};
  }
  std::map<std::string, std::string> serialize_fields() override { return {{"note", note_}}; }
  void deserialize_fields(const std::map<std::string, std::string>& fields) override {
    // Recorded on entry, so an empty map afterwards shows that a refused state never got this far.
    seen_.restored = fields;
    // A state without a note leaves the present one in place.
    if (auto it = fields.find("note"); it != fields.end()) note_ = it->second;
  }
  std::unique_ptr<Editor> editor() override { return nullptr; }
  void initialize(float sample_rate) override { seen_.initialized.push_back(sample_rate); }
  void process(AudioBlock& block) override {
    // The hook is emptied before it runs, so it fires once even if it leads to another process
    // call.
    if (seen_.on_process) std::exchange(seen_.on_process, nullptr)();
    ++seen_.processed;
    seen_.transport = block.transport;
    seen_.got_inputs = block.inputs != nullptr;
    // Reading its inputs, it passes the first sample as it came.
    const uint32_t first = block.inputs != nullptr && block.frames > 1 ? 1 : 0;
    // Copies only the samples before first. With no inputs handed over, or a block of one frame,
    // that is none and the loop below handles everything.
    pass_input(block, 0, first);
    for (uint32_t c = 0; c < block.channel_count; ++c) {
      // When the framework has copied the input into the output, this still gives a place to read
      // from. A null pointer counts as silence.
      const float* in = block_input(block, c);
      for (uint32_t i = first; i < block.frames; ++i)
        block.channels[c][i] = (in != nullptr ? in[i] : 0.0f) * gain_.plain();
    }
  }
  bool reads_inputs() const override { return seen_.reads_inputs; }
  void channel_context(IAttributeList&, ObjectLock& lock) override { seen_.object_lock = &lock; }
  void released() override { seen_.released = true; }

  static ParamDef flag_def() {
    ParamDef s;
    s.id = "flag";
    s.name = "Flag";
    s.kind = ParamKind::Bool;
    s.is_bypass = true;
    return s;
  }
  static ParamDef gain_def() {
    ParamDef s;
    s.id = "gain";
    s.name = "Gain";
    // With a linear range from 0 to 2, the gain is twice the normalized value: the default of 1
    // sits at 0.5, and 0.25 means a gain of 0.5.
    s.max = 2.0f;
    s.default_value = 1.0f;
    s.unit = " x";
    return s;
  }

  std::string note_ = "first";

 private:
  Seen& seen_;
  Param flag_;
  Param gain_;
};

PluginDescription description() {
  // Each layout is an input and output pair, and the first one is in force until the host picks
  // another. The last number is handed to the host unchanged as the context requirements.
  return {"2.0.0", {AudioLayout{2, 2}, AudioLayout{1, 1}}, 0x4DC};
}

// The Ptr takes over the reference the new object is born with, so the object goes when the last
// Ptr to it does.
Ptr<IComponent> new_object(Seen& seen) {
  return Ptr<IComponent>(make_plugin_object(std::make_unique<TestPlugin>(seen), description()));
}

ProcessSetup setup_at(double rate) {
  return {kRealtime, kSample32, 512, rate};
}

TEST(PluginObject, AnswersItsInterfacesOnOneObject) {
  Seen seen;
  auto component = new_object(seen);
  auto unknown = query<FUnknown>(component.get());
  auto processor = query<IAudioProcessor>(component.get());
  auto controller = query<IEditController>(component.get());
  EXPECT_TRUE(processor && controller && query<IProcessContextRequirements>(component.get()) &&
              query<IMidiMapping>(component.get()) &&
              query<ChannelContext::IInfoListener>(component.get()));
  // By the COM identity rule, asking for FUnknown must give the same pointer from whichever
  // interface it is asked; hosts compare objects that way.
  EXPECT_EQ(static_cast<void*>(unknown.get()), static_cast<void*>(component.get()));
  EXPECT_EQ(query<FUnknown>(controller.get()).get(), unknown.get());
  // Starts as a non-null value so that the test can see a failed query clear it.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(component->queryInterface(kIUnitInfoIid.bytes, &none), kNoInterface);
  EXPECT_EQ(none, nullptr);
  TUID cid{};
  // Component and controller are one object, so there is no separate controller class to name.
  EXPECT_EQ(component->getControllerClassId(cid), kNotImplemented);
}

TEST(PluginObject, ReleasesThePluginWithItsLastReference) {
  Seen seen;
  auto component = new_object(seen);
  auto controller = query<IEditController>(component.get());
  // The controller pointer still holds a reference to the shared object, so the plug-in must
  // survive this.
  component.reset();
  EXPECT_FALSE(seen.released);
  controller.reset();
  EXPECT_TRUE(seen.released);
}

TEST(PluginObject, DeclaresOneMainBusEachWayStereoThenMono) {
  Seen seen;
  auto component = new_object(seen);
  auto processor = query<IAudioProcessor>(component.get());
  EXPECT_EQ(component->getBusCount(kAudio, kInput), 1);
  EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
  EXPECT_EQ(component->getBusCount(kEvent, kInput), 0);
  BusInfo bus{};
  ASSERT_EQ(component->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
  EXPECT_EQ(bus.channelCount, 2);
  EXPECT_EQ(bus.busType, kMain);
  EXPECT_EQ(bus.flags, BusInfo::kDefaultActive);
  EXPECT_EQ(std::u16string(bus.name), u"Output");
  EXPECT_EQ(component->getBusInfo(kAudio, kOutput, 1, bus), kInvalidArgument);
  EXPECT_EQ(component->getBusInfo(kEvent, kInput, 0, bus), kInvalidArgument);

  SpeakerArrangement mono = SpeakerArr::kMono, stereo = SpeakerArr::kStereo, surround = 0x3F;
  // No six-speaker layout is in the description, so the request is turned down.
  EXPECT_EQ(processor->setBusArrangements(&surround, 1, &surround, 1), kResultFalse);
  // Mono and stereo each occur, but not as this pair, and layouts are matched as pairs.
  EXPECT_EQ(processor->setBusArrangements(&mono, 1, &stereo, 1), kResultFalse);
  EXPECT_EQ(processor->setBusArrangements(&mono, 1, &mono, 1), kResultTrue);
  SpeakerArrangement arr = 0;
  EXPECT_EQ(processor->getBusArrangement(kInput, 0, arr), kResultOk);
  // An accepted arrangement takes effect, so the bus now reports mono in place of the stereo
  // default.
  EXPECT_EQ(arr, SpeakerArr::kMono);
  EXPECT_EQ(processor->getBusArrangement(kInput, 1, arr), kInvalidArgument);
  EXPECT_EQ(processor->canProcessSampleSize(kSample32), kResultTrue);
  EXPECT_EQ(processor->canProcessSampleSize(kSample64), kResultFalse);
  EXPECT_EQ(processor->getTailSamples(), kNoTail);
  EXPECT_EQ(query<IProcessContextRequirements>(component.get())->getProcessContextRequirements(),
            0x4DCu);
  // Only 32-bit samples are processed, so a setup asking for 64-bit must fail just as
  // canProcessSampleSize says.
  ProcessSetup wide{kRealtime, kSample64, 512, 48000.0};
  EXPECT_EQ(processor->setupProcessing(wide), kResultFalse);
}

TEST(PluginObject, ListsParametersWithHashIdsAndConvertsText) {
  Seen seen;
  auto component = new_object(seen);
  auto controller = query<IEditController>(component.get());
  ASSERT_EQ(controller->getParameterCount(), 2);
  ParameterInfo info{};
  ASSERT_EQ(controller->getParameterInfo(0, info), kResultOk);
  // The host sees the hash of the parameter's name as its id, while the index only serves for
  // listing.
  EXPECT_EQ(info.id, param_id_hash("flag"));
  EXPECT_EQ(std::u16string(info.title), u"Flag");
  EXPECT_EQ(info.stepCount, 1);
  EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass);
  ASSERT_EQ(controller->getParameterInfo(1, info), kResultOk);
  EXPECT_EQ(std::u16string(info.units), u" x");
  EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, 0.5);
  EXPECT_EQ(controller->getParameterInfo(2, info), kInvalidArgument);
  EXPECT_EQ(controller->getParameterInfo(-1, info), kInvalidArgument);

  ParamID gain = param_id_hash("gain");
  String128 text{};
  ASSERT_EQ(controller->getParamStringByValue(gain, 0.25, text), kResultOk);
  // A normalized 0.25 is a gain of 0.5. The text leaves out the unit, which the host gets
  // separately in info.units.
  EXPECT_EQ(std::u16string(text), u"0.5");
  ParamValue normalized = 0.0;
  char16_t typed[] = u"1.5";
  ASSERT_EQ(controller->getParamValueByString(gain, typed, normalized), kResultOk);
  // Typed text is a plain value: 1.5 out of 2 is 0.75.
  EXPECT_DOUBLE_EQ(normalized, 0.75);
  char16_t junk[] = u"loud";
  EXPECT_EQ(controller->getParamValueByString(gain, junk, normalized), kResultFalse);
  EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(gain, 0.5), 1.0);
  EXPECT_DOUBLE_EQ(controller->plainParamToNormalized(gain, 0.5), 0.25);
  EXPECT_EQ(controller->setParamNormalized(gain, 0.1), kResultOk);
  // The tolerance is there because the value passes through a float on its way in and out.
  EXPECT_NEAR(controller->getParamNormalized(gain), 0.1, 1e-7);
  EXPECT_EQ(controller->setParamNormalized(12345, 0.1), kInvalidArgument);
  EXPECT_EQ(controller->getParamStringByValue(12345, 0.1, text), kInvalidArgument);
  ParamID mapped = 0;
  // No MIDI controller is mapped, which is an ordinary "no" and not an invalid argument.
  EXPECT_EQ(query<IMidiMapping>(component.get())->getMidiControllerAssignment(0, 0, 7, mapped),
            kResultFalse);
}

TEST(PluginObject, HostValuesBeyondTheRangeClampAndNoNumberKeepsTheOldValue) {
  Seen seen;
  auto component = new_object(seen);
  auto controller = query<IEditController>(component.get());
  const ParamID gain = param_id_hash("gain");
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    double plain;
    double normalized;
  };
  // Plain gains as a host may pass them: past the float range, infinite, below the range.
  const Row rows[] = {{1e39, 1.0}, {inf, 1.0}, {3.0, 1.0}, {-1e39, 0.0}, {-inf, 0.0}, {nan, 0.0}};
  for (const Row& row : rows)
    EXPECT_DOUBLE_EQ(controller->plainParamToNormalized(gain, row.plain), row.normalized)
        << row.plain;

  ASSERT_EQ(controller->setParamNormalized(gain, 0.3), kResultOk);
  // Setting differs from converting: not a number is refused and 0.3 stays, while the infinities
  // clamp to the ends.
  EXPECT_EQ(controller->setParamNormalized(gain, nan), kInvalidArgument);
  EXPECT_NEAR(controller->getParamNormalized(gain), 0.3, 1e-7);
  EXPECT_EQ(controller->setParamNormalized(gain, inf), kResultOk);
  EXPECT_DOUBLE_EQ(controller->getParamNormalized(gain), 1.0);
  EXPECT_EQ(controller->setParamNormalized(gain, -inf), kResultOk);
  EXPECT_DOUBLE_EQ(controller->getParamNormalized(gain), 0.0);
}

// One stereo block with the host structures that describe it. The structures point into the
// block's own members, so it must not be copied or moved. A test can redirect a channel by
// changing an entry of ins or outs, since the buses point at those arrays.
struct Block {
  std::vector<float> in_l, in_r, out_l, out_r;
  float* ins[2];
  float* outs[2];
  AudioBusBuffers in_bus{}, out_bus{};
  ProcessData data{};

  // Outputs start at 9, a value no test expects, so samples that were never written stand out.
  explicit Block(int frames, float value)
      : in_l(static_cast<size_t>(frames), value),
        in_r(static_cast<size_t>(frames), value),
        out_l(static_cast<size_t>(frames), 9.0f),
        out_r(static_cast<size_t>(frames), 9.0f) {
    ins[0] = in_l.data(), ins[1] = in_r.data();
    outs[0] = out_l.data(), outs[1] = out_r.data();
    in_bus.numChannels = 2, in_bus.channelBuffers32 = ins;
    out_bus.numChannels = 2, out_bus.channelBuffers32 = outs;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = 1, data.inputs = &in_bus;
    data.numOutputs = 1, data.outputs = &out_bus;
  }
};

TEST(PluginObject, ProcessAppliesTheLastPointAndWorksInPlace) {
  Seen seen;
  auto component = new_object(seen);
  auto processor = query<IAudioProcessor>(component.get());
  ProcessSetup setup = setup_at(48000.0);
  ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
  ASSERT_EQ(component->setActive(1), kResultOk);
  // Setup and activation together initialize the plug-in once, at the rate from the setup.
  EXPECT_EQ(seen.initialized, std::vector<float>{48000.0f});

  auto changes = make<vst3host::ParameterChanges>();
  changes->add(param_id_hash("gain"), 0, 1.0);
  // The points are at samples 0 and 10, but values aren't split within a block: the last one holds
  // from the first sample on.
  changes->add(param_id_hash("gain"), 10, 0.25);  // the last point stands: gain 0.5
  changes->add(999, 0, 1.0);                      // unknown ids are skipped
  Block block(16, 2.0f);
  block.data.inputParameterChanges = changes.get();
  ProcessContext context{};
  context.state =
      ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kCycleValid;
  context.tempo = 120.0;
  block.data.processContext = &context;
  ASSERT_EQ(processor->process(block.data), kResultOk);
  // 2.0 times a gain of 0.5 is 1.0, at the end of one channel and at the start of the other.
  EXPECT_EQ(block.out_l[15], 1.0f);
  EXPECT_EQ(block.out_r[0], 1.0f);
  EXPECT_TRUE(seen.transport.playing && seen.transport.tempo_valid);
  EXPECT_FALSE(seen.transport.cycle_beats.has_value());  // valid but not active

  // No input bus: the output starts silent.
  block.data.numInputs = 0;
  ASSERT_EQ(processor->process(block.data), kResultOk);
  EXPECT_EQ(block.out_l[3], 0.0f);
}

TEST(PluginObject, AFlushBlockOnlyAppliesParameters) {
  Seen seen;
  auto component = new_object(seen);
  auto processor = query<IAudioProcessor>(component.get());
  auto changes = make<vst3host::ParameterChanges>();
  changes->add(param_id_hash("flag"), 0, 1.0);
  // Zero samples and no buses: a host sends such a block only to deliver parameter changes, so the
  // plug-in's process isn't called.
  ProcessData data{};
  data.symbolicSampleSize = kSample32;
  data.inputParameterChanges = changes.get();
  ASSERT_EQ(processor->process(data), kResultOk);
  EXPECT_EQ(seen.processed, 0);
  EXPECT_DOUBLE_EQ(
      query<IEditController>(component.get())->getParamNormalized(param_id_hash("flag")), 1.0);
}

TEST(PluginObject, AudioPassesAsItCameWhileTheObjectIsHeld) {
  Seen seen;
  auto component = new_object(seen);
  auto processor = query<IAudioProcessor>(component.get());
  auto list = make<vst3host::AttributeList>();
  // The only way for the test to get at the object's lock, which the framework passes along with
  // the channel context.
  ASSERT_EQ(
      query<ChannelContext::IInfoListener>(component.get())->setChannelContextInfos(list.get()),
      kResultOk);
  ASSERT_NE(seen.object_lock, nullptr);
  EXPECT_EQ(query<ChannelContext::IInfoListener>(component.get())->setChannelContextInfos(nullptr),
            kInvalidArgument);
  // A gain of 0 separates the two outcomes: a processed block is silent, a passed one keeps 0.5.
  query<IEditController>(component.get())->setParamNormalized(param_id_hash("gain"), 0.0);
  Block block(8, 0.5f);
  {
    // Held on the thread that calls process. The call returns only because the audio side tries
    // the lock and never waits for it.
    std::lock_guard held(*seen.object_lock);
    ASSERT_EQ(processor->process(block.data), kResultOk);
  }
  EXPECT_EQ(seen.processed, 0);
  EXPECT_EQ(block.out_l[7], 0.5f);
  ASSERT_EQ(processor->process(block.data), kResultOk);
  // The held block left nothing behind, so the next one is processed with the gain set earlier.
  EXPECT_EQ(seen.processed, 1);
  EXPECT_EQ(block.out_l[7], 0.0f);
}

// A host that runs process on a second thread while the first is inside the plug-in: the second
// block passes as it came, and the first is processed on its own buffers over its own length.
TEST(PluginObject, ABlockFromASecondThreadPassesWithoutDisturbingTheBlockInProcess) {
  for (bool reads : {false, true}) {
    Seen seen;
    seen.reads_inputs = reads;
    auto component = new_object(seen);
    auto processor = query<IAudioProcessor>(component.get());
    query<IEditController>(component.get())->setParamNormalized(param_id_hash("gain"), 0.25);
    Block first(8, 0.5f);
    Block second(4, 0.75f);
    // Runs inside the first block's process, so the object is busy for the whole life of the
    // second thread. If the second call waited for the lock, the join would never return.
    seen.on_process = [&] {
      std::thread other([&] { EXPECT_EQ(processor->process(second.data), kResultOk); });
      other.join();
    };
    ASSERT_EQ(processor->process(first.data), kResultOk);
    // Only the first block reached the plug-in; the second came back from the framework alone.
    EXPECT_EQ(seen.processed, 1) << reads;
    // Reading its inputs, the test plug-in passes the first sample as it came.
    std::vector<float> processed(8, 0.25f);
    if (reads) processed[0] = 0.5f;
    EXPECT_EQ(first.out_l, processed) << reads;
    EXPECT_EQ(first.out_r, processed) << reads;
    // Neither the gain nor the first block's 8 frames may show here: 4 samples come out at their
    // input value of 0.75.
    EXPECT_EQ(second.out_l, std::vector<float>(4, 0.75f)) << reads;
    EXPECT_EQ(second.out_r, std::vector<float>(4, 0.75f)) << reads;
  }
}

// Bit 0 stands for the left channel and bit 1 for the right, set when the whole output channel is
// zero. 0b10 thus means sound on the left only. Both ways of getting input are run, since they
// reach the output differently.
TEST(PluginObject, SilenceFlagsMarkTheChannelsThatCameOutSilent) {
  struct Case {
    const char* name;
    float left, right;  // every input sample
    double gain;        // normalised: 0.5 is a gain of 1
    uint64_t flags;
    uint64_t flags_reading;  // reading its inputs, the plug-in passes the first sample as it came
  };
  const float nan = std::nanf("");
  // Silence means exactly zero of either sign: -1e-30 counts as sound, and so does not a number.
  // With gain 0 both channels fall silent, unless the first sample is passed unchanged, which
  // leaves a sound in each.
  for (Case c : {Case{"both silent", 0.0f, 0.0f, 0.5, 0b11, 0b11},
                 Case{"negative zero", -0.0f, 0.0f, 0.5, 0b11, 0b11},
                 Case{"sound on the left", 0.25f, 0.0f, 0.5, 0b10, 0b10},
                 Case{"sound on both", 0.25f, -1e-30f, 0.5, 0b00, 0b00},
                 Case{"the plug-in silences it", 0.25f, 0.5f, 0.0, 0b11, 0b00},
                 Case{"not a number", nan, 0.0f, 0.5, 0b10, 0b10}}) {
    for (bool reads : {false, true}) {
      Seen seen;
      seen.reads_inputs = reads;
      auto component = new_object(seen);
      auto processor = query<IAudioProcessor>(component.get());
      query<IEditController>(component.get())->setParamNormalized(param_id_hash("gain"), c.gain);
      Block block(300, 0.0f);
      std::fill(block.in_l.begin(), block.in_l.end(), c.left);
      std::fill(block.in_r.begin(), block.in_r.end(), c.right);
      block.out_bus.silenceFlags = 0b01;  // whatever the host left there is replaced
      ASSERT_EQ(processor->process(block.data), kResultOk);
      EXPECT_EQ(block.out_bus.silenceFlags, reads ? c.flags_reading : c.flags)
          << c.name << (reads ? ", reading" : "");
      EXPECT_EQ(seen.got_inputs, reads) << c.name;
    }
  }
  // One sound at the very end of a long silent block still counts.
  Seen seen;
  auto component = new_object(seen);
  auto processor = query<IAudioProcessor>(component.get());
  Block block(1000, 0.0f);
  // The right channel's last sample is the only sound, so a scan that stops early would report
  // 0b11 in place of 0b01.
  block.in_r[999] = 0.001f;
  ASSERT_EQ(processor->process(block.data), kResultOk);
  EXPECT_EQ(block.out_bus.silenceFlags, 0b01u);
}

TEST(PluginObject, APluginReadingItsInputsGetsThemUnlessBuffersOverlap) {
  Seen seen;
  seen.reads_inputs = true;
  auto component = new_object(seen);
  auto processor = query<IAudioProcessor>(component.get());
  query<IEditController>(component.get())->setParamNormalized(param_id_hash("gain"), 1.0);

  Block separate(8, 0.5f);
  ASSERT_EQ(processor->process(separate.data), kResultOk);
  EXPECT_TRUE(seen.got_inputs);
  EXPECT_EQ(separate.out_l[0], 0.5f);  // passed as it came
  EXPECT_EQ(separate.out_r[7], 1.0f);  // gain 2
  EXPECT_EQ(separate.in_r[7], 0.5f);   // the input is only read

  // In place: the host hands the same buffers both ways.
  Block in_place(8, 0.5f);
  // Each channel reads and writes the same buffer. That is allowed, because a sample is read
  // before it is overwritten and no other channel needs it.
  in_place.ins[0] = in_place.outs[0], in_place.ins[1] = in_place.outs[1];
  std::fill(in_place.out_l.begin(), in_place.out_l.end(), 0.25f);
  std::fill(in_place.out_r.begin(), in_place.out_r.end(), 0.25f);
  ASSERT_EQ(processor->process(in_place.data), kResultOk);
  EXPECT_TRUE(seen.got_inputs);
  // The first sample is passed on unchanged, while the sixth is 0.25 * 2 = 0.5.
  EXPECT_EQ(in_place.out_l[0], 0.25f);
  EXPECT_EQ(in_place.out_l[5], 0.5f);

  // Crossed: the right input is the left output, which would be written first. The framework
  // copies the inputs over first, in channel order, and hands over none.
  Block crossed(8, 0.5f);
  crossed.ins[1] = crossed.outs[0];
  // This fills the right input as well, since it is the same memory.
  std::fill(crossed.out_l.begin(), crossed.out_l.end(), 0.125f);
  ASSERT_EQ(processor->process(crossed.data), kResultOk);
  EXPECT_FALSE(seen.got_inputs);
  EXPECT_EQ(crossed.out_l[3], 1.0f);  // 0.5 times 2
  // Copying the left channel first overwrites the right input's 0.125 with 0.5, so the right
  // output is 1.0 and not 0.25. The order of the copies is thus part of the result.
  EXPECT_EQ(crossed.out_r[3], 1.0f);  // the left input copied over, times 2

  // No input bus: silence.
  Block none(8, 0.5f);
  none.data.numInputs = 0;
  ASSERT_EQ(processor->process(none.data), kResultOk);
  // A missing input bus leaves nothing to overlap, so the plug-in still gets its inputs, with the
  // channels reading as silence.
  EXPECT_TRUE(seen.got_inputs);
  EXPECT_EQ(none.out_l[0], 0.0f);
  EXPECT_EQ(none.out_r[6], 0.0f);
  EXPECT_EQ(none.out_bus.silenceFlags, 0b11u);
}

// Inputs and outputs carved from one buffer: an input lying between the outputs without
// touching them is handed over; one that reaches into an output is not.
TEST(PluginObject, AnInputBetweenTheOutputsIsReadUnlessItTouchesOne) {
  Seen seen;
  seen.reads_inputs = true;
  auto component = new_object(seen);
  auto processor = query<IAudioProcessor>(component.get());
  query<IEditController>(component.get())->setParamNormalized(param_id_hash("gain"), 1.0);
  struct Case {
    const char* name;
    size_t left_input_at;  // in a buffer of 5 x 8 samples: outputs at 0 and 32, right input at 16
    bool handed_over;
  };
  // Blocks are 8 samples long. An input at 8 covers 8 to 15 and clears both outputs; at 4 it
  // covers 4 to 11 and meets the left output's 0 to 7; at 28 it covers 28 to 35 and meets the
  // right output, which starts at 32.
  for (const Case& c :
       {Case{"between the outputs", 8, true}, Case{"into the left output", 4, false},
        Case{"into the right output", 28, false}}) {
    SCOPED_TRACE(c.name);
    // Fresh memory for each case, because processing writes over parts of it.
    std::vector<float> memory(40, 0.5f);
    Block block(8, 0.0f);
    block.outs[0] = memory.data(), block.outs[1] = memory.data() + 32;
    block.ins[0] = memory.data() + c.left_input_at, block.ins[1] = memory.data() + 16;
    ASSERT_EQ(processor->process(block.data), kResultOk);
    EXPECT_EQ(seen.got_inputs, c.handed_over);
    EXPECT_EQ(memory[32 + 7], 1.0f);  // the right input times 2, read either way
  }
}

// The framework remembers the buffers that passed the check; blocks in a row on one object must
// still be judged each by its own buffers and length.
TEST(PluginObject, BuffersThatPassedAreJudgedAgainWhenTheBlockGrowsOrAnInputMoves) {
  Seen seen;
  seen.reads_inputs = true;
  auto component = new_object(seen);
  auto processor = query<IAudioProcessor>(component.get());
  struct Step {
    const char* name;
    int frames;
    size_t left_input_at;  // in one buffer: outputs at 0 and 32, right input at 20
    bool handed_over;
  };
  std::vector<float> memory(48, 0.5f);
  Block block(8, 0.0f);
  block.outs[0] = memory.data(), block.outs[1] = memory.data() + 32;
  block.ins[1] = memory.data() + 20;
  // At 8 frames the left input covers 8 to 15, clear of the output's 0 to 7. At 12 frames it
  // covers 8 to 19 and the output 0 to 11, so they meet although no pointer changed. At offset 4
  // they meet again at the old length. Returning to the first setting must be accepted after each
  // refusal.
  for (const Step& s :
       {Step{"apart", 8, 8, true}, Step{"the same again", 8, 8, true}, Step{"shorter", 4, 8, true},
        Step{"longer, into the left output", 12, 8, false}, Step{"back to the first", 8, 8, true},
        Step{"moved into the left output", 8, 4, false}, Step{"moved back", 8, 8, true}}) {
    SCOPED_TRACE(s.name);
    block.data.numSamples = s.frames;
    block.ins[0] = memory.data() + s.left_input_at;
    // Set to the wrong answer first, so a block that never reached the plug-in can't pass on the
    // value of the step before.
    seen.got_inputs = !s.handed_over;
    ASSERT_EQ(processor->process(block.data), kResultOk);
    EXPECT_EQ(seen.got_inputs, s.handed_over);
  }
}

// A parameter with a smoothed value and a test plug-in that notes where it stands each block.
class SmoothedPlugin final : public Plugin {
 public:
  explicit SmoothedPlugin(std::vector<float>& seen) : seen_(seen), level_(level_def()) {}
  std::vector<ParamEntry> param_map() override { return {{"level", &level_, ""}}; }
  std::map<std::string, std::string> serialize_fields() override { return {}; }
  void deserialize_fields(const std::map<std::string, std::string>&) override {}
  std::unique_ptr<Editor> editor() override { return nullptr; }
  void initialize(float) override {}
  void process(AudioBlock& block) override {
    // Takes one smoothing step per frame and leaves the audio alone, so a block of 16 frames moves
    // the value 16 steps.
    for (uint32_t i = 0; i < block.frames; ++i) level_.smoothed_next();
    seen_.push_back(level_.smoothed_current());
  }
  void channel_context(IAttributeList&, ObjectLock&) override {}
  static ParamDef level_def() {
    ParamDef s;
    s.id = "level";
    s.name = "Level";
    s.default_value = 1.0f;
    s.smoothing = SmoothingStyle::Logarithmic;
    s.smoothing_ms = 1.0f;  // 48 samples at 48 kHz
    return s;
  }

 private:
  std::vector<float>& seen_;
  Param level_;
};

// Blocks without a change list: a value the editor writes between them still starts a smoothed
// move on the next block, and the value rests at its target once the move is over.
TEST(PluginObject, ASmootherFollowsAWriteMadeOutsideTheChangeList) {
  std::vector<float> seen;
  Ptr<IComponent> component(
      make_plugin_object(std::make_unique<SmoothedPlugin>(seen), description()));
  auto processor = query<IAudioProcessor>(component.get());
  ProcessSetup setup = setup_at(48000.0);
  ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
  ASSERT_EQ(component->setActive(1), kResultOk);
  Block block(16, 0.5f);
  // The first block runs at the default, which gives the smoother its resting value of 1.0 before
  // the write.
  ASSERT_EQ(processor->process(block.data), kResultOk);
  auto controller = query<IEditController>(component.get());
  ASSERT_EQ(controller->setParamNormalized(param_id_hash("level"), 0.25), kResultOk);
  // Three blocks of 16 make up the 48 steps, and the fourth shows the value at rest. On the way it
  // goes from 1.0 to about 0.63 and 0.40, by the same ratio in every block.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(processor->process(block.data), kResultOk);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], 1.0f);
  EXPECT_LT(seen[1], 1.0f);  // on its way after 16 of 48 steps
  EXPECT_GT(seen[1], seen[2]);
  // Compared exactly, since the move ends on the target itself.
  EXPECT_EQ(seen[3], 0.25f);  // 48 steps: there
  EXPECT_EQ(seen[4], 0.25f);
}

// Writes the state to a new stream, so the returned bytes are from this one save and two saves can
// be compared directly.
std::string saved_state(IComponent& component) {
  auto stream = make<vst3host::MemoryStream>();
  EXPECT_EQ(component.getState(stream.get()), kResultOk);
  return stream->bytes();
}

TEST(PluginObject, StateRoundTripsIntoANewObjectAndInitializesAgain) {
  Seen first_seen, second_seen;
  auto first = new_object(first_seen);
  query<IEditController>(first.get())->setParamNormalized(param_id_hash("gain"), 0.75);
  query<IEditController>(first.get())->setParamNormalized(param_id_hash("flag"), 1.0);
  std::string bytes = saved_state(*first);
  // Takes the document out of its framing, so the comparison below is on the JSON text. It holds
  // plain values: the normalized 0.75 is saved as a gain of 1.5.
  auto doc = read_state_bytes(*make<vst3host::MemoryStream>(bytes));
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(*doc,
            "{\"version\":\"2.0.0\",\"params\":{\"flag\":{\"bool\":true},\"gain\":{\"f32\":1.5}},"
            "\"fields\":{\"note\":\"first\"}}");

  auto second = new_object(second_seen);
  ProcessSetup setup = setup_at(44100.0);
  // Setup comes before the restore because initializing needs a sample rate; the object is never
  // activated here.
  query<IAudioProcessor>(second.get())->setupProcessing(setup);
  auto stream = make<vst3host::MemoryStream>(bytes);
  ASSERT_EQ(second->setState(stream.get()), kResultOk);
  // Saving again must give identical bytes, which covers values, member order and number text at
  // once.
  EXPECT_EQ(saved_state(*second), bytes);
  EXPECT_EQ(second_seen.initialized, std::vector<float>{44100.0f});
}

TEST(PluginObject, ADamagedStateChangesNothing) {
  Seen seen;
  auto component = new_object(seen);
  std::string before = saved_state(*component);
  // The gain entry is good but the note is a number where text is needed. The state must be
  // checked as a whole before anything is applied, or the gain would change ahead of the failure.
  std::string doc = "{\"params\":{\"gain\":{\"f32\":0.1}},\"fields\":{\"note\":7}}";
  // The frame is a four-byte tag, the length in four bytes with the lowest first, then the
  // document. Only the lowest length byte is filled in, so this works for documents under 256
  // bytes.
  std::string framed =
      std::string("LQST", 4) + static_cast<char>(doc.size()) + std::string(3, '\0') + doc;
  EXPECT_EQ(component->setState(make<vst3host::MemoryStream>(framed).get()), kResultFalse);
  EXPECT_EQ(component->setState(make<vst3host::MemoryStream>(std::string("garbage")).get()),
            kResultFalse);
  EXPECT_EQ(component->setState(nullptr), kInvalidArgument);
  EXPECT_EQ(saved_state(*component), before);
  // The plug-in's own fields weren't touched either, since deserialize_fields was never called.
  EXPECT_TRUE(seen.restored.empty());
}

TEST(PluginObject, RestoreSkipsUnknownIdsAndWrongKinds) {
  Seen seen;
  auto component = new_object(seen);
  // A boolean for the gain and an id nobody knows are passed over one by one, without spoiling the
  // flag beside them. The version and the fields may be absent too.
  std::string doc =
      "{\"params\":{\"gain\":{\"bool\":true},\"flag\":{\"bool\":true},\"other\":{\"f32\":1}}}";
  std::string framed =
      std::string("LQST", 4) + static_cast<char>(doc.size()) + std::string(3, '\0') + doc;
  ASSERT_EQ(component->setState(make<vst3host::MemoryStream>(framed).get()), kResultOk);
  auto controller = query<IEditController>(component.get());
  // Still the default gain of 1, as the entry of the wrong kind was ignored.
  EXPECT_DOUBLE_EQ(controller->getParamNormalized(param_id_hash("gain")), 0.5);
  EXPECT_DOUBLE_EQ(controller->getParamNormalized(param_id_hash("flag")), 1.0);
  EXPECT_TRUE(seen.initialized.empty());  // not set up yet: nothing to initialize with
}

ClassDescription test_class(Seen& seen) {
  ClassDescription d;
  // Longer than the factory's vendor field, to show that it is cut.
  d.vendor = std::string(80, 'v');
  d.url = "https://example.invalid";
  d.cid = make_uid(1, 2, 3, 4);
  d.category = kVstAudioEffectClass;
  d.name = "Test";
  d.class_flags = kSimpleModeSupported;
  d.subcategories = "Fx|Tools";
  d.class_vendor = "Maker";
  d.version = "2.0.0";
  d.sdk_version = "VST 3.6.14";
  // Keeps a reference to seen, so the factory must not create objects once the test's record is
  // gone.
  d.create = [&seen] {
    return make_plugin_object(std::make_unique<TestPlugin>(seen), description());
  };
  return d;
}

TEST(Factory, FillsItsInformationAndCreatesOnlyItsClass) {
  Seen seen;
  Ptr<IPluginFactory3> factory(make_factory(test_class(seen)));
  PFactoryInfo info{};
  ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
  // The field has room for 64 characters, so 63 of the 80 fit before the terminating zero.
  EXPECT_EQ(std::strlen(info.vendor), 63u);
  EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
  EXPECT_EQ(factory->getFactoryInfo(nullptr), kInvalidArgument);
  PClassInfoW w{};
  ASSERT_EQ(factory->getClassInfoUnicode(0, &w), kResultOk);
  EXPECT_EQ(std::u16string(w.sdkVersion), u"VST 3.6.14");
  EXPECT_STREQ(w.subCategories, "Fx|Tools");
  EXPECT_EQ(factory->getClassInfoUnicode(1, &w), kInvalidArgument);

  Uid other = make_uid(9, 9, 9, 9);
  // Non-null at the start, so that clearing it on failure can be seen.
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->createInstance(other.bytes, IComponent::kIid.bytes, &obj), kInvalidArgument);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(factory->createInstance(nullptr, IComponent::kIid.bytes, &obj), kInvalidArgument);
  EXPECT_FALSE(seen.released);  // nothing was built
  Uid cid = make_uid(1, 2, 3, 4);
  // The class is known but the object has no such interface. It is built first and asked
  // afterwards, and the failed query must release it, or it would leak.
  EXPECT_EQ(factory->createInstance(cid.bytes, IPlugView::kIid.bytes, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_TRUE(seen.released);  // built, then let go again
  ASSERT_EQ(factory->createInstance(cid.bytes, IAudioProcessor::kIid.bytes, &obj), kResultOk);
  // Takes over the reference that createInstance handed out, so the object is released at the end
  // of the test.
  Ptr<IAudioProcessor> processor(static_cast<IAudioProcessor*>(obj));
  EXPECT_EQ(processor->canProcessSampleSize(kSample32), kResultTrue);
}

}  // namespace
}  // namespace quenlo::fw
