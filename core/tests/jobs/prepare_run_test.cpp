// Whole Prepare runs against the fake service: link and sync, packing, the upload, completion
// and conversion, the events the engine gets, and each way a run can end early.
#include "jobs/prepare_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/sha256.h"
#include "base/wall_clock.h"
#include "cancelling_sleeper.h"
#include "dawproject/number_text.h"
#include "fake_lyvo/fake_link.h"
#include "jobs/conversion.h"
#include "jobs/prepare_staging.h"
#include "jobs/run_errors.h"
#include "prepare_test_export.h"
#include "service_harness.h"
#include "test_files.h"

namespace quenlo {
namespace {

namespace fs = std::filesystem;
using fake::Fault;
using fake::json_reply;
using fake::Reply;
using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;
using test::ServiceHarness;

// Drives run_prepare to its end on the test's own thread, against the fake service and with
// doubles for the export reader, the package writer and the tools. The fixture writes an export
// with a known modification time; job() builds a run on the harness's seams, run() executes it and
// then drains the event channel, and outcome() reduces the events to the final one. Failures show
// up twice, raw in the log and worded for the user in the last event, and shown() leads from the
// first to the second. The tests share the export double, the fake service and the cancel flag
// with the run, so they set these up before calling run().
constexpr int64_t kExportMtimeMs = 1'700'000'000'123;
constexpr const char* kLinkPath = "/api/lyvo-link/link";
constexpr const char* kSyncPath = "/api/lyvo-link/sync";

// Refuses each tool, so the version texts in the client information come out empty whatever is
// installed on the machine running the tests.
class NoTools final : public ToolRunner {
 public:
  std::expected<ToolResult, std::string> run(const ToolRun&) override {
    return std::unexpected("not on this machine");
  }
};

class PrepareRunTest : public ::testing::Test {
 protected:
  ServiceHarness h;
  std::pair<WorkerEventSender, WorkerEventReceiver> channel = make_worker_event_channel();
  // The job gets the same shared flag, which lets a test press cancel from a callback in the
  // middle of a run.
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  test::TestExport exp;
  NoTools tools;
  std::atomic<int> wakes{0};
  fs::path project_dir = h.dir / "Song";

  PrepareRunTest() {
    fs::create_directories(project_dir);
    fs::create_directories(h.dir / "tmp");
    exp.zip_dir = h.dir / "tmp";
    exp.facts.name = "Mix 3";
    exp.facts.tempo = 96;
    exp.facts.ts_num = 3;
    exp.facts.ts_den = 4;
    exp.facts.length_beats = 64;
    // Exactly 1.5 times 1'048'576, which the log line about left-out audio shows as 1.5 MB.
    exp.facts.left_out_audio_bytes = 1'572'864;
    test::write_file(export_path(), "the export");
    // Splits the milliseconds into 1'700'000'000 s and 123'000'000 ns. It comes after the write,
    // which would otherwise reset the time, and the odd 123 ms shows that the record keeps more
    // than whole seconds.
    timespec t{static_cast<time_t>(kExportMtimeMs / 1000), (kExportMtimeMs % 1000) * 1'000'000};
    timespec times[2] = {t, t};
    // EXPECT and not ASSERT, because GoogleTest's fatal checks return from the function and cannot
    // be used in a constructor.
    EXPECT_EQ(::utimensat(AT_FDCWD, export_path().c_str(), times, 0), 0);
    h.fake.link().set_audio_receipt({{"r1", "receipt-1"}});
  }

  fs::path export_path() const { return project_dir / "Song.dawproject"; }
  // Asking for the root also creates it if it is not there yet.
  fs::path staging_root() const { return export_staging_root(h.dir.path(), export_path()); }

