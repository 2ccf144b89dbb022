#include "midi/midi_file.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quenlo {
namespace {

using ByteList = std::vector<uint8_t>;

const ByteList HEADER_START = {'M', 'T', 'h', 'd',  0,    0,   0,   6,   0,
                               0,   0,   1,   0x01, 0xE0, 'M', 'T', 'r', 'k'};

// The track data after the 22 bytes of file and track headers.
ByteList track_of(const ByteList& file) {
  return ByteList(file.begin() + 22, file.end());
}

// The note events after the three meta events (name given as one byte long).
ByteList note_bytes(const ByteList& file, size_t name_length = 0) {
  ByteList t = track_of(file);
  size_t meta = 4 + name_length + 7 + 8;
  return ByteList(t.begin() + static_cast<long>(meta), t.end() - 4);
}

TEST(MidiFile, GoldenBytesOfOneNote) {
  ByteList file = encode_midi_file("A", {{0.0, 1.0, 60, 100}}, 4, 120.0, 4);
  ByteList expected = HEADER_START;
  expected.insert(expected.end(), {0x00, 0x00, 0x00, 0x21,                    // track length 33
                                   0x00, 0xFF, 0x03, 0x01, 0x41,              // name "A"
                                   0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // 500,000 us
                                   0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,  // 4/4
                                   0x00, 0x90, 0x3C, 0x64,                          // note on
                                   0x83, 0x60, 0x80, 0x3C, 0x40,  // 480 ticks later off
                                   0x00, 0xFF, 0x2F, 0x00});
  EXPECT_EQ(file, expected);
}

TEST(MidiFile, NoNotesGiveTheMetaEventsOnly) {
  ByteList file = encode_midi_file("", {}, 3, 100.0, 8);
  ByteList track = track_of(file);
  ASSERT_EQ(track.size(), 23u);
  EXPECT_EQ(file[21], 23);
  EXPECT_EQ(track, (ByteList{0x00, 0xFF, 0x03, 0x00, 0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0, 0x00,
                             0xFF, 0x58, 0x04, 0x03, 0x03, 0x18, 0x08, 0x00, 0xFF, 0x2F, 0x00}));
}

TEST(MidiFile, NoteOffComesBeforeTheNextNoteOnAtTheSameTick) {
  ByteList file = encode_midi_file("", {{1.0, 1.0, 64, 90}, {0.0, 1.0, 64, 80}}, 4, 120.0, 4);
  EXPECT_EQ(note_bytes(file), (ByteList{0x00, 0x90, 0x40, 0x50, 0x83, 0x60, 0x80, 0x40, 0x40, 0x00,
                                        0x90, 0x40, 0x5A, 0x83, 0x60, 0x80, 0x40, 0x40}));
}

TEST(MidiFile, ShortNegativeAndOddNotes) {
  // Zero length lasts one tick; a negative start starts at 0; velocity 0 is 1 and 200 is 127;
  // key 200 keeps its low seven bits (72).
  ByteList file = encode_midi_file("", {{-1.0, 0.0, 200, 0}}, 4, 120.0, 4);
  EXPECT_EQ(note_bytes(file), (ByteList{0x00, 0x90, 0x48, 0x01, 0x01, 0x80, 0x48, 0x40}));
  file = encode_midi_file("", {{0.0, std::nan(""), 1, 200}}, 4, 120.0, 4);
  EXPECT_EQ(note_bytes(file), (ByteList{0x00, 0x90, 0x01, 0x7F, 0x01, 0x80, 0x01, 0x40}));
}

TEST(MidiFile, TemposAndDenominators) {
  struct Case {
    double bpm;
    uint32_t denominator;
    ByteList tempo;
    uint8_t power;
  };
  const Case cases[] = {
      {120.0, 8, {0x07, 0xA1, 0x20}, 3},
      {100.0, 0, {0x09, 0x27, 0xC0}, 0},
      {60.0, 1, {0x0F, 0x42, 0x40}, 0},
      {90.0, 6, {0x0A, 0x2C, 0x2B}, 3},  // 666,666.67 rounds up; log2(6) = 2.585 rounds to 3
      // Below 3.58 BPM the tempo no longer fits three bytes: the slowest one that does.
      {0.5, 4, {0xFF, 0xFF, 0xFF}, 2},
      {3.0, 2, {0xFF, 0xFF, 0xFF}, 1},
      {std::nan(""), 16, {0xFF, 0xFF, 0xFF}, 4},  // NaN counts as 1 BPM
  };
  for (const Case& c : cases) {
    ByteList track = track_of(encode_midi_file("", {}, 7, c.bpm, c.denominator));
    ByteList tempo(track.begin() + 8, track.begin() + 11);
    EXPECT_EQ(tempo, c.tempo) << c.bpm;
    EXPECT_EQ(track[15], 7);
    EXPECT_EQ(track[16], c.power) << c.denominator;
  }
}

TEST(MidiFile, DeltasBeyondFourBytesAreCut) {
  // 600,000 beats = 288,000,000 ticks: more than 2^28 - 1, so the delta is the largest
  // four-byte number.
  ByteList file = encode_midi_file("", {{600000.0, 1.0, 60, 100}}, 4, 120.0, 4);
  ByteList notes = note_bytes(file);
  EXPECT_EQ(ByteList(notes.begin(), notes.begin() + 4), (ByteList{0xFF, 0xFF, 0xFF, 0x7F}));
  EXPECT_EQ(notes.size(), 4u + 3 + 2 + 3);  // the off follows 480 ticks later: 83 60
}

TEST(MidiFile, LongNamesUseMultiByteLengths) {
  std::string name(200, 'n');
  ByteList track = track_of(encode_midi_file(name, {}, 4, 120.0, 4));
  EXPECT_EQ(ByteList(track.begin(), track.begin() + 5), (ByteList{0x00, 0xFF, 0x03, 0x81, 0x48}));
  EXPECT_EQ(track.size(), 5u + 200 + 7 + 8 + 4);
}

}  // namespace
}  // namespace quenlo
