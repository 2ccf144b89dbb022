// The audio thread's promise: process allocates nothing, frees nothing and takes no lock that
// can wait, in every state, in the plug-in's own process and through the bundle's VST3 process.
// This executable replaces the global allocator and the mutex lock calls to count them, so it
// stays apart from other tests.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "bundle_take.h"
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

// The sanitizers put their own wrappers around the lock calls; counting them is left to the
// other builds.
#if defined(__SANITIZE_ADDRESS__)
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

TEST_F(ProcessAllocations, NoneWithoutATakeOrWhileTheTakeLockIsHeld) {
  Channel empty;
  {
    Counted counted;
    for (int round = 0; round < 10; ++round) {
      run_all(empty, blocks, test::playing_at(round));
      run_all(empty, blocks, stopped());
    }
  }
  EXPECT_EQ(allocations.load(), 0u);

  {
    test::TakeLockHolder holder(*ch.shared);
    Counted counted;
    ch.start_preview();
    for (int round = 0; round < 10; ++round) {
      run_all(ch, blocks, test::playing_at(round));
      run_all(ch, blocks, stopped());
    }
  }
  EXPECT_EQ(allocations.load(), 0u);
  EXPECT_EQ(frees.load(), 0u);
  // Held lock: the input passed through every block untouched.
  for (auto& b : blocks.all)
    for (auto& channel : b->data)
      for (float v : channel) ASSERT_EQ(v, 0.1f);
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
    EXPECT_EQ(blocking_locks.load(), 0u);
    EXPECT_GE(try_locks.load(), blocks_run);  // the counter saw the bundle's own calls
  }
  EXPECT_GT(blocks_with_take, 0u);  // the take really played while counting
  bundle->reset();
  wait_for_warm_up(data);
}

}  // namespace
}  // namespace quenlo
