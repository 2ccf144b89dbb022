#include "framework/object_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace quenlo::fw {
namespace {

TEST(ObjectLock, EachSideSeesTheOtherHoldIt) {
  ObjectLock lock;
  ASSERT_TRUE(lock.audio_try_lock());
  EXPECT_FALSE(lock.audio_try_lock());  // a failed try leaves the holder's flag as it is
  EXPECT_FALSE(lock.try_lock());
  lock.audio_unlock();
  ASSERT_TRUE(lock.try_lock());
  EXPECT_FALSE(lock.audio_try_lock());
  EXPECT_FALSE(lock.audio_try_lock());
  EXPECT_FALSE(lock.try_lock());  // the other holders exclude each other too
  lock.unlock();
  EXPECT_TRUE(lock.audio_try_lock());
  lock.audio_unlock();
}

TEST(ObjectLock, ALockWaitsForTheAudioBlockToEnd) {
  ObjectLock lock;
  ASSERT_TRUE(lock.audio_try_lock());
  std::atomic<bool> taken{false};
  std::thread other([&] {
    lock.lock();
    taken = true;
    lock.unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(taken.load());
  lock.audio_unlock();
  other.join();
  EXPECT_TRUE(taken.load());
  EXPECT_TRUE(lock.audio_try_lock());
  lock.audio_unlock();
}

// An audio thread and three others share a counter that only a holder touches: no increment
// is lost, and every side got its turns. The others keep going until the audio thread has had
// some blocks, so a loaded machine that starts it late cannot make it look starved; a deadline
// turns real starvation into a failure rather than a hang.
TEST(ObjectLock, HoldersExcludeEachOtherUnderContention) {
  ObjectLock lock;
  long counter = 0;  // plain on purpose: only a holder touches it
  constexpr int kRounds = 20000;
  constexpr long kAudioBlocksWanted = 100;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::atomic<bool> others_done{false};
  std::atomic<long> audio_blocks{0};
  std::thread audio([&] {
    while (!others_done.load()) {
      if (!lock.audio_try_lock()) continue;
      ++counter;
      audio_blocks.fetch_add(1);
      lock.audio_unlock();
      std::this_thread::yield();  // the next block comes later, as from a host
    }
  });
  std::vector<std::thread> others;
  std::vector<long> other_rounds(3, 0);
  for (int t = 0; t < 3; ++t)
    others.emplace_back([&, t] {
      long rounds = 0;
      while (rounds < kRounds || (audio_blocks.load() < kAudioBlocksWanted &&
                                  std::chrono::steady_clock::now() < deadline)) {
        std::lock_guard held(lock);
        ++counter;
        ++rounds;
      }
      other_rounds[static_cast<size_t>(t)] = rounds;
    });
  for (auto& t : others) t.join();
  others_done = true;
  audio.join();
  EXPECT_GE(audio_blocks.load(), kAudioBlocksWanted);
  EXPECT_EQ(counter, other_rounds[0] + other_rounds[1] + other_rounds[2] + audio_blocks.load());
}

}  // namespace
}  // namespace quenlo::fw
