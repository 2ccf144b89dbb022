// quenlo-host: loads a VST3 bundle headless, lists its factory, classes and parameters, runs
// audio blocks with a playing transport, and saves or restores the plug-in state. --render writes
// the processed blocks as a 32-bit float WAV; --wait-for-sound first repeats the run (for up to
// 10 s) until the plug-in adds audio of its own, for takes that its loader thread brings in.
//
//   quenlo-host BUNDLE [--blocks N] [--rate HZ] [--block-size N] [--save FILE] [--restore FILE]
//                      [--channel NAME] [--render WAV] [--wait-for-sound]
//   quenlo-host BUNDLE --demo-summary [--blocks N] [--log-copy FILE]   (see demo_summary.h)
//
// --editor-frames N opens the plug-in's editor in a window of our AppKit stand-in once the
// plug-in has warmed up, runs N ticks of 15 ms of the stand-in's virtual clock, and with
// --png DIR saves every frame the editor drew as DIR/frame-NNN.png; --scroll POINTS turns the
// scroll wheel over the middle of the view by that much after ten ticks (the demo shows a run
// further down the list so).
//
// --x11 MS acts as a Linux host instead: the editor opens in a top-level window on DISPLAY, the
// host's run loop runs for MS milliseconds (and on until the frame timer fired ten times, for a
// busy machine), and --screenshot FILE saves the window as PNG.
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "audio/wav_writer.h"
#include "base/log.h"
#include "base/seams.h"
#include "demo_summary.h"
#include "editor_host.h"
#include "framework/state_stream.h"
#include "framework/text16.h"
#include "host.h"
#include "vst3host/memory_stream.h"
#include "x11_host.h"

namespace {

using namespace quenlo;

struct Options {
  std::string bundle;
  int blocks = 0;
  double rate = 48000.0;
  int block_size = 512;
  std::string save, restore, channel, render;
  bool wait_for_sound = false;
  bool demo_summary = false;
  std::string log_copy;
  int editor_frames = 0;
  double scroll = 0.0;
  std::string png;
  int x11_ms = 0;
  std::string screenshot;
};

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--blocks" && (v = value()))
      o.blocks = std::atoi(v);
    else if (a == "--rate" && (v = value()))
      o.rate = std::atof(v);
    else if (a == "--block-size" && (v = value()))
      o.block_size = std::atoi(v);
    else if (a == "--save" && (v = value()))
      o.save = v;
    else if (a == "--restore" && (v = value()))
      o.restore = v;
    else if (a == "--channel" && (v = value()))
      o.channel = v;
    else if (a == "--render" && (v = value()))
      o.render = v;
    else if (a == "--wait-for-sound")
      o.wait_for_sound = true;
    else if (a == "--demo-summary")
      o.demo_summary = true;
    else if (a == "--log-copy" && (v = value()))
      o.log_copy = v;
    else if (a == "--editor-frames" && (v = value()))
      o.editor_frames = std::atoi(v);
    else if (a == "--png" && (v = value()))
      o.png = v;
    else if (a == "--x11" && (v = value()))
      o.x11_ms = std::atoi(v);
    else if (a == "--screenshot" && (v = value()))
      o.screenshot = v;
    else if (a == "--scroll" && (v = value()))
      o.scroll = std::atof(v);
    else if (!a.starts_with("--") && o.bundle.empty())
      o.bundle = a;
    else
      return false;
  }
  return !o.bundle.empty() && o.block_size > 0 && o.rate > 0.0 && o.blocks >= 0 &&
         o.editor_frames >= 0 && (o.png.empty() || o.editor_frames > 0) && o.x11_ms >= 0 &&
         (o.screenshot.empty() || o.x11_ms > 0) && (o.x11_ms == 0 || o.editor_frames == 0);
}

