/*
 * Runs the built plug-in bundle in demo mode and prints a text report of what it did.
 * run_demo_summary() first has drive_bundle() load the bundle, play blocks through it and collect
 * its saved state, log lines and data files. It then builds a second engine and a channel preset
 * in this process, since the bundle's own engine can't be read from outside, and
 * format_demo_summary() sets the two sides together. The bundle has to run first, so that the
 * folder listing shows what it left there before the second engine is built.
 */
#include "demo_summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "api/api_context.h"
#include "base/log.h"
#include "base/seams.h"
#include "base/wall_clock.h"
#include "engine/demo.h"
#include "framework/state_stream.h"
#include "host.h"
#include "jobs/take_label.h"
#include "lib/construction.h"
#include "platform/threads.h"
#include "vst3host/memory_stream.h"

namespace quenlo::host {
namespace fs = std::filesystem;

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlockSize = 512;
constexpr double kDemoTempo = 96.0;
constexpr double kDemoCycleEnd = 32.0;
constexpr const char* kRecordFiles[] = {"settings.json", "linked-projects.json", "chats.json"};

// Reads the placed take out of a saved plug-in state. The state wraps a JSON document whose
// "channel-take" field is itself a string, which parse_channel_take() decodes in a second step.
// State that can't be read, isn't JSON or lacks the field gives none.
std::optional<ChannelTake> state_channel_take(const std::string& state) {
  auto stream = vst3host::make<vst3host::MemoryStream>(state);
  std::optional<std::string> doc = fw::read_state_bytes(*stream);
  if (!doc) return std::nullopt;
  // The false turns exceptions off: broken text gives a discarded value, which the is_object()
  // test below rejects.
  auto parsed = nlohmann::json::parse(*doc, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("fields")) return std::nullopt;
  const auto& field = parsed["fields"].value("channel-take", nlohmann::json());
  if (!field.is_string()) return std::nullopt;
  std::optional<ChannelTake> take = parse_channel_take(field.get<std::string>());
  // A take without a clip counts as none. channel_preset() applies the same rule, so the two can
  // be compared in append_channel().
  if (take && take->clip.empty()) return std::nullopt;
  return take;
}

// The demo project's transport: 96 BPM in 4/4 over its eight bars, playing, in real time, so
// the bundle's engine thread steps while the blocks run.
float run_demo_blocks(Instance& instance, int blocks) {
  float peak = 0.0f;
  int64_t pos = 0;
  const auto block_time = std::chrono::duration<double>(kBlockSize / kRate);
  for (int b = 0; b < blocks; ++b) {
    std::vector<std::vector<float>> channels(2, std::vector<float>(kBlockSize));
    // A fixed square wave with a period of 64 samples, which is 750 Hz at 48000 Hz, with a level
    // of 0.125. The peak is taken from these same buffers after process(), so a block left
    // untouched would report 0.125.
    for (size_t i = 0; i < channels[0].size(); ++i)
      channels[0][i] = channels[1][i] = (i % 64 < 32) ? 0.125f : -0.125f;
    BlockTransport t;
    t.playing = true, t.tempo = kDemoTempo, t.time_sig = std::pair(4, 4), t.pos_samples = pos;
    // Samples to seconds to minutes to beats: one block of 512 is about 0.0107 s, or 0.0171 beats
    // at 96 BPM. The 32-beat cycle lasts 20 s, or 1875 blocks; the position isn't wrapped, so a
    // longer run goes past the cycle's end.
    t.pos_beats = static_cast<double>(pos) / kRate / 60.0 * kDemoTempo;
    t.cycle = std::pair(0.0, kDemoCycleEnd);
    instance.process(channels, t);
    for (const auto& c : channels)
      for (float s : c) peak = std::max(peak, std::fabs(s));
    pos += kBlockSize;
    // Sleeps a full block length on top of the processing time, so 100 blocks take at least 1.07
    // s.
    std::this_thread::sleep_for(block_time);
  }
  return peak;
}

// Collects the matching lines in file order. A file that can't be opened gives an empty list, not
// an error.
std::vector<std::string> lines_containing(const fs::path& file, std::string_view part) {
  std::vector<std::string> found;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (line.find(part) != std::string::npos)
      found.push_back(line.size() > 24 ? line.substr(24) : line);
  return found;
}

std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code passed in, a folder that can't be opened gives an empty loop instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(dir, ec))
    names.push_back(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
  // Directory order is unspecified, so sorting keeps the report the same from run to run.
  // format_demo_summary() looks for plain file names in this list, and the slash keeps a folder
  // from matching one.
  std::sort(names.begin(), names.end());
  return names;
}

// Takes the bundle through its life in order: load, factory, first class, instance, start, blocks,
// state, stop. Each failure returns at once with its message and leaves the remaining steps
// undone.
std::expected<BundleRun, std::string> drive_bundle(const DemoSummaryOptions& o,
                                                   const fs::path& data) {
  // Declared first so that it is destroyed last: the instance and the factory use code from the
  // loaded library and must be gone before it.
  auto module = Module::load(o.bundle);
  if (!module) return std::unexpected(module.error());
  auto factory = (*module)->factory();
  if (!factory) return std::unexpected(std::string("GetPluginFactory gave nothing."));
  auto cls = class_info(*factory, 0);
  if (!cls) return std::unexpected(std::string("The factory lists no class."));
  BundleRun run;
  run.class_line = fmt::format("{} {} ({})", cls->name, cls->version, cls->subcategories);
  auto instance = Instance::create(*factory, cls->cid);
  if (!instance) return std::unexpected(instance.error());
  if (auto started = instance->start(kRate, kBlockSize); !started)
    return std::unexpected(started.error());
  run.blocks = o.blocks;
  run.output_peak = run_demo_blocks(*instance, o.blocks);
  // The state is saved while the instance is still started, after the blocks have run; the log and
  // the folder are read after stop().
  run.channel_take = state_channel_take(instance->save_state());
  instance->stop();
  run.engine_lines = lines_containing(data / "quenlo.log", "engine: created");
  run.data_files = folder_names(data);
  return run;
}

// Refuses every thread, so the replica below runs none.
class NoThreads final : public ThreadSpawner {
 public:
  std::expected<void, std::string> spawn(const std::string&, std::function<void()>) override {
    return std::unexpected(std::string("the demo summary starts no thread"));
  }
};

// The same demo engine, built here from the same code and data folder. It starts no thread.
Engine replica_engine(const std::string& word) {
  // Both objects are created on the first call and not deleted, so references to them stay valid
  // until the process ends, however long an engine lives.
  static auto* no_threads = new NoThreads();
  const Seams& real = system_seams();
  // The system's own seams with the thread spawner swapped, so the clock, environment and tools
  // are the real ones.
  static const auto* seams =
      new Seams{real.clock,  real.sleeper,         real.env,       *no_threads, real.tools,
                real.opener, system_socket_wait(), system_waiter()};
  return build_demo_engine(engine_deps_for(*seams), word);
}

std::string minutes_ago(int64_t then_ms, int64_t now_ms) {
  // Adding half a minute before the whole-number division rounds to the nearest minute: 89 s gives
  // 1 and 90 s gives 2.
  return fmt::format("{} min ago", (now_ms - then_ms + 30'000) / 60'000);
}

const char* status_name(const TakeStatus& s) {
  // Without a default case, a compiler with switch warnings on can point out a kind that is
  // missing here.
  switch (s.kind) {
    case TakeStatus::Pending:
      return "Pending";
    case TakeStatus::Ready:
      return "Ready";
    case TakeStatus::Adding:
      return "Adding";
    case TakeStatus::Added:
      return "Added";
    case TakeStatus::Failed:
      return "Failed";
  }
  return "?";
}

std::string relative_to(const std::string& path, const fs::path& base) {
  // Compares the path texts and doesn't look at the disk, so the files need not exist:
  // "/p/Audio/a.wav" against "/p" gives "Audio/a.wav".
  return fs::path(path).lexically_relative(base).string();
}

void append_take(std::string& out, const Take& t, const fs::path& project) {
  float loudest = 0.0f;
  // The wave is a flat list of pairs. The step of two reads the first value of each pair, which is
  // taken as the peak, and size() / 2 below is the number of pairs.
  for (size_t i = 0; i < t.wave.size(); i += 2) loudest = std::max(loudest, t.wave[i]);
  out += fmt::format("      Take {}  {:<13} {:<7} wave {} pairs, loudest peak {:.3f}", t.number,
                     t.clip_id, status_name(t.status), t.wave.size() / 2, loudest);
  if (!t.wav_path.empty()) out += fmt::format(", WAV {}", relative_to(t.wav_path, project));
  if (!t.midi_path.empty()) out += fmt::format(", MIDI {}", relative_to(t.midi_path, project));
  out += "\n";
}

void append_account(std::string& out, const Engine& e) {
  std::optional<Session> s = session_snapshot(e);
  if (!s) {
    out += "  Signed in   no one\n";
  } else {
    // Credits and studio access are optional, and an unset value is printed as "unknown" so that
    // it can't be mistaken for zero or "no".
    out +=
        fmt::format("  Signed in   {} (@{}), {} credits, studio access: {}\n", s->display_name,
                    s->handle, e.credits ? fmt::format("{}", *e.credits) : std::string("unknown"),
                    e.has_studio_access ? (*e.has_studio_access ? "yes" : "no") : "unknown");
  }
  out += fmt::format("  Terms       upload terms accepted: {}\n",
                     e.settings.accepted_upload_terms ? "yes" : "no");
}

void append_project(std::string& out, const Engine& e) {
  out += fmt::format("  Project     {}\n", e.project_path.value_or("none"));
  out += fmt::format("              Cubase window \"{}\"\n", e.window_title.value_or(""));
  if (e.links.empty()) {
    out += "              not prepared with Lyvo yet\n";
  } else {
    // The report covers the first link; further ones aren't printed.
    const LinkedProject& l = e.links.front();
    out += fmt::format(
        "              prepared with Lyvo: studio project \"{}\", {} BPM, {}/{}, {} beats\n",
        l.studio_project_id, l.tempo, l.ts_num, l.ts_den, l.length_beats);
  }
  if (e.auto_prepare_stop)
    out += fmt::format("  Prepare     automatic Prepare stopped: \"{}\"\n", *e.auto_prepare_stop);
}

void append_history(std::string& out, const Engine& e, int64_t now_ms) {
  // The folder that holds the project file. append_take() prints WAV and MIDI paths relative to
  // it.
  const fs::path project = e.project_path ? fs::path(*e.project_path).parent_path() : fs::path();
  for (const Chat& chat : e.chats.chats) {
    const size_t runs = chat.requests.size();
    out += fmt::format("  History     chat \"{}\" of {}: {} run{}\n", chat.title, chat.project_name,
                       runs, runs == 1 ? "" : "s");
    for (const Request& r : chat.requests) {
      out += fmt::format("    {} \u2014 {}  ({}, {}, {})\n", instrument_display_name(r.instrument),
                         r.styles, r.id, minutes_ago(r.created_at, now_ms),
                         r.done ? "done" : "running");
      for (const Take& t : r.takes) append_take(out, t, project);
    }
  }
  std::vector<std::string> downloads;
  for (const DownloadKey& k : e.downloads_in_flight)
    downloads.push_back(fmt::format("{} {}", k.clip_id, k.kind));
  out += fmt::format(
      "  Downloads   {}\n",
      downloads.empty() ? "none running" : fmt::format("running: {}", fmt::join(downloads, ", ")));
  out += fmt::format("  Status      {}\n",
                     e.status ? fmt::format("\"{}\"", e.status->text) : std::string("none"));
}

void append_channel(std::string& out, const BundleRun& b, const ChannelPreset& c) {
  if (!b.channel_take) {
    out += "  Channel     no take placed (the plug-in's saved state holds none)\n";
  } else {
    const ChannelTake& t = *b.channel_take;
    out += fmt::format(
        "  Channel     take \"{}\" ({}, beats {}\u2013{}), from the plug-in's saved state\n",
        t.name, t.clip, t.start_beats, t.end_beats);
  }
  // Playhead, frames and region come from the preset built in this process, not from the bundle,
  // whose take is printed above.
  if (c.take) {
    out +=
        fmt::format("              playhead at frame {} of {} ({}%), {}", c.playhead_frame,
                    c.loaded_frames, c.loaded_frames ? c.playhead_frame * 100 / c.loaded_frames : 0,
                    c.preview_playing ? "preview playing" : "stopped");
    if (c.region)
      out += fmt::format(", play region {:.2f}\u2013{:.2f}", c.region->first, c.region->second);
    out += "\n";
  }
  // Both sides are optional and two empty ones are equal, so this line appears when the takes
  // differ or when one side alone has a take.
  if (c.take != b.channel_take) out += "              (differs from the demo's preset take)\n";
}

}  // namespace

// Applies the scenario's presets to parameter and shared objects that live just for this call,
// then copies the results into a plain struct. No plug-in instance is involved, so this is the
// expected side of the comparison with the bundle's saved state.
ChannelPreset channel_preset(const std::string& word) {
  auto window = std::make_shared<EditorWindowState>();
  ChannelParams params(window);
  PluginShared shared;
  auto regions = apply_demo_presets(word, params, shared);
  ChannelPreset c;
  if (!params.channel_take().clip.empty()) c.take = params.channel_take();
  c.playhead_frame = shared.playhead_frame.load();
  c.loaded_frames = shared.loaded_frames.load();
  c.preview_playing = shared.preview_playing.load();
  // The regions are keyed by clip id; a take without an entry leaves the region unset, and the
  // report then omits it.
  if (c.take && regions.contains(c.take->clip)) c.region = regions[c.take->clip];
  c.tempo = shared.host_tempo.load();
  c.cycle_start = shared.cycle_start_beats.load();
  c.cycle_end = shared.cycle_end_beats.load();
  return c;
}

// Builds the whole report as one string without printing. The current time comes in as a
// parameter, so the ages shown depend on the arguments and not on when the function runs.
std::string format_demo_summary(const std::string& word, const BundleRun& b, const Engine& e,
                                const ChannelPreset& c, int64_t now_ms) {
  std::string out = fmt::format("Lyvo Quenlo demo \u2014 scenario \"{}\"\n", word);
  out += fmt::format("  Plug-in     {}, loaded through GetPluginFactory\n", b.class_line);
  out += fmt::format(
      "  Audio       {} blocks of {} frames at {} Hz, {} BPM 4/4, cycle 0\u2013{} beats, playing: "
      "output peak {:.4f}\n",
      b.blocks, kBlockSize, kRate, kDemoTempo, kDemoCycleEnd, b.output_peak);
  for (const std::string& line : b.engine_lines)
    out += fmt::format("  Engine      the bundle's log: {}\n", line);
  // A tempo of zero means the preset set no transport, and the line is left out.
  if (c.tempo > 0.0)
    out += fmt::format(
        "  Transport   the plug-in's demo preset: {} BPM, cycle {}\u2013{} beats, until the host's "
        "first block\n",
        c.tempo, c.cycle_start, c.cycle_end);
  append_account(out, e);
  append_project(out, e);
  append_history(out, e, now_ms);
  append_channel(out, b, c);
  std::vector<std::string> records;
  // Goes through the known record files rather than the folder, so the names come out in the order
  // of kRecordFiles and other files are ignored.
  for (const char* name : kRecordFiles)
    if (std::find(b.data_files.begin(), b.data_files.end(), name) != b.data_files.end())
      records.push_back(name);
  out += fmt::format(
      "  Data folder {} \u2014 record files written: {}\n", fmt::join(b.data_files, ", "),
      records.empty() ? std::string("none") : fmt::format("{}", fmt::join(records, ", ")));
  return out;
}

// Returns 0 when the report was printed, 1 when the bundle run or the log copy failed, and 2 when
// the demo scenario isn't set in the environment.
int run_demo_summary(const DemoSummaryOptions& o) {
  std::optional<std::string> word = demo_word(system_seams().env);
  if (!word) {
    fmt::print(stderr, "Set {} and {} to run the demo.\n", DEMO_VAR, DATA_DIR_VAR);
    return 2;
  }
  const fs::path data = data_dir(system_seams().env);
  auto run = drive_bundle(o, data);
  if (!run) return fmt::print(stderr, "{}\n", run.error()), 1;
  std::error_code ec;
  if (!o.log_copy.empty())
    fs::copy_file(data / "quenlo.log", o.log_copy, fs::copy_options::overwrite_existing, ec);
  // The code stays clear when no copy was asked for, so this test covers both cases. A failed copy
  // ends the run before the report is printed.
  if (ec)
    return fmt::print(stderr, "Couldn't copy the log to {}: {}\n", o.log_copy, ec.message()), 1;
  Engine engine = replica_engine(*word);
  fmt::print("{}", format_demo_summary(*word, *run, engine, channel_preset(*word),
                                       wall_ms(system_seams().clock)));
  return 0;
}

}  // namespace quenlo::host
