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
// is lost, and every side got its turns.
TEST(ObjectLock, HoldersExcludeEachOtherUnderContention) {
  ObjectLock lock;
  long counter = 0;  // plain on purpose: only a holder touches it
  constexpr int kRounds = 20000;
  std::atomic<bool> others_done{false};
  long audio_blocks = 0;
  std::thread audio([&] {
    while (!others_done.load()) {
      if (!lock.audio_try_lock()) continue;
      ++counter;
      ++audio_blocks;
      lock.audio_unlock();
      std::this_thread::yield();  // the next block comes later, as from a host
    }
  });
  std::vector<std::thread> others;
  for (int t = 0; t < 3; ++t)
    others.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard held(lock);
        ++counter;
      }
    });
  for (auto& t : others) t.join();
  others_done = true;
  audio.join();
  EXPECT_GT(audio_blocks, 0);
  EXPECT_EQ(counter, 3L * kRounds + audio_blocks);
}

}  // namespace
}  // namespace quenlo::fw
