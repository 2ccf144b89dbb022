/*
 * Runs the saving of one take as a MIDI file against a fake service, from the search for a file
 * address in a JSON answer to the event that ends a job. The fixture's fetch() stops at the bytes
 * the service gives, write_take_midi() adds the fallback to transcription and the file on disk,
 * and save_take_midi() adds the event. Clip "c1" is set up on the fake, while "c404" has no MIDI
 * there and so goes down the transcription path. Expected files are rebuilt with transcribe_take()
 * and encode_midi_file() from the same audio, label, tempo and time signature as the job.
 */
#include "jobs/take_midi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "api/http_client.h"
#include "fake_lyvo/fake_midi.h"
#include "media_test_support.h"
#include "midi/midi_file.h"
#include "service_harness.h"
#include "transcribe/transcribe.h"

namespace quenlo {
namespace {

namespace fs = std::filesystem;
using fake::FakeTakeMidi;
using fake::json_reply;
using nlohmann::json;
using std::chrono::milliseconds;
using test::ServiceHarness;

// find_midi_url ------------------------------------------------------------------------------

struct UrlCase {
  // Becomes the last part of the test's name, so it must be unique in the list and made of letters
  // and digits only.
  const char* name;
  json answer;
  // No value means the walk ends without finding an address it accepts.
  std::optional<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UrlCase. A failure then shows the case name instead of a dump of the struct.
void PrintTo(const UrlCase& c, std::ostream* os) {
  *os << c.name;
}

class FindMidiUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(FindMidiUrl, TakesTheFirstAddressOfTheWalk) {
  EXPECT_EQ(find_midi_url(GetParam().answer), GetParam().expected);
}

// The order is the point of the first three cases: arrays are walked from the last element back,
// objects from the greatest key down, and a nested value is searched to its end before its
// neighbours. In the third case "z" comes before "a", so deep.mid wins although shallow.mid lies
// nearer the root.
INSTANTIATE_TEST_SUITE_P(
    Answers, FindMidiUrl,
    ::testing::Values(
        UrlCase{"ArrayLastElementFirst",
                json::array({{{"url", "https://cdn.lyvo.ai/one.mid"}},
                             {{"url", "https://cdn.lyvo.ai/two.mid"}}}),
                "https://cdn.lyvo.ai/two.mid"},
        UrlCase{"ObjectGreatestKeyFirst",
                {{"a_url", "https://cdn.lyvo.ai/a.mid"}, {"b_url", "https://cdn.lyvo.ai/b.mid"}},
                "https://cdn.lyvo.ai/b.mid"},
        UrlCase{"DepthFirstIntoTheGreatestKey",
                {{"z", {{"inner", "https://cdn.lyvo.ai/deep.mid"}}},
                 {"a", "https://cdn.lyvo.ai/shallow.mid"}},
                "https://cdn.lyvo.ai/deep.mid"},
        UrlCase{"MidiWordWithoutExtension",
                {{"u", "https://cdn.lyvo.ai/get?kind=midi"}},
                "https://cdn.lyvo.ai/get?kind=midi"},
        UrlCase{"PlainHttpIsNotTaken", {{"u", "http://cdn.lyvo.ai/a.mid"}}, std::nullopt},
        UrlCase{"UpperCaseNameIsNotTaken", {{"u", "https://cdn.lyvo.ai/A.MID"}}, std::nullopt},
        UrlCase{"HttpsWithoutMidiIsNotTaken", {{"u", "https://cdn.lyvo.ai/a.wav"}}, std::nullopt},
        UrlCase{"NumbersBooleansAndNullAreSkipped",
                json::array({1, true, nullptr, "https://x.mid", 2.5}), "https://x.mid"},
        UrlCase{"AStringAloneCounts", "https://cdn.lyvo.ai/a.midi", "https://cdn.lyvo.ai/a.midi"},
        UrlCase{"SkipsNonAddressesToALaterCandidate",
                json::array({"https://cdn.lyvo.ai/b.mid", "midi", "https://"}),
                "https://cdn.lyvo.ai/b.mid"},
        UrlCase{"NothingInAnEmptyObject", json::object(), std::nullopt}),
    [](const auto& c) { return std::string(c.param.name); });

// The service route ---------------------------------------------------------------------------

std::vector<float> sine(double hz, size_t n, float amp = 0.5f) {
  // The divisor 16000 is the sample rate, so n = 16000 gives one second and 440 Hz fills it with
  // 440 whole cycles. The peak is amp.
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = amp * static_cast<float>(
                     std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 16000.0));
  return v;
}

class TakeMidiTest : public ::testing::Test {
 protected:
  ServiceHarness h;
  // Made from the harness, so it must stay declared after h: members are initialized in the order
  // of declaration.
  SharedSession session = h.shared_session();
  // Puts the clip id in as it stands, without percent-encoding. It therefore fits plain ids such
  // as "c1"; the test with a slash and a space in the id spells out its path instead.
  std::string ask_path(const std::string& clip) const {
    return std::string(fake::GEN_PREFIX) + clip + "/midi";
  }

