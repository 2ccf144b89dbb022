// A whole Prepare from a host's DAWproject export to the linked record: the real reader and
// package writer, the fake service, and the engine storing what the run hands it. The export is
// zipped by Python's zipfile and the uploaded package read back by it.
#include <gtest/gtest.h>

#include "../engine/engine_fixture.h"
#include "dawproject/package_fixtures.h"
#include "engine/commands.h"
#include "engine/engine_step.h"
#include "engine/links.h"
#include "fake_lyvo/fake_link.h"
#include "service_harness.h"

namespace quenlo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class PrepareExportFlowTest : public ::testing::Test {
 protected:
  test::ServiceHarness h;
  test::EngineWorld w;
  std::unique_ptr<Engine> engine;
  fs::path project_dir = w.tmp / "Night Drive";
  fs::path export_path = project_dir / "Night Drive.dawproject";

  void SetUp() override {
    fs::create_directories(project_dir);
    fs::create_directories(w.tmp / "tmp");
    w.env.set("TMPDIR", (w.tmp / "tmp").string());  // where the package is written
    test::write_file(project_dir / "Night Drive.cpr", "cpr");
    ASSERT_TRUE(test::write_dawproject(
        export_path, test::dawproject_fixture_text("host-shaped.xml"),
        {test::text_entry("metadata.xml",
                          test::dawproject_fixture_text("host-shaped-metadata.xml")),
         test::wav_entry("audio/Guitar.wav", 44100, 2, 441000),
         test::wav_entry("audio/Unused.wav", 22050, 1, 1000),
         test::wav_entry("audio/Vox Take.wav", 44100, 1, 110250)}));
    w.deps.service = h.ctx.config;
    w.spawner.set_mode(RecordingSpawner::Mode::RunInline);
    engine = std::make_unique<Engine>(w.deps);
    replace_session(*engine->session, h.session());
    engine->project_path = (project_dir / "Night Drive.cpr").string();
    engine->settings.accepted_upload_terms = true;
  }

  // The digest of an audio file as the export holds it.
  std::string digest_in_export(const std::string& name) {
    return test::entry(test::inspect_zip(export_path), name)["sha256"];
  }
};

TEST_F(PrepareExportFlowTest, AnExportBecomesAStudioProjectAndALinkedRecord) {
  std::string guitar = digest_in_export("audio/Guitar.wav");
  std::string vox = digest_in_export("audio/Vox Take.wav");
  ASSERT_EQ(guitar.size(), 64u);
  // Lyvo already holds the guitar; its receipt names the vocal once converted.
  h.fake.link().set_held_audio({{guitar, "lyvo-guitar"}});
  h.fake.link().set_audio_receipt({{vox, "lyvo-vox"}});

  run_command(*engine, "upload");
  engine_step(*engine, std::nullopt);

  ASSERT_EQ(engine->links.size(), 1u) << engine->prepare_error.value_or("");
  const LinkedProject& link = engine->links[0];
  EXPECT_EQ(link.cpr_path, (project_dir / "Night Drive.cpr").string());
  EXPECT_EQ(link.dawproject_path, export_path.string());
  EXPECT_EQ(link.owner_key, "oauth:user-1");
  EXPECT_EQ(link.link_id, "link-1");
  EXPECT_EQ(link.studio_project_id, "project-1");
  EXPECT_EQ(link.studio_url, h.ctx.config.web_base + "/studio/project-1");
  EXPECT_EQ(link.studio_version_id, "version-job-1");
  EXPECT_EQ(link.tempo, 96.0);
  EXPECT_EQ(link.ts_num, 3u);
  EXPECT_EQ(link.ts_den, 4u);
  EXPECT_EQ(link.length_beats, 12.0);  // the guitar and the vocal both end at beat 12
  EXPECT_EQ(link.known_audio, (std::map<std::string, std::string>{{vox, "lyvo-vox"}}));
  EXPECT_EQ(load_links_from(w.data()), engine->links);
  ASSERT_TRUE(engine->status);
  EXPECT_EQ(engine->status->text, "Your project is ready in Lyvo.");

  // The package as it reached the storage host: the Live Set named after the project file, the
  // audio Lyvo lacked, the notes as MIDI, and the map of every audio file to its digest.
  auto uploads = h.fake.link().uploads();
  ASSERT_EQ(uploads.size(), 1u);
  const fake::UploadPart* file = uploads[0].part("file");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->file_name.starts_with("lyvo-link-")) << file->file_name;
  test::write_file(w.tmp / "uploaded.zip", file->content);
  json zip = test::inspect_zip(w.tmp / "uploaded.zip");
  std::vector<std::string> names = test::entry_names(zip);
  auto has = [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  EXPECT_TRUE(has("Night Drive.als")) << zip.dump();
  EXPECT_TRUE(has("Samples/Imported/Vox Take.wav")) << zip.dump();
  EXPECT_FALSE(has("Samples/Imported/Guitar.wav")) << "Lyvo holds it already";
  EXPECT_FALSE(has("Samples/Imported/Unused.wav")) << "only a disabled clip uses it";
  EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                          [](const std::string& n) { return n.starts_with("MIDI/"); }));
  EXPECT_EQ(test::entry(zip, "Samples/Imported/Vox Take.wav")["sha256"], vox);
  json audio_map =
      json::parse(test::entry(zip, ".lyvo-link-audio.json")["text"].get<std::string>());
  EXPECT_EQ(audio_map["Samples/Imported/Guitar.wav"], guitar);
  std::string live_set = test::entry(zip, "Night Drive.als")["gunzipped"];
  EXPECT_TRUE(live_set.starts_with("<?xml")) << live_set.substr(0, 200);
  EXPECT_NE(live_set.find("<EffectiveName Value=\"Vox\" />"), std::string::npos);

  // Nothing is left behind: no package in the temporary folder, no staged audio.
  EXPECT_TRUE(test::folder_names(w.tmp / "tmp").empty());
  for (const auto& entry : fs::recursive_directory_iterator(w.data() / "work"))
    EXPECT_TRUE(entry.is_directory()) << entry.path();
}

