/*
 * Describes the audio side of a plug-in: how processing is set up and what crosses the boundary
 * for each block. The host fixes sample size, block limit and rate through setupProcessing,
 * activates the component, and then calls process repeatedly with one ProcessData. That struct
 * ties together the audio buffers, parameter queues, event lists and transport information. All of
 * it is reached through plain pointers, which the plug-in may use only during the call.
 */
#pragma once
// The audio processor: set-up, process data, process context, parameter changes and events.
#include "vst3/base.h"

namespace quenlo::vst3 {

enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
inline constexpr uint32 kNoTail = 0;
// The largest uint32 is reserved as a marker, so it must not be added to or compared as a real
// sample count.
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFF;

struct ProcessSetup {
  int32 processMode;
  int32 symbolicSampleSize;
  // Upper bound for ProcessData::numSamples; single blocks may be shorter, so it sizes buffers but
  // not loops.
  int32 maxSamplesPerBlock;
  SampleRate sampleRate;
};

struct AudioBusBuffers {
  int32 numChannels;
  // One bit per channel, lowest bit first: 0x3 marks channels 0 and 1 as silent.
  uint64 silenceFlags;
  // Both members share storage. Nothing in this struct says which is meant; symbolicSampleSize in
  // ProcessData decides.
  union {
    Sample32** channelBuffers32;
    Sample64** channelBuffers64;
  };
};

struct Chord {
  uint8 keyNote;
  uint8 rootNote;
  int16 chordMask;
  static constexpr int16 kChordMask = 0x0FFF;
};

struct FrameRate {
  // The flags refine the whole-number rate: 30 with kPullDownRate means 30 / 1.001, about 29.97
  // frames per second.
  enum : uint32 { kPullDownRate = 0x1, kDropRate = 0x2 };
  uint32 framesPerSecond;
  uint32 flags;
};

struct ProcessContext {
  // The first three bits are transport states; the Valid bits tell which fields below may be read.
  // kCycleValid covers both cycle ends, and kSmpteValid covers the offset and the frame rate.
  enum StatesAndFlags : uint32 {
    kPlaying = 0x2,
    kCycleActive = 0x4,
    kRecording = 0x8,
    kSystemTimeValid = 0x100,
    kProjectTimeMusicValid = 0x200,
    kTempoValid = 0x400,
    kBarPositionValid = 0x800,
    kCycleValid = 0x1000,
    kTimeSigValid = 0x2000,
    kSmpteValid = 0x4000,
    kClockValid = 0x8000,
    kContTimeValid = 0x20000,
    kChordValid = 0x40000,
  };
  uint32 state;
  double sampleRate;
  TSamples projectTimeSamples;
  int64 systemTime;
  TSamples continousTimeSamples;
  TQuarterNotes projectTimeMusic;
  TQuarterNotes barPositionMusic;
  TQuarterNotes cycleStartMusic;
  TQuarterNotes cycleEndMusic;
  double tempo;
  int32 timeSigNumerator;
  int32 timeSigDenominator;
  Chord chord;
  int32 smpteOffsetSubframes;
  FrameRate frameRate;
  int32 samplesToNextClock;
};

struct NoteOnEvent {
  int16 channel;
  int16 pitch;
  float tuning;
  float velocity;
  int32 length;
  int32 noteId;
};

struct NoteOffEvent {
  int16 channel;
  int16 pitch;
  float velocity;
  int32 noteId;
  // Here tuning comes last, while NoteOnEvent has it before velocity, so the two structs can't be
  // read through one another.
  float tuning;
};

struct DataEvent {
  uint32 size;
  uint32 type;
  // Copying an Event copies this pointer and not the bytes behind it; whoever keeps the event
  // longer must copy the payload too.
  const uint8* bytes;
};

struct PolyPressureEvent {
  int16 channel;
  int16 pitch;
  float pressure;
  int32 noteId;
};

// Always copied whole; the union's other members (note expression, chord, scale, legacy MIDI
// CC out) are kept as opaque bytes.
struct Event {
  enum : uint16 { kIsLive = 0x1 };
  enum EventTypes : uint16 {
    kNoteOnEvent = 0,
    kNoteOffEvent = 1,
    kDataEvent = 2,
    kPolyPressureEvent = 3,
    kNoteExpressionValueEvent = 4,
    kNoteExpressionTextEvent = 5,
    kChordEvent = 6,
    kScaleEvent = 7,
    kLegacyMIDICCOutEvent = 65535,
  };
  int32 busIndex;
  int32 sampleOffset;
  TQuarterNotes ppqPosition;
  uint16 flags;
  uint16 type;
  // The type field selects the member. noteOn, the largest named one, needs 20 bytes, so the 24
  // opaque bytes set the size.
  union {
    NoteOnEvent noteOn;
    NoteOffEvent noteOff;
    DataEvent data;
    PolyPressureEvent polyPressure;
    uint8 otherEvent[24];
  };
};

class IParamValueQueue : public FUnknown {
 public:
  static constexpr Uid kIid = make_uid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
  virtual ParamID getParameterId() = 0;
  virtual int32 getPointCount() = 0;
  virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
  virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
};

class IParameterChanges : public FUnknown {
 public:
  static constexpr Uid kIid = make_uid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
  virtual int32 getParameterCount() = 0;
  virtual IParamValueQueue* getParameterData(int32 index) = 0;
  virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;
};

class IEventList : public FUnknown {
 public:
  static constexpr Uid kIid = make_uid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
  virtual int32 getEventCount() = 0;
  virtual tresult getEvent(int32 index, Event& e) = 0;
  virtual tresult addEvent(Event& e) = 0;
};

// The counts give the lengths of the inputs and outputs arrays. A block with numSamples 0 carries
// no audio but can still deliver parameter changes.
struct ProcessData {
  int32 processMode;
  int32 symbolicSampleSize;
  int32 numSamples;
  int32 numInputs;
  int32 numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};

class IAudioProcessor : public FUnknown {
 public:
  static constexpr Uid kIid = make_uid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
  virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                     SpeakerArrangement* outputs, int32 numOuts) = 0;
  virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
  virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
  virtual uint32 getLatencySamples() = 0;
  // Comes before activation, since the plug-in allocates for these limits; process follows only
  // after setActive and setProcessing.
  virtual tresult setupProcessing(ProcessSetup& setup) = 0;
  virtual tresult setProcessing(TBool state) = 0;
  virtual tresult process(ProcessData& data) = 0;
  virtual uint32 getTailSamples() = 0;
};

class IProcessContextRequirements : public FUnknown {
 public:
  static constexpr Uid kIid = make_uid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
  // These bits are not those of ProcessContext::state: 0x400 is kNeedTransportState here but
  // kTempoValid there. Tempo plus transport is 0x40 | 0x400, that is 0x440.
  enum Flags : uint32 {
    kNeedSystemTime = 0x001,
    kNeedContinousTimeSamples = 0x002,
    kNeedProjectTimeMusic = 0x004,
    kNeedBarPositionMusic = 0x008,
    kNeedCycleMusic = 0x010,
    kNeedSamplesToNextClock = 0x020,
    kNeedTempo = 0x040,
    kNeedTimeSignature = 0x080,
    kNeedChord = 0x100,
    kNeedFrameRate = 0x200,
    kNeedTransportState = 0x400,
  };
  virtual uint32 getProcessContextRequirements() = 0;
};

}  // namespace quenlo::vst3