  std::expected<Bytes, std::string> fetch(const std::string& clip) {
    return fetch_service_midi(session, clip, h.ctx);
  }
  size_t asks(const std::string& clip) const {
    return h.fake.requests_to("GET", ask_path(clip)).size();
  }
  // Counts only pauses of exactly 2000 ms, the wait between two asks for the MIDI's status. Pauses
  // of another length, such as a retry may make, stay out of the count.
  size_t status_pauses() const {
    size_t n = 0;
    for (auto p : h.sleeper.pauses()) n += p == milliseconds(2000);
    return n;
  }

  // Builds a job that differs between tests only in clip, instrument and audio. The label has an
  // em dash and a middle dot on purpose: the file name turns both into hyphens, while the title
  // encoded in the file keeps them. The 3/4 time signature has two different numbers, so swapping
  // them would show in the bytes.
  MidiJob job(const std::string& clip, const std::string& instrument, Bytes audio) {
    MidiJob j;
    j.clip_id = clip;
    j.instrument = instrument;
    j.label = "Bass \u2014 warm \u00B7 Take 1";
    j.midi_folder = h.dir / "Song" / "MIDI";
    j.request_id = "req-1";
    j.session = session;
    // An empty buffer still gives a non-null pointer. A test that wants the audio downloaded has
    // to set cached_audio to nullptr itself.
    j.cached_audio = std::make_shared<const Bytes>(std::move(audio));
    j.tempo_bpm = 120.0;
    j.time_sig_numerator = 3;
    j.time_sig_denominator = 4;
    return j;
  }
  // Compares whole messages, not parts of them, so a change of wording or clip id in the log line
  // fails the test.
  bool logged(const std::string& line) const {
    auto lines = h.log_messages();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

struct RefusalCase {
  int status;
  const char* reason;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.status;
}

// Takes the parameter from WithParamInterface because TakeMidiTest already derives from
// ::testing::Test. TestWithParam would bring in that base a second time.
class TakeMidiRefusal : public TakeMidiTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(TakeMidiRefusal, IsWordedForTheLog) {
  // The fake take lists the statuses it answers in turn, then an HTTP status that refuses the ask
  // (0 for none), the file's body and the HTTP status of the file request.
  h.fake.midi().add_take_midi("c1", FakeTakeMidi{{"ready"}, GetParam().status, "MThd", 200});
  auto midi = fetch("c1");
  ASSERT_FALSE(midi.has_value());
  EXPECT_EQ(midi.error(), GetParam().reason);
  // A refusal is final: no wait for the status follows, even though the fake's status list says
  // "ready".
  EXPECT_EQ(status_pauses(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, TakeMidiRefusal,
    ::testing::Values(RefusalCase{401, "Lyvo doesn\u2019t give MIDI to Quenlo\u2019s sign-in yet"},
                      RefusalCase{403, "Lyvo doesn\u2019t give MIDI to Quenlo\u2019s sign-in yet"},
                      RefusalCase{404, "Lyvo has no MIDI for this take"}),
    [](const auto& c) { return "Http" + std::to_string(c.param.status); });

TEST_F(TakeMidiTest, OtherServiceErrorsKeepTheirOwnText) {
  h.fake.midi().add_take_midi("c1", FakeTakeMidi{{"ready"}, 500, "", 200});
  auto midi = fetch("c1");
  ASSERT_FALSE(midi.has_value());
  EXPECT_TRUE(midi.error().starts_with("GET /api/gen/c1/midi \u2192 HTTP 500")) << midi.error();
  EXPECT_EQ(asks("c1"), 3u);  // the API client's own retries of a GET
}

TEST_F(TakeMidiTest, StillPreparingThirtyTimesGivesUpAfterThirtyPauses) {
  // One entry is enough for thirty asks, because the fake goes on answering with the last status
  // in its list.
  h.fake.midi().add_take_midi("c1", FakeTakeMidi{{"pending"}, 0, "", 200});
  auto midi = fetch("c1");
  ASSERT_FALSE(midi.has_value());
  EXPECT_EQ(midi.error(), "Lyvo took too long to prepare the MIDI");
  EXPECT_EQ(asks("c1"), 30u);
  // As many pauses as asks: the job also waits after the thirtieth answer before it gives up,
  // which makes 30 x 2 s = 60 s of waiting in total.
  EXPECT_EQ(status_pauses(), 30u);
}

TEST_F(TakeMidiTest, AnotherStatusWithoutAddressEndsAtOnce) {
  // "failed" is not one of the statuses that mean wait, unlike "pending", "queued" and
  // "processing", so the first answer without an address settles it.
  h.fake.midi().add_take_midi("c1", FakeTakeMidi{{"failed"}, 0, "", 200});
  auto midi = fetch("c1");
  ASSERT_FALSE(midi.has_value());
  EXPECT_EQ(midi.error(), "Lyvo didn\u2019t send MIDI for this take");
  EXPECT_EQ(asks("c1"), 1u);
  EXPECT_EQ(status_pauses(), 0u);
}

TEST_F(TakeMidiTest, AnswerThatIsNotAnObjectEndsAtOnce) {
  // The array holds the word "queued", which as an object's status would mean asking again. Here
  // it must not be taken for a status.
  h.fake.script("GET", ask_path("c1"), {json_reply(200, json::array({"queued"}))});
  auto midi = fetch("c1");
  ASSERT_FALSE(midi.has_value());
  EXPECT_EQ(midi.error(), "Lyvo didn\u2019t send MIDI for this take");
  EXPECT_EQ(asks("c1"), 1u);
}

TEST_F(TakeMidiTest, AddressOffTheMediaHostsIsRefused) {
  // The address itself would satisfy find_midi_url(), being https with ".mid" in it. What refuses
  // it is the separate rule about the host.
  h.fake.script("GET", ask_path("c1"),
                {json_reply(200, {{"midi_url", "https://evil.example/x.mid"}})});
  auto midi = fetch("c1");
  ASSERT_FALSE(midi.has_value());
  EXPECT_EQ(midi.error(), "Lyvo\u2019s MIDI address isn\u2019t one it uses for files");
}

TEST_F(TakeMidiTest, ClipIdStaysOnePathSegment) {
  // The final status "failed" keeps this to a single ask, so exactly one request is expected under
  // the encoded path.
  h.fake.midi().add_take_midi("a/b c", FakeTakeMidi{{"failed"}, 0, "", 200});
  (void)fetch("a/b c");
  // The slash must travel as %2F. Sent raw, it would split the id into two path segments and
  // address something else.
  EXPECT_EQ(h.fake.requests_to("GET", "/api/gen/a%2Fb%20c/midi").size(), 1u);
}

// The file on the media host -------------------------------------------------------------------

const std::string SMF = std::string("MThd\0\0\0\6\0\0\0\1\1\xE0", 14) + "MTrk";

TEST_F(TakeMidiTest, QueuedThenReadyFetchesTheFileOnceWithoutTheToken) {
  // Three statuses mean three asks with a pause after each of the first two; "ready" leads
  // straight on to the file.
  h.fake.midi().add_take_midi("c1", FakeTakeMidi{{"queued", "processing", "ready"}, 0, SMF, 200});
  auto midi = fetch("c1");
  ASSERT_TRUE(midi.has_value()) << midi.error();
  // SMF has zero bytes from its fifth byte on, so the whole length is compared; a C string would
  // end after "MThd".
  EXPECT_EQ(std::string(midi->begin(), midi->end()), SMF);
  EXPECT_EQ(asks("c1"), 3u);
  EXPECT_EQ(status_pauses(), 2u);
  auto files = h.fake.requests_to("GET", "/media-midi/c1.mid");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].header("Host"), "files.lyvo.ai");
  // The file lies on another host than the API, so the sign-in token must not go along with this
  // request.
  EXPECT_FALSE(files[0].has_header("Authorization"));
  EXPECT_EQ(files[0].header("User-Agent"), USER_AGENT);
}

TEST_F(TakeMidiTest, FailedFileRequestIsNotRepeated) {
  h.fake.midi().add_take_midi("c1", FakeTakeMidi{{"ready"}, 0, "gone", 404});
  auto midi = fetch("c1");
  ASSERT_FALSE(midi.has_value());
  EXPECT_EQ(midi.error(), "HTTP status 404 for https://files.lyvo.ai/media-midi/c1.mid");
  // Unlike the ask, which the API client repeats up to three times after a 500, the file request
  // gets one attempt.
  EXPECT_EQ(h.fake.requests_to("GET", "/media-midi/c1.mid").size(), 1u);
}

TEST_F(TakeMidiTest, BodiesThatAreNotMidiFilesAreRefused) {
  // The bodies are one byte short of the four-byte "MThd" mark, a different format, and nothing at
  // all. The short ones also need a length check before the mark is compared.
  for (std::string body : {std::string("MTh"), std::string("RIFF....WAVE"), std::string()}) {
    h.fake.midi().add_take_midi("c1", FakeTakeMidi{{"ready"}, 0, body, 200});
    auto midi = fetch("c1");
    ASSERT_FALSE(midi.has_value()) << body;
    EXPECT_EQ(midi.error(), "Lyvo\u2019s answer wasn\u2019t a MIDI file") << body;
  }
}

TEST_F(TakeMidiTest, LongBodyIsCutAt64MiB) {
  // The body is 18 bytes over the limit, the length of SMF. The cut drops the last 18 filler
  // bytes, and the rest still counts as a success because the start of the file is intact.
  std::string big = SMF + std::string(MIDI_MAX_BYTES, 'x');
  h.fake.midi().add_take_midi("c1", FakeTakeMidi{{"ready"}, 0, big, 200});
  auto midi = fetch("c1");
  ASSERT_TRUE(midi.has_value()) << midi.error();
  EXPECT_EQ(midi->size(), MIDI_MAX_BYTES);
  EXPECT_EQ(std::string(midi->begin(), midi->begin() + SMF.size()), SMF);
}

TEST_F(TakeMidiTest, ServiceMidiIsWrittenAsItCame) {
  h.fake.midi().add_take_midi("c1", FakeTakeMidi{{"ready"}, 0, SMF, 200});
  // The job's audio is empty, so what is written can come only from the service.
  auto saved = write_take_midi(job("c1", "Bass", {}), h.ctx);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_TRUE(saved->from_service);
  EXPECT_EQ(saved->path, h.dir / "Song" / "MIDI" / "Bass - warm - Take 1.mid");
  EXPECT_EQ(test::read_file(saved->path), SMF);
  for (const auto& line : h.log_messages())
    EXPECT_EQ(line.find("transcribing instead"), std::string::npos);
}

// Transcription when the service has none ----------------------------------------------------

TEST_F(TakeMidiTest, MissingServiceMidiIsTranscribedAndWrittenUnderTheLabel) {
  Bytes audio = testing::float_wav(1, 16000, sine(440.0, 16000));
  // The label names the file, not the instrument or the clip id, so jobs for different clips with
  // one label aim at the same path.
  auto saved = write_take_midi(job("c404", "Bass", audio), h.ctx);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_FALSE(saved->from_service);
  EXPECT_EQ(saved->path, h.dir / "Song" / "MIDI" / "Bass - warm - Take 1.mid");
  // The second argument chooses the method: false for a pitched part, true for drum hits. It has
  // to match what the job derives from its instrument.
  auto notes = transcribe_take(audio, false, 120.0);
  ASSERT_TRUE(notes.has_value());
  ASSERT_EQ(notes->size(), 1u);
  // The time signature's numerator comes before the tempo and its denominator after it, so the
  // order here is 3, 120.0, 4.
  std::vector<uint8_t> expected =
      encode_midi_file("Bass \u2014 warm \u00B7 Take 1", *notes, 3, 120.0, 4);
  std::string written = test::read_file(saved->path);
  EXPECT_EQ(Bytes(written.begin(), written.end()), expected);
  EXPECT_TRUE(logged("midi c404: Lyvo has no MIDI for this take; transcribing instead"));
}

TEST_F(TakeMidiTest, SecondFileForTheSameTakeIsNumberedAndTheFirstStays) {
  Bytes audio = testing::float_wav(1, 16000, sine(440.0, 16000));
  auto first = write_take_midi(job("c404", "Bass", audio), h.ctx);
  auto second = write_take_midi(job("c404", "Bass", audio), h.ctx);
  ASSERT_TRUE(first.has_value() && second.has_value());
  // The taken name stays with the first file, and the second gets " (2)" before the extension.
  EXPECT_EQ(second->path, h.dir / "Song" / "MIDI" / "Bass - warm - Take 1 (2).mid");
  EXPECT_EQ(test::read_file(first->path), test::read_file(second->path));
}

TEST_F(TakeMidiTest, DrumsExactlyAreTranscribedAsHitsOtherCasingAsPitch) {
  // A steady tone has no onset: as drums it gives no hits, as a pitched part one note.
  Bytes audio = testing::float_wav(1, 16000, sine(440.0, 16000));
  auto drums = write_take_midi(job("c404", "Drums", audio), h.ctx);
  ASSERT_FALSE(drums.has_value());
  EXPECT_EQ(drums.error(), "No clear notes were found in this take.");
  auto percussion = write_take_midi(job("c404", "Percussion", audio), h.ctx);
  ASSERT_FALSE(percussion.has_value());
  EXPECT_EQ(percussion.error(), "No clear notes were found in this take.");
  // Has to come before the "drums" job below, which uses the same label and does write this file.
  EXPECT_FALSE(fs::exists(h.dir / "Song" / "MIDI" / "Bass - warm - Take 1.mid"));
  auto lower = write_take_midi(job("c404", "drums", audio), h.ctx);
  ASSERT_TRUE(lower.has_value()) << lower.error();
}

TEST_F(TakeMidiTest, DrumHitsBecomeDrumNotes) {
  std::vector<float> y(16000, 0.0f);
  std::vector<float> burst = sine(60.0, 1600, 0.9f);
  // Puts 0.1 s of a 60 Hz tone at 3200 / 16000 = 0.2 s into silence. The quiet lead-in gives the
  // tone an onset, which a tone running from start to end lacks.
  std::copy(burst.begin(), burst.end(), y.begin() + 3200);
  Bytes audio = testing::float_wav(1, 16000, y);
  auto saved = write_take_midi(job("c404", "Drums", audio), h.ctx);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  auto notes = transcribe_take(audio, true, 120.0);
  ASSERT_TRUE(notes.has_value());
  // Without this the loop over the keys would pass on an empty list.
  ASSERT_FALSE(notes->empty());
  for (const DawNote& n : *notes)
    EXPECT_TRUE(n.key == 36 || n.key == 38 || n.key == 42) << int(n.key);
  std::string written = test::read_file(saved->path);
  EXPECT_EQ(Bytes(written.begin(), written.end()),
            encode_midi_file("Bass \u2014 warm \u00B7 Take 1", *notes, 3, 120.0, 4));
}

TEST_F(TakeMidiTest, WithoutCachedAudioTheTakesWavIsDownloaded) {
  Bytes wav = testing::float_wav(1, 16000, sine(440.0, 16000));
  fake::FakeClip clip;
  // The take's media entry holds the address the job downloads from; serve_media() below puts the
  // bytes under the same file name.
  clip.media["wav"] = std::string(fake::MEDIA_PREFIX) + "c404.wav";
  h.fake.studio().serve_media("c404.wav", std::string(wav.begin(), wav.end()));
  h.fake.studio().add_clip("c404", clip);
  MidiJob j = job("c404", "Bass", {});
  j.cached_audio = nullptr;
  auto saved = write_take_midi(j, h.ctx);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_FALSE(saved->from_service);
  auto notes = transcribe_take(wav, false, 120.0);
  ASSERT_TRUE(notes.has_value());
  std::string written = test::read_file(saved->path);
  EXPECT_EQ(Bytes(written.begin(), written.end()),
            encode_midi_file("Bass \u2014 warm \u00B7 Take 1", *notes, 3, 120.0, 4));
}

TEST_F(TakeMidiTest, WithoutCachedAudioAFailedDownloadEndsTheJob) {
  MidiJob j = job("c404", "Bass", {});
  j.cached_audio = nullptr;
  auto saved = write_take_midi(j, h.ctx);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "No such audio.");
  // The folder is made only once there is something to write, so a failed download leaves no empty
  // folder behind.
  EXPECT_FALSE(fs::exists(j.midi_folder));
}

TEST_F(TakeMidiTest, TheJobEndsWithExactlyOneEvent) {
  auto [tx, rx] = make_worker_event_channel();
  h.fake.midi().add_take_midi("c1", FakeTakeMidi{{"ready"}, 0, SMF, 200});
  MidiJob served = job("c1", "Bass", {});
  served.events = tx;
  save_take_midi(served, h.ctx);
  // A steady tone taken as drums gives no notes, which makes this the job that fails.
  MidiJob empty = job("c404", "Drums", testing::float_wav(1, 16000, sine(440.0, 16000)));
  empty.events = tx;
  save_take_midi(empty, h.ctx);

  auto first = rx.try_receive();
  ASSERT_TRUE(first.has_value());
  // get_if gives null when the event holds another type, so a wrong event fails here instead of
  // throwing.
  const auto* saved = std::get_if<MidiSaved>(&*first);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->request_id, "req-1");
  EXPECT_EQ(saved->clip_id, "c1");
  EXPECT_EQ(saved->path, h.dir / "Song" / "MIDI" / "Bass - warm - Take 1.mid");
  EXPECT_TRUE(saved->from_service);
  auto second = rx.try_receive();
  ASSERT_TRUE(second.has_value());
  const auto* failed = std::get_if<DownloadFailed>(&*second);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->clip_id, "c404");
  EXPECT_EQ(failed->error, "No clear notes were found in this take.");
  // Two jobs, two events: nothing may be left in the channel after the saved and the failed one.
  EXPECT_FALSE(rx.try_receive().has_value());
}

TEST_F(TakeMidiTest, AudioThatDoesNotDecodeEndsTheJobWithTheDecoderText) {
  Bytes junk = {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'};
  auto saved = write_take_midi(job("c404", "Bass", junk), h.ctx);
  ASSERT_FALSE(saved.has_value());
  // Asks the decoder for its own message, so the test holds whatever the wording is, as long as
  // the job passes it on unchanged.
  EXPECT_EQ(saved.error(), decode_take_audio(junk).error());
}

TEST_F(TakeMidiTest, MidiFolderThatCannotBeMadeIsReported) {
  // A plain file named "Song" stands where a folder is needed, so Song/MIDI cannot be created.
  test::write_file(h.dir / "Song", "a file where the project folder should be");
  Bytes audio = testing::float_wav(1, 16000, sine(440.0, 16000));
  auto saved = write_take_midi(job("c404", "Bass", audio), h.ctx);
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().starts_with("Couldn't open the project's MIDI folder: "))
      << saved.error();
  // A reason must follow the fixed prefix; the prefix alone would tell the user nothing.
  EXPECT_GT(saved.error().size(), std::string("Couldn't open the project's MIDI folder: ").size());
}

}  // namespace
}  // namespace quenlo