// The second Prepare of the same export syncs the link the first one stored: the sync names that
// link, Lyvo holds both audio files by then, and the record is replaced rather than added to.
TEST_F(PrepareExportFlowTest, ASecondPrepareSyncsTheStoredLinkAndSendsOnlyWhatLyvoLacks) {
  std::string guitar = digest_in_export("audio/Guitar.wav");
  std::string vox = digest_in_export("audio/Vox Take.wav");
  h.fake.link().set_audio_receipt({{vox, "lyvo-vox"}});
  run_command(*engine, "upload");
  engine_step(*engine, std::nullopt);
  ASSERT_EQ(engine->links.size(), 1u) << engine->prepare_error.value_or("");
  engine->status.reset();

  h.fake.link().set_held_audio({{guitar, "lyvo-guitar"}, {vox, "lyvo-vox"}});
  h.fake.link().set_audio_receipt({{guitar, "lyvo-guitar"}});
  h.fake.clear_requests();
  run_command(*engine, "upload");
  engine_step(*engine, std::nullopt);

  auto syncs = h.fake.requests_to("POST", "/api/lyvo-link/sync");
  ASSERT_EQ(syncs.size(), 1u);
  EXPECT_EQ(json::parse(syncs[0].body)["link_id"], "link-1");
  EXPECT_TRUE(h.fake.requests_to("POST", "/api/lyvo-link/link").empty());
  ASSERT_EQ(engine->links.size(), 1u) << engine->prepare_error.value_or("");
  EXPECT_EQ(engine->links[0].link_id, "link-1");
  EXPECT_EQ(engine->links[0].studio_version_id, "version-job-2");
  EXPECT_EQ(engine->links[0].known_audio,
            (std::map<std::string, std::string>{{guitar, "lyvo-guitar"}, {vox, "lyvo-vox"}}));
  EXPECT_EQ(load_links_from(w.data()), engine->links);
  ASSERT_TRUE(engine->status);
  EXPECT_EQ(engine->status->text, "Your project is ready in Lyvo.");

  auto uploads = h.fake.link().uploads();
  ASSERT_EQ(uploads.size(), 2u);
  test::write_file(w.tmp / "second.zip", uploads[1].part("file")->content);
  std::vector<std::string> names = test::entry_names(test::inspect_zip(w.tmp / "second.zip"));
  EXPECT_TRUE(std::none_of(names.begin(), names.end(), [](const std::string& n) {
    return n.starts_with("Samples/");
  })) << "Lyvo holds every audio file";
  EXPECT_NE(std::find(names.begin(), names.end(), "Night Drive.als"), names.end());
}

}  // namespace
}  // namespace quenlo
