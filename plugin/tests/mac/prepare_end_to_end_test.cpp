// A whole Prepare as a person starts it: the Prepare button in the editor, the simulated DAW
// exporting the project through the automation (menu, options dialog, save panel, hidden
// progress window), the engine's passes finding the finished export, and the Prepare run
// converting, packing and uploading it to the fake Lyvo service over real HTTPS, until the
// editor says the project is ready. Everything runs on the run loop's virtual time.
#include <gtest/gtest.h>

#include <filesystem>

#include "../editor_rig.h"
#include "engine/engine_thread.h"
#include "fake_lyvo/fake_link.h"
#include "mac/export_window_watch.h"
#include "mac/panel_answers.h"
#include "service_harness.h"
#include "shell/png_file.h"
#include "sim_host.h"

namespace quenlo {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kReady = "Your project is ready in Lyvo.";

struct PrepareEndToEnd : ::testing::Test {
  void SetUp() override { test::install_panel_hooks_for_tests(); }
  void TearDown() override {
    end_export_window_watch("test ended");
    clear_pending_save_answer();
  }
};

daw_sim::Config night_drive(const fs::path& project) {
  daw_sim::Config c;
  c.project_path = project;
  c.export_source = QUENLO_SIM_DAWPROJECT;
  c.block_period = milliseconds(50);  // the tempo reaches the channel; fewer blocks to run
  return c;
}

// The engine on the DAW's virtual time, reaching the fake service, its threads living on that
// time too.
EngineDeps engine_deps(test::ServiceHarness& h, test::SimHost& host) {
  const Seams& s = h.ctx.seams;
  EngineDeps d = engine_deps_for(Seams{host.time, host.time, h.env, host.time.spawner(), s.tools,
                                       s.opener, s.sockets, host.time});
  d.service = h.ctx.config;
  d.store = h.ctx.store;
  d.installs = {.application_folders = {h.dir / "Applications"},
                .plutil_path = (h.dir / "no-plutil").string()};
  return d;
}

TEST_F(PrepareEndToEnd, FromThePrepareButtonToTheProjectReadyInLyvo) {
  test::ServiceHarness h;  // first: the fake service and the engine's data folder
  fs::path project = h.dir / "Night Drive" / "Night Drive.cpr";
  fs::path export_path = h.dir / "Night Drive" / "Night Drive.dawproject";
  fs::create_directories(project.parent_path());
  test::write_file(project, "cpr");
  test::SimHost host(night_drive(project));
  test::EditorRig rig;
  Engine& engine = rig.engine->engine;
  test::replace_engine(*rig.engine, Engine(engine_deps(h, host)));
  replace_session(*engine.session, h.session());
  engine.settings.auto_prepare = false;  // the person presses Prepare
  engine.settings.accepted_upload_terms = true;

  EngineThreadState engine_thread;
  // The main thread's turns: the run loop (the DAW, the automation, the workers' virtual time),
  // the engine thread's pass every 150 ms, and an editor frame, its clock in step.
  auto run_until = [&](const std::function<bool()>& done, seconds limit) {
    MonoTime end = host.time.mono_now() + limit;
    while (!done() && host.time.mono_now() < end) {
      host.loop().run_for(ENGINE_TICK);
      engine_thread_pass(*rig.engine, engine_thread);
      rig.clock.advance(ENGINE_TICK - milliseconds(15));
      rig.window->context().request_repaint();
      rig.tick();
    }
    return done();
  };
  auto shows = [&](const std::string& text) {
    return rig.window->context().widgets().find(text) != nullptr;
  };
  auto on_screen = [&] {
    std::string labels;
    for (const gui::WidgetEntry& w : rig.window->context().widgets().last_pass())
      labels += "[" + w.label + "] ";
    return labels;
  };

  rig.open();
  // The frame reads the DAW's project window and offers the Prepare.
  ASSERT_TRUE(run_until([&] { return shows("Prepare project"); }, seconds(5)))
      << "the editor offers no Prepare for the open project; it shows " << on_screen();
  rig.settle();  // a person clicks once the screen is still
  rig.click("Prepare project");
  rig.settle();
  const bool export_requested = [&] {
    std::lock_guard lock(rig.engine->mutex);
    return engine.export_requested;
  }();
  EXPECT_TRUE(export_requested) << rig.ui().action_error << " | " << on_screen();

  ASSERT_TRUE(run_until(
      [&] {
        std::lock_guard lock(rig.engine->mutex);
        return engine.status && engine.status->text == kReady;
      },
      seconds(60)))
      << "prepare error: " << [&] {
           std::lock_guard lock(rig.engine->mutex);
           return engine.prepare_error.value_or("none");
         }();
  rig.settle();
  EXPECT_TRUE(shows(kReady)) << "the status line doesn't show the sentence";
  auto frame = rig.window->read_frame();
  ASSERT_TRUE(frame);
  fs::create_directories(std::string(QUENLO_TEST_PICTURES) + "/prepare");
  EXPECT_TRUE(
      shell::write_png(std::string(QUENLO_TEST_PICTURES) + "/prepare/ready-in-lyvo.png", *frame));

  // The DAW saw one export: its dialog confirmed by the plug-in's Return, no save panel shown,
  // the export written to the path beside the project.
  EXPECT_EQ(host.daw->events("dialog: Export Options confirmed").size(), 1u);
  EXPECT_TRUE(host.daw->events("save panel").empty());
  EXPECT_EQ(host.daw->events("export: writing"),
            std::vector<std::string>{"export: writing " + export_path.string()});
  EXPECT_EQ(test::read_file(export_path), test::read_file(QUENLO_SIM_DAWPROJECT));
  // The host automation logs to the data folder of the engine's seams, which the press handed
  // it, and nowhere else.
  auto engine_log_count = [&](const std::string& part) {
    auto lines = h.log_messages();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& m) { return m.find(part) != std::string::npos; });
  };
  EXPECT_EQ(engine_log_count("prepare: starting"), 1);
  EXPECT_EQ(engine_log_count("export: confirming Cubase's dialog \u201CExport Options\u201D"), 1);
  EXPECT_EQ(engine_log_count("export window: \u201CExporting DAWproject\u201D made transparent"),
            1);
  EXPECT_EQ(host.data.count_containing("prepare: starting"), 0u);

  // The engine linked the project to what the service made of the upload.
  std::lock_guard lock(rig.engine->mutex);
  EXPECT_FALSE(engine.prepare.has_value());
  EXPECT_EQ(engine.prepare_error, std::nullopt);
  ASSERT_EQ(engine.links.size(), 1u);
  EXPECT_EQ(engine.links[0].cpr_path, project.string());
  EXPECT_EQ(engine.links[0].dawproject_path, export_path.string());
  EXPECT_EQ(engine.links[0].studio_project_id, "project-1");
  auto uploads = h.fake.link().uploads();
  ASSERT_EQ(uploads.size(), 1u);
  const fake::UploadPart* file = uploads[0].part("file");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->file_name.starts_with("lyvo-link-")) << file->file_name;
  EXPECT_FALSE(file->content.empty());
}

}  // namespace
}  // namespace quenlo
