// The take list as a person uses it: the runs of the demo history drawn in the editor's window,
// clicked and dragged by their labels, and the engine, the channel's flags and chats.json
// checked afterwards. The rules with tables of cases are tested on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "../editor_rig.h"
#include "editor/run_view.h"
#include "editor/take_actions.h"
#include "editor/take_preview.h"
#include "engine/demo.h"
#include "engine/engine_step.h"
#include "jobs/take_label.h"
#include "lib/neighbours.h"
#include "media_test_support.h"
#include "shell/png_file.h"
#include "take_channel_test_support.h"

namespace quenlo {
namespace {

// Every waveform carries this same label, so the tests tell the takes apart by position: 0 and 1
// are the two Drums takes, 2 is Bass take 1. A change in the order of the demo's runs would shift
// those numbers.
constexpr const char* kWaveform =
    "Click to listen from here \u2014 drag to mark the part to listen to";

// The match is case-sensitive: "drums" gets the same grey as "Kalimba", a name with no colour of
// its own.
TEST(TakeListRules, InstrumentColoursByExactName) {
  struct Case {
    const char* instrument;
    gui::Color32 colour;
  };
  for (const Case& c :
       {Case{"Drums", gui::rgb(245, 158, 66)}, Case{"Bass", gui::rgb(139, 125, 246)},
        Case{"Backing_Vocals", gui::rgb(244, 114, 182)}, Case{"FX", gui::rgb(74, 196, 196)},
        Case{"Kalimba", gui::rgb(163, 163, 163)}, Case{"drums", gui::rgb(163, 163, 163)}})
    EXPECT_EQ(instrument_colour(c.instrument), c.colour) << c.instrument;
}

TEST(TakeListRules, WaveformBarsFromWaveThenPeaksThenFlat) {
  std::vector<float> wave{0.2f, 0.1f, 0.6f, 0.3f};  // two columns of (peak, loudness)
  WaveBar at_start = waveform_bar(wave, {}, 0.0f, false, 0.0f);
  EXPECT_FLOAT_EQ(at_start.outer, 0.2f);
  EXPECT_FLOAT_EQ(at_start.inner, 0.1f);
  WaveBar middle = waveform_bar(wave, {}, 0.5f, false, 0.0f);  // halfway between the columns
  EXPECT_FLOAT_EQ(middle.outer, 0.4f);
  EXPECT_FLOAT_EQ(middle.inner, 0.2f);
  // One pair is a single column, too few to draw from, so the peaks take over. A peak has no
  // loudness beside it, so the inner bar is 0.55 of the outer one: 0.55 * 0.5 = 0.275.
  std::vector<float> short_wave{0.9f, 0.9f};
  std::vector<float> peaks{0.5f};
  WaveBar from_peaks = waveform_bar(short_wave, peaks, 0.7f, false, 0.0f);
  EXPECT_FLOAT_EQ(from_peaks.outer, 0.5f);
  EXPECT_FLOAT_EQ(from_peaks.inner, 0.275f);
  // With neither list there is still a thin line to click on, 0.04 high outside and half of that
  // inside.
  WaveBar flat = waveform_bar({}, {}, 0.3f, false, 0.0f);
  EXPECT_FLOAT_EQ(flat.outer, 0.04f);
  EXPECT_FLOAT_EQ(flat.inner, 0.02f);
  // The pending flag wins although both lists are given. With the last argument at 0 the outer bar
  // is 0.75 * 0.15 + 0.18 = 0.2925.
  WaveBar pending = waveform_bar(wave, peaks, 0.0f, true, 0.0f);
  EXPECT_NEAR(pending.outer, (0.75f) * (0.5f * 0.3f) + 0.18f, 1e-6f);
  EXPECT_FLOAT_EQ(pending.inner, 0.6f * pending.outer);
}

// A history's peaks list can be longer than a float counts exactly (2^24): the columns at the
// right end must still read its last value, not the one past its end.
TEST(TakeListRules, WaveformBarsAtTheEndOfAVeryLongPeaksList) {
  // The list has 16777220 values, so its last index is 16777219. Floats of that size go up in
  // steps of 2, and this index rounds to 16777220, one past the end, unless the position is
  // limited after the conversion.
  std::vector<float> peaks((1u << 24) + 4, 0.5f);
  // 0.99999994f is the largest float below 1, so it tests the end without being equal to it.
  for (float t : {1.0f, 999.5f / 1000.0f, 0.99999994f}) {
    WaveBar bar = waveform_bar({}, peaks, t, false, 0.0f);
    EXPECT_FLOAT_EQ(bar.outer, 0.5f) << t;
    EXPECT_FLOAT_EQ(bar.inner, 0.275f) << t;
  }
}

TEST(TakeListRules, FailedTakesAndRemovalTexts) {
  // A plain internal reason is replaced by a general sentence, while a full sentence from the
  // service, as on the next line, is shown as it came.
  EXPECT_EQ(failed_take_label("Stopped by the user"), "This take didn\u2019t come through.");
  EXPECT_EQ(failed_take_label("Lyvo couldn\u2019t make this take."),
            "Lyvo couldn\u2019t make this take.");
  EXPECT_EQ(remove_question(1), "Remove this take from the list?");
  // Zero takes use the plural wording too; only exactly one gives the singular.
  for (size_t n : {0u, 2u, 5u}) EXPECT_EQ(remove_question(n), "Remove these takes from the list?");
  // Only the opening is compared, 33 bytes here and 35 for the plural, which is enough to show
  // that the pronoun follows the count.
  EXPECT_EQ(remove_explanation(1).substr(0, 33), "It will only disappear from Quenl");
  EXPECT_EQ(remove_explanation(3).substr(0, 35), "They will only disappear from Quenl");
}

TEST(TakeListRules, ImportPillByChannel) {
  // A default ChannelKind means that the channel is not known yet. The label then makes no promise
  // about the track, but a name for a new one is still supplied, with the underscore of the
  // instrument turned into a space.
  ChannelKind unknown;
  ImportPill a = import_pill(unknown, "Backing_Vocals");
  EXPECT_EQ(a.label, "Import to project");
  EXPECT_EQ(a.new_track, "Backing Vocals");
  ImportPill b = import_pill(ChannelKind{ChannelKind::Kind::NotATrack, ""}, "Bass");
  EXPECT_EQ(b.label, "Import to a new track");
  EXPECT_EQ(b.new_track, "Bass");
  ImportPill c = import_pill(ChannelKind{ChannelKind::Kind::Track, "Bass 2"}, "Bass");
  EXPECT_EQ(c.label, "Import to \u201CBass 2\u201D");
  EXPECT_EQ(c.explanation,
            "Puts the take on \u201CBass 2\u201D (the track this plugin is on) at the cycle "
            "start. Cubase imports onto the selected track, so click \u201CBass 2\u201D in Cubase "
            "first.");
  // An empty new_track means that no track is to be made.
  EXPECT_FALSE(c.new_track);  // the selected track
}

TEST(TakeListRules, TypedVolumes) {
  struct Case {
    const char* text;
    std::optional<float> value;
  };
  // Finite numbers outside the range are clamped to -40 and 6, but nan, inf and 1e999, which is
  // too large for a float, are refused like words. An infinity must not pass as a very loud 6 dB.
  for (const Case& c :
       {Case{"2.34", 2.34f}, Case{"9", 6.0f}, Case{"+3", 3.0f}, Case{"-12.5 dB", -12.5f},
        Case{"-100", -40.0f}, Case{"nan", std::nullopt}, Case{"inf", std::nullopt},
        Case{"", std::nullopt}, Case{"1e999", std::nullopt}, Case{"loud", std::nullopt}}) {
    std::optional<float> got = parse_typed_db(c.text);
    // This has to be an ASSERT: it leaves the test on a mismatch, so the comparison below never
    // reads an empty c.value.
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
    if (got) {
      EXPECT_FLOAT_EQ(*got, *c.value) << c.text;
    }
  }
  EXPECT_FLOAT_EQ(round_to_tenth_db(2.34f), 2.3f);
  // Halves round away from zero on both sides: -0.25 becomes -0.3 and 0.25 becomes 0.3.
  EXPECT_FLOAT_EQ(round_to_tenth_db(-0.25f), -0.3f);
  EXPECT_FLOAT_EQ(round_to_tenth_db(0.25f), 0.3f);
}

// One EditorUiState goes through the whole test, so each step starts from the region and the drag
// that the step before it left. The steps can't be reordered.
TEST(TakeListRules, WaveformClicksAndDragsMakeRegions) {
  EditorUiState ui;
  const std::string clip = "c1";
  WaveformGesture click;
  click.clicked = true;
  click.p = 0.4f;
  // With no region marked, a click plays from its point to the end of the take, as fractions of
  // the length.
  EXPECT_EQ(waveform_reaction(ui, clip, click), std::pair(0.4f, 1.0f));
  // Right to left: stored with start <= end, played on release.
  WaveformGesture start{true, true, false, false, 0.8f};
  // The first three flags are the drag's start, its being held and its release. Nothing is
  // returned until the release, so a drag does not restart the sound on each frame.
  EXPECT_FALSE(waveform_reaction(ui, clip, start));
  WaveformGesture move{false, true, false, false, 0.3f};
  EXPECT_FALSE(waveform_reaction(ui, clip, move));
  // The region is stored while the button is still down, already in order although the pointer
  // went from 0.8 down to 0.3.
  EXPECT_EQ(ui.take_regions[clip], std::pair(0.3f, 0.8f));
  WaveformGesture stop{false, false, true, false, 0.3f};
  EXPECT_EQ(waveform_reaction(ui, clip, stop), std::pair(0.3f, 0.8f));
  // The drag's state has to go with the release, or the next gesture would still find the old
  // starting point.
  EXPECT_FALSE(ui.region_drag);
  // Inside the region: the region again; outside: from there, the region gone.
  click.p = 0.5f;
  EXPECT_EQ(waveform_reaction(ui, clip, click), std::pair(0.3f, 0.8f));
  click.p = 0.9f;
  EXPECT_EQ(waveform_reaction(ui, clip, click), std::pair(0.9f, 1.0f));
  EXPECT_FALSE(ui.take_regions.contains(clip));
  // A drag shorter than 1 % acts as a click where it was let go.
  waveform_reaction(ui, clip, WaveformGesture{true, true, false, false, 0.5f});
  waveform_reaction(ui, clip, WaveformGesture{false, true, false, false, 0.505f});
  // The pointer went from 0.5 to 0.505, half a percent of the strip. A hand that shakes during a
  // click must not leave a region too short to hear.
  EXPECT_EQ(waveform_reaction(ui, clip, WaveformGesture{false, false, true, false, 0.505f}),
            std::pair(0.505f, 1.0f));
  EXPECT_FALSE(ui.take_regions.contains(clip));
}

// The demo history in an editor whose central panel is the take list alone.
struct TakeListRig : test::EditorRig {
  test::TestChannel channel;
  // Kept jobs run when a test calls run_kept(), so the state between asking for a job and its
  // result can be checked.
  RecordingSpawner workers{RecordingSpawner::Mode::Keep};  // the engine's jobs, kept, not run
  // The scenario picks the demo history. The tests here use "full", "files", whose bass take has
  // its WAV, and "signin", which has no runs.
  explicit TakeListRig(std::string_view scenario = "full") {
    // These are the rig's own seams with the spawner exchanged for workers. Only the engine is
    // built on them; the editor below gets the unchanged seams.
    const Seams kept{seams.clock, seams.sleeper, env,           workers,
                     seams.tools, seams.opener,  seams.sockets, seams.waiter};
    engine = std::make_shared<EngineCell>(build_demo_engine(engine_deps_for(kept), scenario));
    // The editor shares this engine cell with the tests, so what they change under its mutex is
    // what it draws. Clock, loader and panel are set before open() draws the first frames.
    editor = std::make_unique<ChannelEditor>(window_state, EditorUiState{}, params, shared, engine,
                                             seams);
    editor->set_timing_clock(timing);
    // Takes load through the test channel, whose list of loaders shows whether a load was started.
    editor->set_take_loader(channel.deps);
    // The requested and loaded ids are read anew on each frame. A test can therefore play the
    // loader's part by setting them and letting the rig settle.
    editor->panels().central = [](gui::Context& gui, EditorUiState& ui, ChannelEditor& ed,
                                  const FrameSnapshot& snapshot) {
      for (const Request& run : snapshot.runs)
        show_run(
            gui, ui, ed,
            RunViewInputs{run, instrument_display_name(run.instrument) + " \u00B7 " + run.styles,
                          ed.shared()->requested_take_id.get(), ed.shared()->loaded_take_id.get(),
                          static_cast<float>(gui.input_time())});
    };
    // Widgets exist only once frames have been drawn, so the constructor settles and a test can
    // look them up at once.
    open();
    settle();
  }
  // A missing label throws, which ends the test with the label's name instead of a null read. The
  // entry belongs to the window's widget list, so a test that draws frames before its last use of
  // it takes a copy.
  const gui::WidgetEntry& widget(const std::string& label, size_t nth = 0) {
    const gui::WidgetEntry* w = window->context().widgets().find(label, nth);
    if (w == nullptr) throw std::runtime_error("no widget " + label);
    return *w;
  }
  gui::Vec2 along(const gui::WidgetEntry& w, float fraction) {
    return {w.rect.min.x + fraction * w.rect.width(), w.rect.center().y};
  }
  // Press and release are queued together and reach the editor with the next frame drawn.
  void key(gui::Key k) {
    window->push_event(gui::KeyEvent{k, true, false, {}});
    window->push_event(gui::KeyEvent{k, false, false, {}});
  }
  // The lock is released when f returns. Pointers into the engine are to be read inside f, and
  // values such as gain_db handed out.
  template <typename F>
  auto with_engine(F&& f) {
    std::lock_guard lock(engine->mutex);
    return f(engine->engine);
  }
  // Call this with the engine's mutex held. The pointer leads into the history's own vectors, so
  // removing a run or a take can leave it dangling; null means that no run has the clip.
  const Take* take(Engine& e, const std::string& clip) {
    for (const Chat& chat : e.chats.chats)
      for (const Request& r : chat.requests)
        for (const Take& t : r.takes)
          if (t.clip_id == clip) return &t;
    return nullptr;
  }
  // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
  // without its picture but is still marked as failed.
  void save(const std::string& name) {
    std::filesystem::create_directories(QUENLO_TEST_PICTURES);
    auto frame = window->read_frame();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(shell::write_png(std::string(QUENLO_TEST_PICTURES) + "/" + name, *frame));
  }
};

TEST(TakeList, ClickingAWaveformChoosesTheTakeAndPreviewsFromThePoint) {
  TakeListRig rig;
  const gui::WidgetEntry& wave = rig.widget(kWaveform, 1);  // Drums, take 2
  gui::Vec2 at = rig.along(wave, 0.25f);
  rig.move(at);
  // Press and release come at the same point with no movement between them, which makes this a
  // click and not the start of a region.
  rig.press(at, true);
  rig.press(at, false);
  rig.settle();
  PluginShared& s = *rig.shared;
  // Until the audio is there the take counts only as requested. Playing, restart and armed are set
  // already, so the sound can begin as soon as the load is done.
  EXPECT_EQ(s.requested_take_id.get(), "demo-drums-2");
  EXPECT_EQ(rig.params->channel_take().clip, "demo-drums-2");
  // The tolerance is there because the pointer's place becomes a fraction of the strip's width.
  EXPECT_NEAR(s.region_start.load(), 0.25f, 0.01f);
  EXPECT_FLOAT_EQ(s.region_end.load(), 1.0f);
  EXPECT_TRUE(s.preview_playing.load());
  EXPECT_TRUE(s.restart_requested.load());
  EXPECT_TRUE(s.take_armed.load());
  EXPECT_FALSE(s.user_stopped.load());
  EXPECT_FALSE(rig.channel.loaders.names().empty());
  EXPECT_NE(rig.window->context().widgets().find("Getting this take from Lyvo\u2026"), nullptr);
  // Loaded: the take is the channel's, its number green, and the play button stops it.
  rig.shared->loaded_take_id.set("demo-drums-2");
  // A finished load moves the id from requested to loaded. If both stayed set, the take would
  // still look as if it were on its way.
  rig.shared->requested_take_id.set({});
  rig.settle();
  EXPECT_NE(rig.window->context().widgets().find("Stop"), nullptr);
  rig.click("Stop");
  rig.settle();
  // Stopping does three things: it ends the preview, disarms the take and records that the user
  // asked for it.
  EXPECT_FALSE(s.preview_playing.load());
  EXPECT_TRUE(s.user_stopped.load());
  EXPECT_FALSE(s.take_armed.load());
}

// A history file can hold any numbers for a waveform; the bars of values past full scale still
// stay inside the take's own strip, so the rows above it remain readable.
TEST(TakeList, WaveformBarsStayInsideTheirStripWhateverTheValues) {
  struct Case {
    const char* name;
    std::vector<float> wave;
    std::vector<float> peaks;
  };
  // 50 is fifty times full scale and -1e30 is far below zero. The second case leaves the wave
  // empty so that the bars are drawn from the peaks, the other source of heights.
  for (const Case& c : {Case{"wave", std::vector<float>(40, 50.0f), {}},
                        Case{"peaks", {}, std::vector<float>(20, 50.0f)},
                        Case{"below-zero", std::vector<float>(40, -1.0e30f), {}}}) {
    TakeListRig rig;
    rig.with_engine([&](Engine& e) {
      for (Chat& chat : e.chats.chats)
        for (Request& r : chat.requests)
          for (Take& t : r.takes)
            if (t.clip_id == "demo-drums-2") {
              t.wave = c.wave;
              t.peaks = c.peaks;
            }
      // The takes are changed directly here, so the change counter is raised by hand for the
      // editor to pick up the new values.
      ++e.change_count;
    });
    rig.settle();
    gui::RectF strip = rig.widget(kWaveform, 1).rect;  // Drums, take 2
    gui::RectF first = rig.widget(kWaveform, 0).rect;  // Drums, take 1, in the same colours
    auto frame = rig.window->read_frame();
    ASSERT_TRUE(frame) << c.name;
    // Bar colours of the Drums strip: its outer and inner bars.
    auto is_bar = [](const uint8_t* p) {
      // Both colours are matched exactly, so text and other fills in the column are not taken for
      // bars.
      return (p[0] == 102 && p[1] == 66 && p[2] == 27) || (p[0] == 63 && p[1] == 41 && p[2] == 17);
    };
    // One column of pixels through the middle of the strip is read over the full height of the
    // frame. Bars that grew too tall would show in it above or below the strip.
    int x = static_cast<int>(strip.center().x);
    int bars_outside = 0;
    for (int y = 0; y < frame->height; ++y) {
      auto within = [y](const gui::RectF& r) {
        // One row more is allowed above the top and the row at the bottom edge counts as well,
        // since the strip's edges need not fall on whole pixels.
        return static_cast<float>(y) >= r.min.y - 1 && static_cast<float>(y) <= r.max.y;
      };
      // Take 1 has bars of the same colours, so its strip is left out of the count.
      bool inside = within(strip) || within(first);
      // Pixels are stored row by row with four bytes each. The factors are widened before they are
      // multiplied, so the offset is not computed in int.
      const uint8_t* p =
          &frame->pixels[(static_cast<size_t>(y) * static_cast<size_t>(frame->width) +
                          static_cast<size_t>(x)) *
                         4];
      if (!inside && is_bar(p)) ++bars_outside;
    }
    EXPECT_EQ(bars_outside, 0) << c.name;
    rig.save(std::string("take-list-loud-") + c.name + ".png");
  }
}

// A take's failure text comes from the service and may run to many lines; it stays inside the
// take's own strip, short or long, so the takes and runs around it remain readable.
TEST(TakeList, FailureTextsStayInsideTheirStripWhateverTheirLength) {
  std::string many_lines;
  for (int i = 0; i < 60; ++i) many_lines += "Lyvo couldn\u2019t make this take.\n";
  // This is 3200 characters without a line break, so it tests wrapping, where the text above tests
  // the number of lines.
  std::string one_long_line;
  for (int i = 0; i < 400; ++i) one_long_line += "no room ";
  for (const std::string& failure :
       {std::string("Lyvo couldn\u2019t make this take."), many_lines, one_long_line}) {
    TakeListRig rig;
    rig.with_engine([&](Engine& e) {
      for (Chat& chat : e.chats.chats)
        for (Request& r : chat.requests)
          for (Take& t : r.takes)
            if (t.clip_id == "demo-drums-2") t.status = TakeStatus::failed(failure);
      ++e.change_count;
    });
    rig.settle();
    if (failure == many_lines) rig.save("take-list-long-failure.png");
    // The strip's label is the whole failure text, so it can be found by that text however much of
    // it is drawn.
    gui::RectF strip = rig.widget(failure).rect;
    auto frame = rig.window->read_frame();
    ASSERT_TRUE(frame);
    // The error red and its blends with the dark fills behind it.
    auto is_red = [](const uint8_t* p) { return p[0] > 90 && p[0] > 2 * p[1] && p[0] > 2 * p[2]; };
    int red_inside = 0, red_outside = 0;
    for (int y = 0; y < frame->height; ++y)
      for (int x = static_cast<int>(strip.min.x); x < static_cast<int>(strip.max.x); ++x) {
        const uint8_t* p =
            &frame->pixels[(static_cast<size_t>(y) * static_cast<size_t>(frame->width) +
                            static_cast<size_t>(x)) *
                           4];
        bool inside = static_cast<float>(y) >= strip.min.y && static_cast<float>(y) < strip.max.y;
        if (is_red(p)) ++(inside ? red_inside : red_outside);
      }
    // Without this check a text that was not drawn at all would pass the next one.
    EXPECT_GT(red_inside, 0) << failure.size();
    EXPECT_EQ(red_outside, 0) << failure.size();
  }
}

TEST(TakeList, DraggingMarksARegionThatPlaysAndIsPictured) {
  TakeListRig rig;
  // A copy, because frames are drawn between here and the last use of the strip's place.
  const gui::WidgetEntry wave = rig.widget(kWaveform, 2);  // Bass, take 1
  rig.move(rig.along(wave, 0.7f));
  rig.press(rig.along(wave, 0.7f), true);
  rig.tick();
  // Each move gets its own frame, so the editor sees a drag in steps and not one jump.
  for (float f : {0.6f, 0.5f, 0.4f, 0.35f}) {
    rig.move(rig.along(wave, f));
    rig.tick();
  }
  rig.press(rig.along(wave, 0.35f), false);
  rig.settle();
  auto region = rig.ui().take_regions.at("demo-bass-1");
  EXPECT_NEAR(region.first, 0.35f, 0.01f);
  EXPECT_NEAR(region.second, 0.7f, 0.01f);
  EXPECT_EQ(rig.shared->requested_take_id.get(), "demo-bass-1");
  EXPECT_NEAR(rig.shared->region_start.load(), 0.35f, 0.01f);
  EXPECT_NEAR(rig.shared->region_end.load(), 0.7f, 0.01f);
  EXPECT_TRUE(rig.shared->preview_playing.load());
  // As the audio side reports its place in the take.
  rig.shared->loaded_take_id.set("demo-bass-1");
  rig.shared->requested_take_id.set({});
  // 500 of 1000 frames puts the playhead at the middle of the take, inside the marked part from
  // 0.35 to 0.7, where the picture should show it.
  rig.shared->loaded_frames = 1000;
  rig.shared->playhead_frame = 500;
  rig.settle();
  rig.save("take-list-region.png");
}

TEST(TakeList, EscapeCancelsTheRemovalAndRemoveSavesTheHistory) {
  TakeListRig rig;
  rig.click("Remove from the list");
  rig.settle();
  // Asking only notes the run's id. The history stays as it is until the dialog is answered.
  EXPECT_EQ(rig.ui().pending_removal, "demo-r1");
  EXPECT_NE(rig.window->context().widgets().find("Remove these takes from the list?"), nullptr);
  rig.save("take-list-remove-dialog.png");
  rig.key(gui::Key::Escape);
  rig.settle();
  EXPECT_FALSE(rig.ui().pending_removal);
  // Labels are matched whole: "Remove from the list" is still on screen, yet "Remove" is found
  // only while the dialog is open.
  EXPECT_EQ(rig.window->context().widgets().find("Remove"), nullptr);

  std::filesystem::path chats = rig.data.path() / "chats.json";
  std::error_code ec;
  // If there is no file yet, a default time stands in for it, so the first save counts as a
  // change.
  auto before = std::filesystem::exists(chats, ec) ? std::filesystem::last_write_time(chats)
                                                   : std::filesystem::file_time_type{};
  rig.click("Remove from the list");
  rig.settle();
  rig.click("Remove");
  rig.settle();
  rig.workers.run_kept();  // the history's save
  EXPECT_FALSE(rig.ui().pending_removal);
  EXPECT_EQ(rig.with_engine([&](Engine& e) { return rig.take(e, "demo-drums-1"); }), nullptr);
  bool saved = false;
  // The file is polled for about five seconds at most. Both the time and the contents are checked:
  // demo-r2 must be there, so an empty or half-written file does not pass merely because demo-r1
  // is missing from it.
  for (int i = 0; i < 500 && !saved; ++i) {
    if (std::filesystem::exists(chats, ec) && std::filesystem::last_write_time(chats) != before) {
      std::ifstream in(chats);
      std::stringstream text;
      text << in.rdbuf();
      saved = text.str().find("demo-r2") != std::string::npos &&
              text.str().find("demo-r1") == std::string::npos;
    }
    if (!saved) system_sleeper().sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(saved) << "chats.json without the removed run";
}

TEST(TakeList, DbBoxStoresTypedVolumesRoundedAndClamped) {
  TakeListRig rig;
  const std::string box =
      "Volume in dB: drag (1 dB steps, \u21E7 for 0.1 dB), or click and type a number";
  // The second number also shows that typing replaces the old text. Added to the 2.3 in the box,
  // the 9 would make 2.39 and be stored as 2.4, not 6.
  for (auto [typed, stored] : {std::pair{"2.34", 2.3f}, std::pair{"9", 6.0f}}) {
    rig.click(box);
    rig.settle();
    rig.window->push_event(gui::TextEvent{typed});
    rig.tick();
    rig.key(gui::Key::Enter);
    rig.settle();
    float gain = rig.with_engine([&](Engine& e) { return rig.take(e, "demo-drums-1")->gain_db; });
    EXPECT_FLOAT_EQ(gain, stored) << typed;
  }
  rig.settle();
  EXPECT_FALSE(rig.ui().volume_edits.contains("demo-drums-1"));  // caught up
}

TEST(TakeList, EachDragOnTheDbBoxGoesOnFromTheValueItReached) {
  TakeListRig rig;
  const std::string box =
      "Volume in dB: drag (1 dB steps, \u21E7 for 0.1 dB), or click and type a number";
  auto stored = [&] {
    return rig.with_engine([&](Engine& e) { return rig.take(e, "demo-drums-1")->gain_db; });
  };
  // Twenty dB are taken off in all, so the demo's volume must start high enough to stay above the
  // -40 dB floor.
  const float before = stored();
  // Two drags to the left, each pressed at the box's centre: 20 points past the click tolerance
  // and then 10 more, so each lowers the volume by 10 dB from where the last one left it.
  for (float expected : {before - 10.0f, before - 20.0f}) {
    gui::Vec2 at = rig.widget(box).rect.center();
    rig.move(at);
    rig.settle();
    rig.press(at, true);
    rig.tick();
    // The first step only turns the press into a drag. The 10 points from 20 to 30 are what count,
    // at 1 dB a point.
    for (float dx : {20.0f, 30.0f}) {
      rig.move({at.x - dx, at.y});
      rig.tick();
    }
    rig.press({at.x - 30.0f, at.y}, false);
    rig.settle();
    EXPECT_FLOAT_EQ(stored(), expected);
  }
}

TEST(TakeList, FaderDoubleClickAndDragCallTheEngine) {
  TakeListRig rig;
  const std::string fader =
      "Volume of this take (its preview and its WAV): drag in 1 dB steps, hold \u21E7 for 0.1 "
      "dB, double-click for 0 dB.";
  gui::RectF rect = rig.widget(fader).rect;
  // The sliding part begins 18 points in from the left and ends 6 before the right. From the
  // centre, half of this length would reach the end, so moving by all of it goes well past and
  // must stop at -40 dB.
  float track = (rect.max.x - 6) - (rect.min.x + 18);
  gui::Vec2 at = rect.center();
  rig.move(at);
  rig.settle();
  rig.save("take-list-fader-hover.png");  // its long hover text wraps inside the window
  rig.press(at, true);
  rig.tick();
  gui::Vec2 left{at.x - track, at.y};  // far past the left end
  rig.move(left);
  rig.tick();
  rig.press(left, false);
  rig.settle();
  float gain = rig.with_engine([&](Engine& e) { return rig.take(e, "demo-drums-1")->gain_db; });
  EXPECT_FLOAT_EQ(gain, -40.0f);
  // A double-click gives 0 dB and stores it at once.
  at = rig.widget(fader).rect.center();
  rig.move(at);
  // Each press and each release gets a frame of its own, so the editor sees two separate clicks
  // close together.
  for (int i = 0; i < 2; ++i) {
    rig.press(at, true);
    rig.tick();
    rig.press(at, false);
    rig.tick();
  }
  rig.settle();
  gain = rig.with_engine([&](Engine& e) { return rig.take(e, "demo-drums-1")->gain_db; });
  EXPECT_FLOAT_EQ(gain, 0.0f);
}

TEST(TakeList, ImportQueuesTheExistingWavAndFilePillsFollowTheEngine) {
  TakeListRig rig("files");
  // demo-bass-1 has its WAV in the project's Audio folder: the import pill inserts it.
  size_t bass_one = 2;
  rig.move(rig.widget("import", bass_one).rect.center());
  rig.click("import");  // Drums take 1: no file yet, the download starts
  rig.settle();
  rig.with_engine([&](Engine& e) {
    EXPECT_TRUE(e.downloads_in_flight.contains(DownloadKey{"demo-r1", "demo-drums-1", "wav"}));
    // Both ways of importing show Adding. What sets them apart is the download entry, present here
    // and absent for the bass take below.
    EXPECT_EQ(rig.take(e, "demo-drums-1")->status.kind, TakeStatus::Adding);
  });
  // rig.click() with this label pressed the first pill, so the third one is found by position and
  // pressed by hand.
  gui::Vec2 at = rig.widget("import", bass_one).rect.center();
  rig.move(at);
  rig.press(at, true);
  rig.press(at, false);
  rig.settle();
  rig.with_engine([&](Engine& e) {
    EXPECT_FALSE(e.downloads_in_flight.contains(DownloadKey{"demo-r2", "demo-bass-1", "wav"}));
    EXPECT_EQ(rig.take(e, "demo-bass-1")->status.kind, TakeStatus::Adding);
  });
  // The first take's WAV pill is busy while its download runs; bass 1 offers its files to drag.
  EXPECT_EQ(rig.widget("\u2913 WAV").sense, gui::Sense::Hover);
  EXPECT_EQ(rig.widget("\u2261 WAV").sense, gui::Sense::ClickAndDrag);
  EXPECT_EQ(rig.widget("\u2261 MIDI").sense, gui::Sense::ClickAndDrag);
  // Dragging a file asks the DAW automation, which finds no host window under the pointer here.
  gui::Vec2 pill = rig.widget("\u2261 WAV").rect.center();
  rig.move(pill);
  rig.press(pill, true);
  rig.tick();
  rig.move({pill.x + 30, pill.y + 20});
  rig.tick();
  rig.press({pill.x + 30, pill.y + 20}, false);
  rig.settle();
  EXPECT_EQ(rig.ui().action_error, "Couldn\u2019t start the drag here.");
  rig.save("take-list-files.png");
}

TEST(TakeList, MidiWithoutAProjectSaysSoAndStartsNothing) {
  TakeListRig rig;
  // All three are cleared together, so that none is left to lead to a project folder.
  rig.with_engine([](Engine& e) {
    e.project_path.reset();
    e.window_title.reset();
    e.recent_projects.clear();
  });
  Engine& e = rig.engine->engine;
  {
    // start_take_midi does not take the lock here; its caller holds it.
    std::lock_guard lock(rig.engine->mutex);
    start_take_midi(e, "demo-r1", "demo-drums-1", 3, 4);
    EXPECT_TRUE(e.downloads_in_flight.empty());
    ASSERT_TRUE(e.status);
    EXPECT_EQ(e.status->text, NO_PROJECT_FOR_MIDI);
    // The message is cleared first, so that one left over from the first call can't be taken for
    // an answer to the second.
    e.status.reset();
    start_take_midi(e, "demo-r1", "no-such-take", 3, 4);  // gone meanwhile: nothing
    EXPECT_FALSE(e.status);
  }
}

// A project folder whose name is not UTF-8 (a Latin-1 e-acute here) is still the project's folder:
// the MIDI file goes into its MIDI folder, and no look-alike folder is made beside it.
TEST(TakeList, MidiGoesBesideTheProjectFileWhateverBytesItsFolderHas) {
  namespace fs = std::filesystem;
  TakeListRig rig;
  // In UTF-8 the byte E9 opens a sequence of three bytes, so alone at the end of a name it is
  // invalid.
  const fs::path folder = rig.data.path() / "Caf\xE9";
  fs::create_directories(folder);
  const fs::path project = folder / "Song.cpr";
  // The stream is a temporary and closes at the end of this statement, so the project file is
  // complete before the engine is told of it.
  std::ofstream(project) << "cpr";
  // One second of a 440 Hz tone at 16000 samples a second, so that there is a note to find.
  std::vector<float> tone(16000);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / 16000.0f);
  rig.with_engine([&](Engine& e) {
    e.project_path = project.string();
    // With the audio already in the cache, the MIDI job has the take's sound without a download.
    e.take_audio_cache["demo-bass-1"] =
        std::make_shared<const std::vector<uint8_t>>(testing::float_wav(1, 16000, tone));
    start_take_midi(e, "demo-r2", "demo-bass-1", 4, 4);
  });
  EXPECT_EQ(rig.workers.run_kept(), 1u);
  std::string midi_path = rig.with_engine([&](Engine& e) {
    // The finished job does not change the take by itself. This step brings its result into the
    // engine, and only then is midi_path set.
    engine_step(e, std::nullopt);
    return rig.take(e, "demo-bass-1")->midi_path;
  });
  ASSERT_FALSE(midi_path.empty()) << "the MIDI job failed";
  EXPECT_TRUE(fs::is_regular_file(folder / "MIDI" / fs::path(midi_path).filename()));
  // U+FFFD is what a lossy conversion to UTF-8 puts in place of the bad byte, so this is the
  // look-alike folder's name.
  EXPECT_FALSE(fs::exists(rig.data.path() / "Caf\uFFFD"));
}

TEST(TakeList, RunningRunsShowPlaceholdersAndCancel) {
  TakeListRig rig;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  rig.with_engine([&](Engine& e) {
    // Index 1 is the run demo-r2, and the key in running_runs below has to name the same run for
    // its Cancel button to reach this flag.
    Request& r = e.chats.chats[0].requests[1];
    r.done = false;
    r.stage = "Writing the bass\u2026";
    // With no takes left, the strips on screen can only be placeholders. Positions 0 and 1 are
    // found and 2 is not, so there are exactly two.
    r.takes.clear();
    e.running_runs["demo-r2"] = cancel;
    Request& first = e.chats.chats[0].requests[0];
    first.takes[1].status = TakeStatus::failed("Stopped");
    first.error = "Lyvo is busy.";
    ++e.change_count;
  });
  rig.settle();
  EXPECT_NE(rig.window->context().widgets().find("Writing the bass\u2026"), nullptr);
  EXPECT_NE(rig.window->context().widgets().find("waiting take", 1), nullptr);
  EXPECT_EQ(rig.window->context().widgets().find("waiting take", 2), nullptr);
  EXPECT_NE(rig.window->context().widgets().find("This take didn\u2019t come through."), nullptr);
  EXPECT_NE(rig.window->context().widgets().find("Lyvo is busy."), nullptr);
  rig.save("take-list-generating.png");
  rig.click("Cancel");
  rig.settle();
  // The test holds the same flag as the engine, so it sees the click without a real job running.
  EXPECT_TRUE(cancel->load());
}

TEST(TakeList, EmptyHistoryShowsNoRuns) {
  TakeListRig rig("signin");
  EXPECT_EQ(rig.window->context().widgets().find(kWaveform), nullptr);
  rig.save("take-list-empty.png");
}

}  // namespace
}  // namespace quenlo