void list_parameters(const host::Instance& instance) {
  for (const auto& p : instance.parameters())
    fmt::print("parameter {} \"{}\" units \"{}\" steps {} default {} (\"{}\") flags 0x{:x}\n", p.id,
               p.title, p.units, p.step_count, p.default_normalized,
               instance.param_text(p.id, p.default_normalized), p.flags);
}

struct RunResult {
  float peak = 0.0f;
  bool added = false;         // some output sample is neither its input nor silence
  std::vector<float> output;  // interleaved stereo
};

RunResult run_blocks(host::Instance& instance, const Options& o) {
  RunResult r;
  int64_t pos = 0;
  for (int b = 0; b < o.blocks; ++b) {
    std::vector<std::vector<float>> channels(2,
                                             std::vector<float>(static_cast<size_t>(o.block_size)));
    for (size_t i = 0; i < channels[0].size(); ++i)
      channels[0][i] = channels[1][i] =
          0.25f *
          static_cast<float>(std::sin(2.0 * M_PI * 440.0 *
                                      static_cast<double>(pos + static_cast<int64_t>(i)) / o.rate));
    host::BlockTransport t;
    t.playing = true, t.tempo = 120.0, t.time_sig = std::pair(4, 4), t.pos_samples = pos;
    t.pos_beats = static_cast<double>(pos) / o.rate * 2.0;
    t.cycle = std::pair(0.0, 16.0);
    const std::vector<float> input = channels[0];
    instance.process(channels, t);
    for (const auto& c : channels)
      for (float s : c) r.peak = std::max(r.peak, std::fabs(s));
    for (size_t i = 0; i < input.size(); ++i) {
      for (const auto& c : channels) r.added = r.added || (c[i] != input[i] && c[i] != 0.0f);
      r.output.push_back(channels[0][i]);
      r.output.push_back(channels[1][i]);
    }
    pos += o.block_size;
  }
  return r;
}

// Repeats the run until the plug-in adds audio of its own (not its input, not silence); false
// when it never does within 10 s.
bool wait_for_sound(host::Instance& instance, const Options& o) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (run_blocks(instance, o).added) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool write_render(const std::string& path, const std::vector<float>& interleaved, double rate) {
  WavSpec spec{2, static_cast<uint32_t>(rate), 32, SampleFormat::Float};
  auto bytes = wav_header(spec, interleaved.size() * sizeof(float));
  if (!bytes) return false;
  size_t header = bytes->size();
  bytes->resize(header + interleaved.size() * sizeof(float));
  uint8_t* at = bytes->data() + header;
  for (float v : interleaved) at = store_float_sample(at, v);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes->data()),
            static_cast<std::streamsize>(bytes->size()));
  return static_cast<bool>(out);
}