  // The run on the harness's seams, with no tools and the harness's sleeper unless another is
  // given.
  PrepareJob job(std::optional<LinkedProject> linked = std::nullopt, Sleeper* sleeper = nullptr) {
    const Seams& s = h.ctx.seams;
    // 1.5 s old, inside the 2 s limit, so the tempo of 96 is passed to the reader unless a test
    // swaps the reading.
    int64_t written = wall_ms(h.clock) - 1500;
    // The seams are put together one by one so that the tools and the sleeper can differ while the
    // rest stay the harness's. A sleeper given by a test is used in place and must outlive the
    // run.
    return PrepareJob{
        .job = 5,
        .event_tx = channel.first,
        .dawproject_path = export_path(),
        .cpr_path = (project_dir / "Song.cpr").string(),
        .owner_key = "oauth:user-1",
        .linked = std::move(linked),
        .wake = [this] { ++wakes; },
        .cancel = cancel,
        .session = h.shared_session(),
        .seams = {.api = ApiContext{Seams{s.clock, sleeper != nullptr ? *sleeper : s.sleeper, s.env,
                                          s.spawner, tools, s.opener, s.sockets, s.waiter},
                                    h.ctx.config, h.ctx.store},
                  .installs = {.application_folders = {}, .plutil_path = {}},  // none
                  .read_export = exp.reader(),
                  .host_tempo =
                      [written] {
                        return HostTempoReading{96, static_cast<uint64_t>(written)};
                      }},
    };
  }

  // run_prepare returns only once the run is over, so draining the channel afterwards yields the
  // events in the order they were sent.
  std::vector<WorkerEvent> run(PrepareJob j) {
    run_prepare(std::move(j));
    std::vector<WorkerEvent> events;
    while (auto e = channel.second.try_receive()) events.push_back(std::move(*e));
    return events;
  }

  // The one final event: the linked project, or the failure text.
  static std::expected<LinkedProject, std::string> outcome(const std::vector<WorkerEvent>& events) {
    // A run must end with exactly one final event, and it must be the last: two finals, or
    // progress after the final, fail the test.
    size_t finals = 0;
    for (const auto& e : events)
      finals += std::holds_alternative<PrepareDone>(e) || std::holds_alternative<PrepareFailed>(e);
    EXPECT_EQ(finals, 1u);
    EXPECT_FALSE(events.empty());
    // The checks above do not stop the function, and back() on an empty vector is undefined, so
    // the empty case leaves here.
    if (events.empty()) return std::unexpected("no events");
    if (auto* done = std::get_if<PrepareDone>(&events.back())) {
      EXPECT_EQ(done->job, 5u);
      return done->project;
    }
    auto* failed = std::get_if<PrepareFailed>(&events.back());
    if (failed == nullptr) return std::unexpected("the last event is not final");
    EXPECT_EQ(failed->job, 5u);
    return std::unexpected(failed->error);
  }

  static std::vector<std::pair<std::string, float>> progress(
      const std::vector<WorkerEvent>& events) {
    std::vector<std::pair<std::string, float>> out;
    for (const auto& e : events)
      if (auto* p = std::get_if<PrepareProgress>(&e)) {
        EXPECT_EQ(p->job, 5u);
        out.emplace_back(p->text, p->progress);
      }
    return out;
  }

  // The raw error the run logged, and what the engine was sent for it.
  std::string logged_error() const {
    // Takes the first matching line and drops the 8 characters of "upload: ". Tests that read the
    // error of several runs therefore delete the log between them.
    for (const std::string& m : h.log_messages())
      if (m.starts_with("upload: ")) return m.substr(8);
    return "<none>";
  }
  // A cancel reaches the engine as the bare word; other errors are first turned into the user's
  // wording by classify_error.
  static std::string shown(const std::string& raw) {
    return raw == "Cancelled" ? raw : classify_error(raw, "upload").message;
  }

