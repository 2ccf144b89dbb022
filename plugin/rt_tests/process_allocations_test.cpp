// The audio thread's promise: process allocates nothing, frees nothing and takes no lock that
// can wait, in every state, in the plug-in's own process and through the bundle's VST3 process.
// This executable replaces the global allocator and the mutex lock calls to count them, so it
// stays apart from other tests.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "appkit/application.h"
#include "bundle_take.h"
#include "editor_host.h"
#include "engine/demo.h"
#include "framework/param.h"
#include "playback_test_support.h"
#include "test_support.h"

namespace {

thread_local bool counting = false;
std::atomic<size_t> allocations{0};
std::atomic<size_t> frees{0};
std::atomic<size_t> blocking_locks{0};
std::atomic<size_t> try_locks{0};

void* allocate(std::size_t size, std::size_t align = 0) {
  if (counting) allocations.fetch_add(1);
  if (size == 0) size = 1;
  void* p = align > alignof(std::max_align_t)
                ? std::aligned_alloc(align, (size + align - 1) / align * align)
                : std::malloc(size);
  return p;
}

void release(void* p) {
  if (counting && p != nullptr) frees.fetch_add(1);
  std::free(p);
}

void* allocate_or_throw(std::size_t size, std::size_t align = 0) {
  void* p = allocate(size, align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) {
  return allocate_or_throw(size);
}
void* operator new[](std::size_t size) {
  return allocate_or_throw(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t a) {
  return allocate_or_throw(size, static_cast<size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return allocate_or_throw(size, static_cast<size_t>(a));
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  release(p);
}

// The sanitizers put their own wrappers around the lock calls (ThreadSanitizer's must see every
// one, or it crashes and misses the locks); counting them is left to the other builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kCountsLocks = false;
#else
constexpr bool kCountsLocks = true;
extern "C" int quenlo_real_mutex_lock(pthread_mutex_t*);
extern "C" int quenlo_real_mutex_trylock(pthread_mutex_t*);
__asm__(".symver quenlo_real_mutex_lock,__pthread_mutex_lock@GLIBC_2.2.5");
__asm__(".symver quenlo_real_mutex_trylock,__pthread_mutex_trylock@GLIBC_2.2.5");

extern "C" int pthread_mutex_lock(pthread_mutex_t* m) {
  if (counting) blocking_locks.fetch_add(1);
  return quenlo_real_mutex_lock(m);
}
extern "C" int pthread_mutex_trylock(pthread_mutex_t* m) {
  if (counting) try_locks.fetch_add(1);
  return quenlo_real_mutex_trylock(m);
}
#endif

namespace quenlo {
namespace {

using test::Block;
using test::Channel;

// Counts the allocations, frees and lock calls made on this thread while it lives.
struct Counted {
  Counted() {
    allocations = 0;
    frees = 0;
    blocking_locks = 0;
    try_locks = 0;
    counting = true;
  }
  ~Counted() { counting = false; }
};

// Blocks of every size from 1 to 4096 frames, stereo, mono and three channels, prepared before
// any counting starts.
struct Blocks {
  std::vector<std::unique_ptr<Block>> all;
  Blocks() {
    for (uint32_t frames : {1u, 32u, 64u, 128u, 256u, 512u, 1024u, 2048u, 4096u})
      for (uint32_t channels : {1u, 2u, 3u})
        all.push_back(std::make_unique<Block>(channels, frames, 48000.0, 0.1f));
  }
};

void run_all(Channel& ch, Blocks& blocks, const fw::Transport& transport) {
  for (auto& b : blocks.all) {
    b->block.transport = transport;
    channel_process(ch.plugin, b->block, system_clock());
  }
}

fw::Transport stopped() {
  return {};
}

struct ProcessAllocations : ::testing::Test {
  Channel ch;
  Blocks blocks;
  void SetUp() override {
    (void)system_clock();  // made once, before counting
    ch.put_ramp_take(48'000 * 4);
    ch.shared->take_armed = true;
  }
};

TEST_F(ProcessAllocations, NoneInAnyStateOverManyBlocks) {
  fw::Param& volume = ch.params->take_volume;
  volume.set_plain(0.25f);
  volume.smoother_follow(48000.0);  // the smoother moves during the blocks below
  {
    Counted counted;
    for (int round = 0; round < 20; ++round) {
      const double beats = round * 0.5;
      ch.params->bypass.set_plain(round % 7 == 3 ? 1.0f : 0.0f);
      ch.params->input_on.set_plain(round % 3 == 0 ? 0.0f : 1.0f);
      ch.params->take_on.set_plain(round % 5 == 4 ? 0.0f : 1.0f);
      run_all(ch, blocks, test::playing_at(beats));           // synced
      run_all(ch, blocks, test::playing_at(-beats - 100.0));  // synced, before the take
      ch.start_preview();
      ch.shared->region_start = round % 2 == 0 ? 0.25f : 0.0f;  // a looping part, or the whole take
      ch.shared->region_end = round % 2 == 0 ? 0.3f : 1.0f;
      run_all(ch, blocks, stopped());  // preview
      run_all(ch, blocks, stopped());
      ch.shared->user_stopped = round % 4 == 1;
      fw::Transport derived;  // the position from samples and tempo only
      derived.tempo_valid = true;
      derived.tempo = 100.0 + round;
      derived.playing = true;
      derived.pos_samples = round * 4096;
      derived.cycle_beats = {{0.0, 16.0}};
      run_all(ch, blocks, derived);
      ch.shared->user_stopped = false;
    }
  }
  EXPECT_EQ(allocations.load(), 0u);
  EXPECT_EQ(frees.load(), 0u);
}

TEST_F(ProcessAllocations, NoneWithoutATakeOrWhileALoaderPutsTakes) {
  Channel empty;
  {
    Counted counted;
    for (int round = 0; round < 10; ++round) {
      run_all(empty, blocks, test::playing_at(round));
      run_all(empty, blocks, stopped());
    }
  }
  EXPECT_EQ(allocations.load(), 0u);

  // The loader's thread allocates every take and frees the ones played out; this one neither.
  size_t puts = 0;
  {
    test::TakePutter putter(*ch.shared, 4096);
    Counted counted;
    ch.start_preview();
    // At least ten rounds, and on until the loader has put takes while blocks ran: a fast build
    // can finish ten rounds before the loader's thread first runs.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int round = 0;
         round < 10 || (putter.puts() < 2 && std::chrono::steady_clock::now() < give_up); ++round) {
      run_all(ch, blocks, test::playing_at(round % 10));
      run_all(ch, blocks, stopped());
    }
    puts = putter.puts();
  }
  EXPECT_EQ(allocations.load(), 0u);
  EXPECT_EQ(frees.load(), 0u);
  if (kCountsLocks) {
    EXPECT_EQ(blocking_locks.load(), 0u);
    EXPECT_EQ(try_locks.load(), 0u);  // the take comes without a lock
  }
  EXPECT_GT(puts, 0u);
}

TEST(AllocationCounter, CountsWhatItShould) {
  size_t seen = 0;
  std::mutex m;
  {
    Counted counted;
    auto* v = new std::vector<int>(100);
    delete v;
    seen = allocations.load();
    { std::lock_guard held(m); }
    if (m.try_lock()) m.unlock();
  }
  EXPECT_GE(seen, 2u);
  EXPECT_GE(frees.load(), 2u);
  if (kCountsLocks) {
    EXPECT_EQ(blocking_locks.load(), 1u);
    EXPECT_EQ(try_locks.load(), 1u);
  }
}

// ---- through the bundle, as a host drives it ------------------------------------------------

// Waits (bounded) until the bundle's warm-up has written its last line, so the data folder can go.
void wait_for_warm_up(const test::DataFolder& data) {
  for (int i = 0; i < 3000 && data.count_containing("plugin: warm-up done") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Parameter change lists a host might send, made before any counting.
struct ChangeLists {
  std::vector<vst3host::Ptr<vst3host::ParameterChanges>> lists;
  ChangeLists() {
    const auto id = [](const char* name) { return fw::param_id_hash(name); };
    lists.push_back(vst3host::make<vst3host::ParameterChanges>());  // none this block
    auto volume = vst3host::make<vst3host::ParameterChanges>();
    volume->add(id("take_volume"), 0, 0.3);
    volume->add(id("take_volume"), 17, 0.9);  // the last point stands
    lists.push_back(volume);
    auto input_off = vst3host::make<vst3host::ParameterChanges>();
    input_off->add(id("input_on"), 0, 0.0);
    input_off->add(id("take_volume"), 0, 0.5);
    lists.push_back(input_off);
    auto take_off = vst3host::make<vst3host::ParameterChanges>();
    take_off->add(id("take_on"), 0, 0.0);
    take_off->add(id("input_on"), 0, 1.0);
    lists.push_back(take_off);
    auto bypass = vst3host::make<vst3host::ParameterChanges>();
    bypass->add(id("bypass"), 0, 1.0);
    bypass->add(id("take_on"), 0, 1.0);
    lists.push_back(bypass);
    auto back = vst3host::make<vst3host::ParameterChanges>();
    back->add(id("bypass"), 0, 0.0);
    back->add(id("take_volume"), 0, 0.7);
    back->add(0x7ABCDEF, 0, 0.5);  // an id the plug-in does not have
    lists.push_back(back);
  }
};

TEST(BundleProcess, NoAllocationNorWaitingLockWithATakeAndParameterChanges) {
  test::DataFolder data;
  constexpr double kRate = 48000.0;
  auto bundle = test::BundleTake::start(QUENLO_BUNDLE, data.path(), kRate, 4096, 48'000 * 4);
  ASSERT_TRUE(bundle.has_value()) << bundle.error();
  std::vector<std::unique_ptr<host::PreparedBlock>> blocks;
  for (int32_t frames : {1, 64, 333, 512, 4096}) {
    blocks.push_back(std::make_unique<host::PreparedBlock>(2, frames, kRate));
    for (auto& c : blocks.back()->input()) std::fill(c.begin(), c.end(), 0.25f);
  }
  ASSERT_TRUE((*bundle)->wait_for_take(*blocks[1]));
  ChangeLists changes;
  vst3::IAudioProcessor& processor = (*bundle)->instance->processor();
  size_t blocks_with_take = 0, blocks_run = 0;
  {
    Counted counted;
    for (int round = 0; round < 60; ++round) {
      host::BlockTransport t;
      t.playing = round % 9 != 8;  // mostly playing; now and then the host stops
      t.tempo = 120.0;
      t.time_sig = std::pair(4, 4);
      t.pos_beats = (round % 20) * 0.25;
      t.cycle = std::pair(0.0, 16.0);
      for (auto& block : blocks) {
        block->set_transport(t);
        block->run(processor,
                   changes.lists[static_cast<size_t>(round) % changes.lists.size()].get());
        ++blocks_run;
        if (block->output()[0][0] != block->input()[0][0]) ++blocks_with_take;
      }
    }
  }
  EXPECT_EQ(allocations.load(), 0u);
  EXPECT_EQ(frees.load(), 0u);
  if (kCountsLocks) {
    // Not even a try: the audio thread holds the object through an atomic flag alone.
    EXPECT_EQ(blocking_locks.load(), 0u);
    EXPECT_EQ(try_locks.load(), 0u);
  }
  EXPECT_GT(blocks_run, 0u);
  EXPECT_GT(blocks_with_take, 0u);  // the take really played while counting

  // The counter sees the bundle's own lock calls: the channel-context listener waits for the
  // object lock, as any thread but the audio thread does.
  auto info = vst3host::make<vst3host::AttributeList>();
  size_t listener_locks = 0;
  {
    Counted counted;
    EXPECT_EQ((*bundle)->instance->set_channel_info(info.get()), vst3::kResultOk);
    listener_locks = blocking_locks.load();
  }
  if (kCountsLocks) {
    EXPECT_GE(listener_locks, 1u);
  }
  bundle->reset();
  wait_for_warm_up(data);
}

// ---- a preview the editor starts, heard through the bundle ----------------------------------

// Where the first take of the bass run is in the editor's picture: the first band of rows, from
// the top, mostly in the instrument's colour (the waveform's ground), 3 pixels below its rounded
// top edge; its first and last columns of that colour.
std::optional<std::pair<int, int>> colour_band_columns(const appkit::Bitmap& b, int& row) {
  auto is_bass = [&](int x, int y) {
    size_t at =
        (static_cast<size_t>(y) * static_cast<size_t>(b.width) + static_cast<size_t>(x)) * 4;
    return std::abs(b.rgba[at] - 139) < 12 && std::abs(b.rgba[at + 1] - 125) < 12 &&
           std::abs(b.rgba[at + 2] - 246) < 12;
  };
  auto band = [&](int y) -> std::optional<std::pair<int, int>> {
    int first = -1, last = -1, count = 0;
    for (int x = 0; x < b.width; ++x)
      if (is_bass(x, y)) {
        if (first < 0) first = x;
        last = x;
        ++count;
      }
    if (count <= b.width / 4) return std::nullopt;  // a dot or a label, not a waveform
    return std::pair(first, last);
  };
  for (int y = 0; y + 3 < b.height; ++y)
    if (band(y)) {
      row = y + 3;
      return band(row);
    }
  return std::nullopt;
}

// The take's frames carry their index: the left channel of frame f is (f + 1) / 2^16, so a run
// of output samples tells which frame it started at whatever gain the preview applies.
constexpr size_t kRampFrames = 48'000;
float ramp_sample(size_t f) {
  return static_cast<float>(f + 1) / 65536.0f;
}

// The first frame of the take heard in the block, from the slope of its first 256 samples; none
// when the block is silent there.
std::optional<double> first_take_frame(const std::vector<float>& left) {
  size_t at = 0;
  while (at < left.size() && left[at] == 0.0f) ++at;
  if (at + 256 > left.size()) return std::nullopt;
  double slope = (static_cast<double>(left[at + 255]) - left[at]) / 255.0;
  if (slope <= 0.0) return std::nullopt;
  return left[at] / slope - 1.0;
}

struct BundlePreview : ::testing::Test {
  test::DataFolder data;  // first: set before the module starts any thread
  std::shared_ptr<host::Module> module;
  std::optional<host::Instance> instance;
  std::filesystem::path wav;

  void SetUp() override {
    ::setenv(DEMO_VAR, "files", 1);  // a project with runs; demo-bass-1's WAV in its Audio folder
    appkit::app().reset();
    auto loaded = host::Module::load(QUENLO_BUNDLE);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    module = *loaded;
    auto cls = host::class_info(*module->factory(), 0);
    ASSERT_TRUE(cls.has_value());
    auto made = host::Instance::create(*module->factory(), cls->cid);
    ASSERT_TRUE(made.has_value()) << made.error();
    instance.emplace(std::move(*made));
    wait_for_warm_up(data);
    wav = demo_project_folder(data.path()) / "Audio" / "Bass - warm funky bass - Take 1.wav";
  }
  void TearDown() override {
    instance.reset();
    appkit::app().reset();
    ::unsetenv(DEMO_VAR);
  }
};

TEST_F(BundlePreview, AClickedWaveformIsHeardFromThatPointWithoutAllocatingOrWaiting) {
  ASSERT_TRUE(instance->start(48000.0, 512).has_value());
  auto editor = host::EditorHost::open(*instance);
  ASSERT_TRUE(editor.has_value()) << editor.error();
  (*editor)->run_ticks(10);
  // The bundle is never unloaded, so its engine is the one of the first test that loaded it.
  if (!std::filesystem::exists(demo_project_folder(data.path())))
    GTEST_SKIP() << "the bundle's engine started earlier in this process; ctest runs this test "
                    "in a process of its own";
  // The demo's placeholder becomes a real take whose frames say where they are.
  ASSERT_TRUE(std::filesystem::is_regular_file(wav));
  std::vector<float> frames;
  for (size_t f = 0; f < kRampFrames; ++f) frames.insert(frames.end(), {ramp_sample(f), 0.0f});
  test::write_wav(wav, test::wav_float(2, 48000, frames));

  auto picture = (*editor)->picture();
  ASSERT_TRUE(picture);
  int row = 0;
  auto columns = colour_band_columns(*picture, row);
  ASSERT_TRUE(columns) << "no bass waveform in the editor's picture";
  const double left = columns->first, width = columns->second - columns->first;
  double scale = picture->width / 560.0;  // pixels per point

  host::PreparedBlock block(2, 512, 48000.0);
  block.set_transport(host::BlockTransport{});  // stopped: the preview plays alone
  size_t allocated = 0, freed = 0, locked = 0, blocks_run = 0;
  // Runs blocks, the editor's frames between them, until the take sounds; its first frame. A
  // deadline rather than a count of blocks: a loaded machine may give the loader little time.
  auto listen = [&]() -> std::optional<double> {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      (*editor)->run_ticks(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the loader reads the WAV
      {
        Counted counted;
        block.run(instance->processor(), nullptr);
        allocated += allocations.load();
        freed += frees.load();
        locked += blocking_locks.load();
      }
      ++blocks_run;
      if (auto heard = first_take_frame(block.output()[0])) return heard;
    }
    return std::nullopt;
  };
  for (double at : {0.25, 0.6}) {
    double x = (left + at * width) / scale, y = row / scale;
    (*editor)->click(x, y);
    (*editor)->run_ticks(3);  // the click reaches the editor's frame
    std::optional<double> heard = listen();
    ASSERT_TRUE(heard) << "nothing heard after the click at " << at;
    double expected = at * static_cast<double>(kRampFrames);
    EXPECT_NEAR(*heard, expected, 0.02 * kRampFrames) << at;
  }
  EXPECT_EQ(allocated, 0u);
  EXPECT_EQ(freed, 0u);
  if (kCountsLocks) {
    EXPECT_EQ(locked, 0u);
  }
  EXPECT_GT(blocks_run, 0u);
  editor->reset();
}

}  // namespace
}  // namespace quenlo

namespace quenlo {
namespace {

// The host hands keys to the view on the main thread while the audio thread processes: the
// view's key methods take the object lock, and process, which holds it for each block, never
// waits for them (it makes no lock call at all).
TEST_F(BundlePreview, KeysTheHostHandsOverNeverMakeProcessWait) {
  ASSERT_TRUE(instance->start(48000.0, 512).has_value());
  auto editor = host::EditorHost::open(*instance);
  ASSERT_TRUE(editor.has_value()) << editor.error();
  (*editor)->run_ticks(5);  // the first frames say no field is edited
  host::PreparedBlock block(2, 512, 48000.0);
  std::atomic<bool> stop{false};
  std::atomic<size_t> blocks{0}, failed{0};
  size_t waiting_locks = 0, tried = 0;
  std::thread audio([&] {
    Counted counted;
    while (!stop.load()) {
      if (block.run(instance->processor(), nullptr) != vst3::kResultOk) failed.fetch_add(1);
      blocks.fetch_add(1);
    }
    waiting_locks = blocking_locks.load();
    tried = try_locks.load();
  });
  while (blocks.load() < 10) std::this_thread::yield();
  size_t taken = 0;
  vst3::IPlugView& view = (*editor)->view();
  for (int i = 0; i < 20000; ++i) {
    taken += view.onKeyDown(u'a', 0, 0) == vst3::kResultOk;
    taken += view.onKeyUp(u'a', 0, 0) == vst3::kResultOk;
  }
  size_t blocks_during_keys = blocks.load();
  stop = true;
  audio.join();
  EXPECT_EQ(taken, 0u);  // no field is edited: every key is the host's
  EXPECT_EQ(failed.load(), 0u);
  EXPECT_GT(blocks_during_keys, 10u);
  if (kCountsLocks) {
    // No lock call at all: the audio thread tries the object's flag, which no key can make
    // it wait on.
    EXPECT_EQ(waiting_locks, 0u);
    EXPECT_EQ(tried, 0u);
  }
}

}  // namespace
}  // namespace quenlo