// The plug-in reads its fonts and pictures on its warm-up thread; a person opens the window
// later than that. Waits up to 10 s for the warm-up's line in the plug-in's log.
void wait_for_warm_up() {
  std::filesystem::path log = data_dir(system_seams().env) / "quenlo.log";
  for (int i = 0; i < 1000; ++i) {
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("plugin: warm-up done") != std::string::npos) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int show_editor(host::Instance& instance, const Options& o) {
  wait_for_warm_up();
  if (o.x11_ms > 0) {
    auto shown = host::show_editor_x11(instance, std::chrono::milliseconds(o.x11_ms), o.screenshot);
    if (!shown) return fmt::print(stderr, "{}\n", shown.error()), 1;
    fmt::print("{}\n", *shown);
    if (!o.screenshot.empty()) fmt::print("picture {}\n", o.screenshot);
    return 0;
  }
  if (o.png.empty()) {
    auto host = host::EditorHost::open(instance);
    if (!host) return fmt::print(stderr, "{}\n", host.error()), 1;
    (*host)->run_ticks(o.editor_frames);
    fmt::print("editor: {} ticks, {} frames drawn\n", o.editor_frames, (*host)->presented_frames());
    return 0;
  }
  auto files = host::save_editor_frames(instance, o.editor_frames, o.png, o.scroll);
  if (!files) return fmt::print(stderr, "{}\n", files.error()), 1;
  fmt::print("editor: {} ticks, {} frames drawn\n", o.editor_frames, files->size());
  for (const auto& f : *files) fmt::print("picture {}\n", f);
  return 0;
}

void print_state(const std::string& bytes) {
  auto stream = vst3host::make<vst3host::MemoryStream>(bytes);
  auto doc = fw::read_state_bytes(*stream);
  fmt::print("state: {} bytes: {}\n", bytes.size(), doc.value_or("(not a state of ours)"));
}

int run(const Options& o) {
  auto module = host::Module::load(o.bundle);
  if (!module) return fmt::print(stderr, "{}\n", module.error()), 1;
  auto factory = (*module)->factory();
  if (!factory) return fmt::print(stderr, "GetPluginFactory gave nothing.\n"), 1;
  if (auto info = host::factory_info(*factory))
    fmt::print("factory: vendor \"{}\" url \"{}\" email \"{}\" flags 0x{:x}\n", info->vendor,
               info->url, info->email, info->flags);
  auto cls = host::class_info(*factory, 0);
  if (!cls) return fmt::print(stderr, "The factory lists no class.\n"), 1;
  fmt::print(
      "class 0: \"{}\" category \"{}\" subcategories \"{}\" vendor \"{}\" version \"{}\" sdk "
      "\"{}\" cid {}\n",
      cls->name, cls->category, cls->subcategories, cls->vendor, cls->version, cls->sdk_version,
      host::uid_hex(cls->cid));
  auto instance = host::Instance::create(*factory, cls->cid);
  if (!instance) return fmt::print(stderr, "{}\n", instance.error()), 1;
  list_parameters(*instance);
  if (!o.restore.empty()) {
    std::ifstream in(o.restore, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fmt::print("restore: {}\n",
               instance->restore_state(bytes) == vst3::kResultOk ? "applied" : "refused");
  }
  if (!o.channel.empty()) {
    auto list = vst3host::make<vst3host::AttributeList>();
    list->setString(vst3::ChannelContext::kChannelNameKey, fw::utf8_to_utf16(o.channel).c_str());
    instance->set_channel_info(list.get());
  }
  if (auto started = instance->start(o.rate, o.block_size); !started)
    return fmt::print(stderr, "{}\n", started.error()), 1;
  if (o.wait_for_sound && !wait_for_sound(*instance, o))
    return fmt::print(stderr, "The plug-in added no audio of its own in 10 s.\n"), 1;
  RunResult run = run_blocks(*instance, o);
  fmt::print("processed {} blocks of {} frames at {} Hz: output peak {:.4f}\n", o.blocks,
             o.block_size, o.rate, run.peak);
  if (!o.render.empty() && !write_render(o.render, run.output, o.rate))
    return fmt::print(stderr, "Couldn't write {}.\n", o.render), 1;
  std::string bytes = instance->save_state();
  print_state(bytes);
  if (!o.save.empty()) std::ofstream(o.save, std::ios::binary) << bytes;
  if (o.editor_frames > 0 || o.x11_ms > 0) return show_editor(*instance, o);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    fmt::print(stderr,
               "usage: quenlo-host BUNDLE [--blocks N] [--rate HZ] [--block-size N] [--save FILE] "
               "[--restore FILE] [--channel NAME] [--render WAV] [--wait-for-sound]\n"
               "                   [--editor-frames N [--png DIR [--scroll POINTS]]] [--x11 MS "
               "[--screenshot FILE]]\n"
               "       quenlo-host BUNDLE --demo-summary [--blocks N] [--log-copy FILE]\n");
    return 2;
  }
  if (o.demo_summary)
    return host::run_demo_summary({o.bundle, o.blocks > 0 ? o.blocks : 24, o.log_copy});
  return run(o);
}