  size_t storage_posts() const {
    size_t n = 0;
    // Goes by the Host header, not the path, to tell the storage host's requests from those to
    // Lyvo itself.
    for (const auto& r : h.fake.requests()) n += r.header("host") == fake::STORAGE_HOST;
    return n;
  }
  size_t requests_to(const char* method, const std::string& path) const {
    return h.fake.requests_to(method, path).size();
  }
  bool nothing_left_behind() const {
    return fs::is_empty(exp.zip_dir) &&
           (!fs::exists(staging_root()) || fs::is_empty(staging_root()));
  }
};

bool logged(const std::vector<std::string>& messages, const std::string& message) {
  return std::find(messages.begin(), messages.end(), message) != messages.end();
}

TEST_F(PrepareRunTest, AFirstPrepareLinksPacksUploadsAndWaitsForTheConversion) {
  h.fake.link().set_held_audio({{"h1", "held-1"}});
  auto events = run(job());
  auto project = outcome(events);
  ASSERT_TRUE(project.has_value()) << project.error();

  // What the engine is handed.
  EXPECT_EQ(project->cpr_path, (project_dir / "Song.cpr").string());
  EXPECT_EQ(project->dawproject_path, export_path().string());
  EXPECT_EQ(project->owner_key, "oauth:user-1");
  EXPECT_EQ(project->link_id, "link-1");
  EXPECT_EQ(project->studio_project_id, "project-1");
  EXPECT_EQ(project->studio_url, h.ctx.config.web_base + "/studio/project-1");
  EXPECT_EQ(project->studio_version_id, "version-job-1");
  // The record is stamped at the end of the run: the two conversion waits move the clock 4 s, so a
  // time taken at the start would be too small.
  EXPECT_EQ(project->linked_at, wall_ms(h.clock));
  EXPECT_EQ(project->linked_mtime_ms, kExportMtimeMs);
  EXPECT_EQ(project->tempo, 96.0);
  EXPECT_EQ(project->ts_num, 3u);
  EXPECT_EQ(project->ts_den, 4u);
  EXPECT_EQ(project->length_beats, 64.0);
  // Only the receipt enters the record. The held file h1 steers the packing but is not added to
  // the known audio.
  EXPECT_EQ(project->known_audio, (std::map<std::string, std::string>{{"r1", "receipt-1"}}));

  // The reader got a staging folder of this run's own and Cubase's fresh tempo; the writer got
  // the project file's name and the audio Lyvo said it holds.
  ASSERT_EQ(exp.staging_dirs.size(), 1u);
  EXPECT_EQ(exp.staging_dirs[0].parent_path(), staging_root());
  EXPECT_EQ(exp.tempos, std::vector<std::optional<double>>{96.0});
  // The name comes from Song.cpr and wins over "Mix 3", the name inside the export.
  EXPECT_EQ(exp.names, std::vector<std::string>{"Song"});
  EXPECT_EQ(exp.held[0], (std::map<std::string, std::string>{{"h1", "held-1"}}));

  // The link call: the client information and an empty manifest.
  auto links = h.fake.requests_to("POST", kLinkPath);
  ASSERT_EQ(links.size(), 1u);
  json body = json::parse(links[0].body);
  // With no earlier link both parts are still sent, as an empty object and an empty array.
  EXPECT_EQ(body["link_manifest"].dump(), R"({"clips":{},"required_hashes":[]})");
  EXPECT_EQ(body["analytics_context"].dump(),
            R"({"device_id":")" + test::read_file(h.dir / "device-id") +
                R"(","live_version":"","macos_version":"","quenlo_app_version":"0.7.34"})");
  EXPECT_EQ(requests_to("POST", kSyncPath), 0u);

  // The zip reached the storage host whole, the upload was reported complete, and is gone.
  auto uploads = h.fake.link().uploads();
  ASSERT_EQ(uploads.size(), 1u);
  // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing the zip's 200'000 bytes.
  EXPECT_TRUE(uploads[0].part("file")->content == exp.zip_bytes);
  EXPECT_EQ(uploads[0].part("key")->content, "uploads/job-1.zip");
  EXPECT_EQ(h.fake.link().completed_jobs(), std::vector<std::string>{"job-1"});
  EXPECT_EQ(h.fake.link().polls("job-1"), 2u);
  EXPECT_TRUE(nothing_left_behind());

  // What the user saw, in order, and a redraw asked after every event.
  std::vector<std::pair<std::string, float>> want = {
      {"Reading your Cubase project\u2026", 0.05f},
      {"Connecting your project\u2026", 0.15f},
      {"Packing audio and MIDI\u2026", 0.25f},
      {"Uploading your project\u2026", 0.4f},
      {"Uploading 0.2 of 0.2 MB (100%)", 0.55f},
      {"Processing audio\u2026 (2 s)", static_cast<float>(0.55 + 0.4 * 2 / 300)},
      {"Preparing your project\u2026 (4 s)", static_cast<float>(0.55 + 0.4 * 4 / 300)},
  };
  // While converting, the bar moves from 0.55 by 0.4 times the seconds waited over 300: about
  // 0.5527 after 2 s and 0.5553 after 4 s. The floats are compared exactly, so the expected values
  // are computed in double and narrowed only at the end.
  EXPECT_EQ(progress(events), want);
  EXPECT_EQ(wakes.load(), static_cast<int>(events.size()));

