// The audio thread's promise: process allocates nothing and frees nothing, in every state.
// This executable replaces the global allocator to count, so it stays apart from other tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "playback_test_support.h"

namespace {

thread_local bool counting = false;
std::atomic<size_t> allocations{0};
std::atomic<size_t> frees{0};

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

namespace quenlo {
namespace {

using test::Block;
using test::Channel;

// Counts the allocations and frees made on this thread while it lives.
struct Counted {
  Counted() {
    allocations = 0;
    frees = 0;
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
  {
    Counted counted;
    auto* v = new std::vector<int>(100);
    delete v;
    seen = allocations.load();
  }
  EXPECT_GE(seen, 2u);
  EXPECT_GE(frees.load(), 2u);
}

}  // namespace
}  // namespace quenlo
