#include "engine/demo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "api/api_context.h"
#include "base/log.h"
#include "base/text.h"
#include "base/wall_clock.h"
#include "engine/engine_start.h"

namespace quenlo {
namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// The demo only needs these files to exist; a take loader that opens one refuses it as no WAV.
constexpr std::string_view PLACEHOLDER = "DEMO";
constexpr const char* DEMO_TITLE = "Cubase Pro Project - Demo Song";
constexpr const char* DEMO_FILES_STATUS =
    "Lyvo\u2019s MIDI is in the project\u2019s MIDI folder \u2014 drag \u2261 MIDI onto a track.";
constexpr const char* DEMO_TAKE_BASE = "Bass - warm funky bass - Take 1";

// π as the nearest 32-bit float, as the waveform's float arithmetic needs.
constexpr float PI_F = 3.14159265358979323846f;

// Whether the demo makes its files in `folder`, one of its project's folders: never through a
// link there, which could lead to any folder outside the data folder.
bool own_folder(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(folder, ec));
}

// A file of the demo project in `project`. A failed write is ignored: the demo works without the
// file. Only a new file is made, so what already stands there (a user's file, a link, a fifo that
// would block an open) is kept as it is.
void write_placeholder(const fs::path& project, const fs::path& path) {
  if (!own_folder(project) || !own_folder(path.parent_path())) return;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return;
  (void)!::write(fd, PLACEHOLDER.data(), PLACEHOLDER.size());
  ::close(fd);
}

float frac(float x) {
  return x - std::trunc(x);
}

uint32_t xorshift32(uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// The shape's envelope at e (0 to 1) and its constants: low and high ends of the random
// scale, and the RMS factor.
struct Envelope {
  float f, l, h, g;
};

Envelope bass_envelope(float e) {
  float m = std::pow(std::sin(e * 8.0f * PI_F) * 0.5f + 0.5f, 0.6f);
  float o = std::sin(frac(e * 48.0f) * PI_F);
  float f = m * 0.75f * (o * 0.45f + 0.55f) + 0.15f;
  return {f, 0.12f, 0.88f, 0.6f};
}

Envelope drum_envelope(float e) {
  float m = std::exp(frac(e * 32.0f) * -9.0f);
  float o = std::exp(frac(e * 64.0f) * -14.0f) * 0.45f;
  float f = std::max(m, o) * 0.8f + 0.18f;
  return {f, 0.15f, 0.85f, 0.45f};
}

std::vector<float> demo_wave(uint32_t seed, DemoShape shape) {
  std::vector<float> wave;
  wave.reserve(DEMO_WAVE_PAIRS * 2);
  uint32_t x = seed;
  for (size_t j = 0; j < DEMO_WAVE_PAIRS; ++j) {
    float e = static_cast<float>(j) / static_cast<float>(DEMO_WAVE_PAIRS);
    Envelope env = shape == DemoShape::Bass ? bass_envelope(e) : drum_envelope(e);
    x = xorshift32(x);
    float r = static_cast<float>(x % 1000u) / 1000.0f;
    float v = (r * env.l + env.h) * env.f;
    wave.push_back(std::min(v, 1.0f));
    wave.push_back(std::min(v * env.g, 1.0f));
  }
  return wave;
}

LinkedProject demo_link(const fs::path& project_file, const std::string& owner_key) {
  LinkedProject link;
  link.cpr_path = project_file.string();
  link.owner_key = owner_key;
  link.studio_project_id = "demo";
  link.tempo = 96.0;
  link.ts_num = 4;
  link.ts_den = 4;
  link.length_beats = 32.0;
  return link;
}

// The words that leave the project unprepared, and with it the history empty.
bool unprepared(std::string_view scenario) {
  return scenario == "signin" || scenario == "terms" || scenario == "prepare" ||
         scenario == "prepare-stopped";
}

void set_up_project(Engine& engine, const fs::path& folder, const fs::path& file) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (own_folder(folder)) {
    fs::create_directories(folder / "Audio", ec);
    fs::create_directories(folder / "MIDI", ec);
  }
  write_placeholder(folder, file);
  engine.project_path = file.string();
  engine.window_title = DEMO_TITLE;
  engine.recent_projects = {RecentProject{"Demo Song.cpr", file.string()}};
}

void sign_in_demo_user(Engine& engine) {
  replace_session(*engine.session, demo_session());
  engine.credits = DEMO_CREDITS;
  engine.has_studio_access = true;
}

// "demo-bass-1", placed into the project with its two files for the scenarios that show that.
Take demo_bass_one(std::string_view scenario, const fs::path& folder) {
  bool added = scenario == "files" || scenario == "listen";
  Take take = build_demo_take("demo-bass-1", 1, DemoShape::Bass,
                              added ? TakeStatus::Added : TakeStatus::Ready);
  if (!added) return take;
  fs::path wav = folder / "Audio" / (std::string(DEMO_TAKE_BASE) + ".wav");
  fs::path mid = folder / "MIDI" / (std::string(DEMO_TAKE_BASE) + ".mid");
  write_placeholder(folder, wav);
  write_placeholder(folder, mid);
  take.wav_path = wav.string();
  take.midi_path = mid.string();
  return take;
}