  auto log = h.log_messages();
  EXPECT_TRUE(logged(log,
                     "prepare: export read in 0.0 s; 1.5 MB of audio on muted tracks or "
                     "disabled clips left out"));
  // The log gives the size unrounded, 0.19073486328125, where the progress text says 0.2.
  std::string mb = shortest_decimal(200'000 / 1'048'576.0);
  EXPECT_TRUE(logged(
      log, "prepare: packed " + mb + " MB in 0.0 s (1 audio files Lyvo already had left out)"));
  EXPECT_TRUE(logged(log, "prepare: uploaded " + mb + " MB in 0.0 s"));
  EXPECT_TRUE(logged(log, "prepare: Lyvo converted it in 4.0 s (4.0 s in all)"));
}

// A stored record as an earlier Prepare would leave it. Its r1 clashes on purpose with the receipt
// the fixture sets, so a test can see which value wins.
LinkedProject earlier_link(std::string link_id) {
  LinkedProject p;
  p.cpr_path = "/Users/a/Song/Song.cpr";
  p.owner_key = "oauth:user-1";
  p.link_id = std::move(link_id);
  p.studio_project_id = "old-project";
  p.studio_url = "https://web.example/studio/old-project";
  p.known_audio = {{"k1", "known-1"}, {"r1", "old receipt"}};
  return p;
}

TEST_F(PrepareRunTest, AnEarlierLinkIsSyncedAndItsKnownAudioKept) {
  h.fake.link().add_link("link-9", "project-9");
  h.fake.link().set_held_audio({{"k1", "known-1"}});
  auto project = outcome(run(job(earlier_link("link-9"))));
  ASSERT_TRUE(project.has_value()) << project.error();
  auto syncs = h.fake.requests_to("POST", kSyncPath);
  ASSERT_EQ(syncs.size(), 1u);
  json body = json::parse(syncs[0].body);
  // A sync sends the link id and the client information and nothing else; the manifest of known
  // audio belongs to the link call.
  EXPECT_EQ(body.size(), 2u);
  EXPECT_EQ(body["link_id"], "link-9");
  EXPECT_TRUE(body["analytics_context"].contains("device_id"));
  EXPECT_EQ(requests_to("POST", kLinkPath), 0u);
  // What may be left out of the package is taken from the service's reply.
  EXPECT_EQ(exp.held[0], (std::map<std::string, std::string>{{"k1", "known-1"}}));
  EXPECT_EQ(project->link_id, "link-9");
  EXPECT_EQ(project->studio_project_id, "project-9");
  // The receipt is merged over the old record: k1 stays, and r1 changes from "old receipt" to
  // "receipt-1".
  EXPECT_EQ(project->known_audio,
            (std::map<std::string, std::string>{{"k1", "known-1"}, {"r1", "receipt-1"}}));
  EXPECT_TRUE(h.sleeper.pauses().size() == 2u) << "two conversion polls, no backoff";
}

TEST_F(PrepareRunTest, ALinkTheServiceNoLongerFindsIsAskedThreeTimesThenLinkedAnew) {
  // The fake was never told of a link named "gone", so it answers the sync as not found.
  auto project = outcome(run(job(earlier_link("gone"))));
  ASSERT_TRUE(project.has_value()) << project.error();
  EXPECT_EQ(requests_to("POST", kSyncPath), 3u);
  auto links = h.fake.requests_to("POST", kLinkPath);
  ASSERT_EQ(links.size(), 1u);
  // The new link offers what the old one knew.
  EXPECT_EQ(json::parse(links[0].body)["link_manifest"]["clips"],
            (json{{"k1", "known-1"}, {"r1", "old receipt"}}));
  // The first three pauses, 1, 2 and 4 s, belong to the sync, one for each refused ask, the last
  // included. The two of 2 s are the conversion polls.
  std::vector<milliseconds> want = {seconds(1), seconds(2), seconds(4), seconds(2), seconds(2)};
  EXPECT_EQ(h.sleeper.pauses(), want);
  EXPECT_EQ(project->link_id, "link-1");
  EXPECT_EQ(project->studio_project_id, "project-1");
}

TEST_F(PrepareRunTest, AnyOtherSyncRefusalEndsThePrepare) {
  struct Case {
    Reply reply;
  };
  const Reply cases[] = {json_reply(404, {{"detail", {{"error_type", "expired"}}}}),
                         fake::text_reply(404, "Not Found"),
                         json_reply(403, {{"detail", "not_found"}})};
  // Neither half is enough to count as a lost link: the first two replies are 404 with another
  // body, and the third says not_found under a 403. Linking anew on these would silently leave the
  // user's existing studio project behind.
  for (const Reply& reply : cases) {
    h.fake.clear_requests();
    h.fake.script("POST", kSyncPath, {reply});
    auto result = outcome(run(job(earlier_link("link-9"))));
    std::string raw = logged_error();
    EXPECT_TRUE(raw.starts_with("POST /api/lyvo-link/sync \u2192 HTTP ")) << raw;
    EXPECT_EQ(result, std::unexpected(shown(raw)));
    EXPECT_EQ(requests_to("POST", kSyncPath), 1u);
    EXPECT_EQ(requests_to("POST", kLinkPath), 0u);
    EXPECT_TRUE(exp.names.empty()) << "nothing packed";
    // Without this, logged_error would find this round's line again in the next one.
    fs::remove(h.dir / "quenlo.log");
  }
}

TEST_F(PrepareRunTest, AReplyWithoutAJobStartsNoUploadAndKeepsTheZipItWrote) {
  int n = 0;
  for (json job_id : {json(nullptr), json(""), json(7)}) {
    json reply = {{"link_id", "l1"},
                  {"upload_url", std::string("https://") + fake::STORAGE_HOST + "/"},
                  {"link_manifest", {{"clips", json::object()}}}};
    // The null case leaves the key out altogether, so a missing, an empty and a numeric job id are
    // covered.
    if (!job_id.is_null()) reply["job_id"] = job_id;
    h.fake.script("POST", kLinkPath, {json_reply(200, reply)});
    // A fresh name for each round, since the zips of the earlier rounds are still in the folder.
    exp.zip_name = "lyvo-link-" + std::to_string(n++) + ".zip";
    EXPECT_EQ(outcome(run(job())), std::unexpected(std::string(NO_UPLOAD_STARTED)))
        << job_id.dump();
    EXPECT_EQ(storage_posts(), 0u);
    ASSERT_FALSE(exp.zips.empty());
    EXPECT_EQ(test::read_file(exp.zips.back()), exp.zip_bytes) << "the zip stays as written";
  }
  EXPECT_EQ(exp.zips.size(), 3u);
  // Here the package outlives the run, in contrast to a failed upload, after which the folder is
  // empty.
  EXPECT_EQ(test::folder_names(exp.zip_dir).size(), 3u);
}

TEST_F(PrepareRunTest, EndsEarlyWithTheTextOfTheStepThatFailed) {
  // The export is gone.
  fs::path kept = h.dir / "kept";
  // Moved aside and not deleted, so the same export can be put back for the next steps.
  fs::rename(export_path(), kept);
  EXPECT_EQ(outcome(run(job())), std::unexpected(shown(EXPORT_MISSING)));
  EXPECT_TRUE(exp.staging_dirs.empty());
  fs::rename(kept, export_path());
  // The reader refuses it.
  exp.read_error = "The DAWproject has no project.xml.";
  EXPECT_EQ(outcome(run(job())),
            std::unexpected(std::string("The DAWproject has no project.xml.")));
  // Covers both runs so far: the export is checked and read before the service hears anything.
  EXPECT_TRUE(h.fake.requests().empty());
  // The packing fails after the link.
  exp.read_error.reset();
  exp.pack_error = "The project has more than 400 audio files.";
  EXPECT_EQ(outcome(run(job())),
            std::unexpected(std::string("The project has more than 400 audio files.")));
  // One link call over three runs, from the only run that got past the reading.
  EXPECT_EQ(requests_to("POST", kLinkPath), 1u);
  EXPECT_EQ(storage_posts(), 0u);
  EXPECT_TRUE(nothing_left_behind());
}

TEST_F(PrepareRunTest, CancelIsSeenAfterTheReadAndAfterTheLink) {
  // Pressed inside the reader, so the run must look at the flag between the read and its first
  // request.
  exp.while_reading = [this] { *cancel = true; };
  EXPECT_EQ(outcome(run(job())), std::unexpected(std::string("Cancelled")));
  EXPECT_TRUE(h.fake.requests().empty());
  EXPECT_EQ(logged_error(), "Cancelled");
  EXPECT_TRUE(nothing_left_behind());

  // Pressed while the sync waits to ask again: the link still goes out, the packing does not.
  exp.while_reading = nullptr;
  *cancel = false;
  // Presses cancel during a pause of the run. The link "gone" is what brings such a pause about,
  // as the refused sync waits before asking again.
  test::CancellingSleeper sleeper(h.clock, *cancel, 1);
  PrepareJob j = job(earlier_link("gone"), &sleeper);
  EXPECT_EQ(outcome(run(std::move(j))), std::unexpected(std::string("Cancelled")));
  EXPECT_EQ(requests_to("POST", kLinkPath), 1u);
  EXPECT_TRUE(exp.names.empty());
}

TEST_F(PrepareRunTest, CancelWhileUploadingLetsTheUploadFinishThenStopsBeforeTheFirstPoll) {
  // The cancel is pressed when the upload reports its bytes, while the storage host has not
  // answered yet.
  std::vector<WorkerEvent> events;
  PrepareJob j = job();
  // Replaces the counting wake and empties the channel while the run is still going; run() drains
  // it only afterwards, too late to press cancel during the upload.
  j.wake = [this, &events] {
    while (auto e = channel.second.try_receive()) {
      auto* p = std::get_if<PrepareProgress>(&*e);
      // "Uploading your project…" starts the same way but comes before the bytes are sent, so the
      // " MB" is needed to pick out the byte report.
      if (p != nullptr && p->text.starts_with("Uploading ") && p->text.find(" MB") != p->text.npos)
        *cancel = true;
      events.push_back(std::move(*e));
    }
  };
  for (WorkerEvent& e : run(std::move(j))) events.push_back(std::move(e));
  ASSERT_TRUE(cancel->load());
  EXPECT_EQ(outcome(events), std::unexpected(std::string("Cancelled")));
  EXPECT_EQ(logged_error(), "Cancelled");
  EXPECT_EQ(h.fake.link().uploads().size(), 1u);
  // The service is still told that the upload is complete; the cancel takes effect only after
  // that, before the first status poll.
  EXPECT_EQ(h.fake.link().completed_jobs(), std::vector<std::string>{"job-1"});
  EXPECT_EQ(requests_to("GET", "/api/lyvo-link/conversion-status/job-1"), 0u);
  EXPECT_TRUE(nothing_left_behind());
}

TEST_F(PrepareRunTest, UploadFaultsEndThePrepareWithNothingLeftBehind) {
  Reply slow;
  slow.status = 204;
  slow.delay = seconds(20);
  json elsewhere = {{"link_id", "l1"},
                    {"job_id", "job-x"},
                    {"upload_url", "https://uploads.example.com/"},
                    {"upload_fields", {{"key", "k"}}}};
  struct Case {
    const char* what;
    std::function<void()> script;
    size_t storage_posts;
  };
  // The last number is how often the storage host is asked: a dropped or timed-out upload is tried
  // three times, while an upload address on another host is refused before anything is sent.
  const Case cases[] = {
      {"closed mid-upload",
       [&] {
         h.fake.script("POST", fake::STORAGE_PATH, {fake::fault_reply(Fault::DropMidUpload)});
       },
       3},
      {"slower than the time-out", [&] { h.fake.script("POST", fake::STORAGE_PATH, {slow}); }, 3},
      {"another host", [&] { h.fake.script("POST", kLinkPath, {json_reply(200, elsewhere)}); }, 0},
  };
  for (const Case& c : cases) {
    h.fake.clear_requests();
    fs::remove(h.dir / "quenlo.log");
    c.script();
    PrepareJob j = job();
    // Far below the 20 s the slow reply takes, so the time-out strikes without the test having to
    // wait for it.
    j.seams.upload_min_timeout = milliseconds(300);
    auto result = outcome(run(std::move(j)));
    std::string raw = logged_error();
    EXPECT_EQ(result, std::unexpected(shown(raw))) << c.what;
    EXPECT_EQ(storage_posts(), c.storage_posts) << c.what;
    EXPECT_TRUE(h.fake.link().completed_jobs().empty()) << c.what;
    EXPECT_TRUE(nothing_left_behind()) << c.what;
    // "upload failed" with a status is the text for a storage host that answered with a refusal.
    // These faults bring no answer, so the raw error must read differently.
    if (c.storage_posts == 0)
      EXPECT_EQ(raw, UPLOAD_ADDRESS_REFUSED);
    else
      EXPECT_FALSE(raw.starts_with("upload failed")) << raw;
  }
}

TEST_F(PrepareRunTest, ACompletionAlreadyRecordedCountsAsDone) {
  // A 409 saying the upload was already submitted means the completion has been recorded, so the
  // run goes on to poll instead of failing.
  h.fake.script("POST", "/api/lyvo-link/upload-complete/job-1",
                {json_reply(409, {{"detail", "This upload has already been submitted."}})});
  h.fake.script("GET", "/api/lyvo-link/conversion-status/job-1",
                {json_reply(200, {{"done", true}, {"project_url", "/studio?project_id=p7"}})});
  auto project = outcome(run(job(earlier_link(""))));
  ASSERT_TRUE(project.has_value()) << project.error();
  // The id is read from the project_id query of the address, and the relative address is joined to
  // the web base. The reply names no version, so that field stays empty.
  EXPECT_EQ(project->studio_project_id, "p7");
  EXPECT_EQ(project->studio_url, h.ctx.config.web_base + "/studio?project_id=p7");
  EXPECT_EQ(project->studio_version_id, "");
  EXPECT_EQ(requests_to("POST", kSyncPath), 0u) << "an empty link id is no link";
}

TEST_F(PrepareRunTest, AProjectUrlWithoutAnIdKeepsTheEarlierStudioProject) {
  h.fake.link().set_conversion_replies({{{"done", true}, {"project_url", "/studio"}}});
  LinkedProject old = earlier_link("");
  auto project = outcome(run(job(old)));
  ASSERT_TRUE(project.has_value()) << project.error();
  // "/studio" holds no id, so the id of the earlier record is kept while the address is still
  // replaced by the new one.
  EXPECT_EQ(project->studio_project_id, "old-project");
  EXPECT_EQ(project->studio_url, h.ctx.config.web_base + "/studio");
  EXPECT_EQ(project->link_id, "link-1");
}

TEST_F(PrepareRunTest, AConversionErrorIsShownInLyvosWords) {
  h.fake.link().set_conversion_replies({{{"error", {{"message", "The project has no tracks."}}}}});
  // Compared with the service's sentence directly and not through shown(), because it must reach
  // the user unchanged.
  EXPECT_EQ(outcome(run(job())), std::unexpected(std::string("The project has no tracks.")));
}

TEST_F(PrepareRunTest, AStaleHostTempoIsNotPassedOn) {
  PrepareJob j = job();
  // 2.5 s old, past the 2 s limit.
  int64_t written = wall_ms(h.clock) - 2500;
  j.seams.host_tempo = [written] { return HostTempoReading{96, static_cast<uint64_t>(written)}; };
  ASSERT_TRUE(outcome(run(std::move(j))).has_value());
  // The reader is handed no tempo at all, not a zero, so it can tell that the host gave none.
  EXPECT_EQ(exp.tempos, std::vector<std::optional<double>>{std::nullopt});
}

TEST_F(PrepareRunTest, AFaultInsideARunStillEndsItWithOneEvent) {
  // Thrown from inside the reader. If it escaped run_prepare, no final event would be sent and the
  // engine would never learn that the run had ended.
  exp.while_reading = [] { throw std::runtime_error("The staging disk is full."); };
  EXPECT_EQ(outcome(run(job())),
            std::unexpected(
                std::string("Couldn\u2019t prepare your project: The staging disk is full.")));
  EXPECT_EQ(logged_error(), "Couldn\u2019t prepare your project: The staging disk is full.");
  // The staging folder has to go on this path as well, where the run is left by an exception.
  EXPECT_TRUE(nothing_left_behind());
}

}  // namespace
}  // namespace quenlo