Chat demo_chat(const fs::path& project_file, const std::string& owner_key, int64_t now,
               std::vector<Request> requests) {
  Chat chat;
  chat.id = "demo";
  chat.title = "Demo";
  chat.project_path = project_file.string();
  chat.project_name = "Demo Song";
  chat.owner_key = owner_key;
  chat.updated_at = now;
  chat.requests = std::move(requests);
  return chat;
}

void mark_busy(Engine& engine) {
  if (Take* take = find_take(engine, "demo-r2", "demo-bass-1")) take->status = TakeStatus::Adding;
  engine.downloads_in_flight.insert({"demo-r2", "demo-bass-2", "wav"});
  engine.downloads_in_flight.insert({"demo-r2", "demo-bass-2", "midi"});
}

}  // namespace

std::optional<std::string> demo_word(const Env& env) {
  std::optional<std::string> word = env.get(DEMO_VAR);
  if (!word || !is_valid_utf8(*word) || !env.get(DATA_DIR_VAR)) return std::nullopt;
  return word;
}

Session demo_session() {
  Session s;
  s.access_token = DEMO_ACCESS_TOKEN;
  s.expires_at = 4611686018427387903;  // 2^62 - 1 ms: never reached
  s.display_name = "Studio Guest";
  s.handle = "guest";
  s.user_id = "demo";
  s.scope = "profile:read create:upload studio:write create:generate create:read";
  return s;
}

bool is_demo_session(const Session& session) {
  return session.access_token == DEMO_ACCESS_TOKEN;
}

fs::path demo_project_folder(const fs::path& data_folder) {
  return data_folder / "Demo Song";
}

fs::path demo_project_file(const fs::path& data_folder) {
  return demo_project_folder(data_folder) / "Demo Song.cpr";
}

uint32_t demo_wave_seed(uint32_t number, DemoShape shape) {
  uint32_t s = shape == DemoShape::Bass ? 1u : 0u;
  return (13u * s + number) * 0x9E3779B9u + 0x5384540Fu;
}

Take build_demo_take(std::string clip_id, uint32_t number, DemoShape shape, TakeStatus status) {
  Take take;
  take.clip_id = std::move(clip_id);
  take.number = number;
  take.status = std::move(status);
  take.wave = demo_wave(demo_wave_seed(number, shape), shape);
  return take;
}

Request build_demo_request(std::string id, std::string instrument, std::string styles,
                           std::vector<Take> takes, int64_t created_at) {
  Request request;
  request.id = std::move(id);
  request.instrument = std::move(instrument);
  request.styles = std::move(styles);
  request.start_beats = 0.0;
  request.end_beats = 32.0;
  request.tempo = 96.0;
  request.created_at = created_at;
  request.takes = std::move(takes);
  request.done = true;
  return request;
}

Engine build_demo_engine(const EngineDeps& deps, std::string_view scenario) {
  // The stored user's account refresh would read the shared session after the demo's replaced
  // it, and send the demo's token to Lyvo; only "signin" keeps the stored session.
  Engine engine =
      new_engine(deps, scenario == "signin" ? StartupRefresh::IfSignedIn : StartupRefresh::Never);
  engine.demo = true;
  const fs::path data = engine_data_dir(deps);
  const fs::path folder = demo_project_folder(data);
  const fs::path file = demo_project_file(data);
  set_up_project(engine, folder, file);
  if (scenario != "signin") sign_in_demo_user(engine);
  engine.settings.accepted_upload_terms = scenario != "terms";
  engine.settings.last_instrument = "Bass";

  std::optional<Session> session = session_snapshot(engine);
  const std::string owner_key = session ? "oauth:" + session->user_id : std::string();
  engine.links.clear();
  if (scenario == "prepare-stopped") engine.auto_prepare_stop = "Prepare was cancelled.";
  if (!unprepared(scenario)) engine.links.push_back(demo_link(file, owner_key));

  Take bass_one = demo_bass_one(scenario, folder);
  const int64_t now = wall_ms(deps.seams.clock);
  std::vector<Request> requests;
  if (!engine.links.empty()) {
    requests.push_back(
        build_demo_request("demo-r1", "Drums", "tight pop drums",
                           {build_demo_take("demo-drums-1", 1, DemoShape::Drum, TakeStatus::Ready),
                            build_demo_take("demo-drums-2", 2, DemoShape::Drum, TakeStatus::Ready)},
                           now - 600'000));
    requests.push_back(
        build_demo_request("demo-r2", "Bass", "warm funky bass",
                           {std::move(bass_one),
                            build_demo_take("demo-bass-2", 2, DemoShape::Bass, TakeStatus::Ready)},
                           now - 120'000));
  }
  engine.chats.chats = {demo_chat(file, owner_key, now, std::move(requests))};

  if (scenario == "busy") mark_busy(engine);
  // An hour ahead, so the status line's 8 s expiry leaves it up for the demo.
  if (scenario == "files")
    engine.status = StatusLine{DEMO_FILES_STATUS, deps.seams.clock.mono_now() + 1h};
  ++engine.change_count;
  return engine;
}

}  // namespace quenlo
