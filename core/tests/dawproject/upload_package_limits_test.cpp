// The service's limits, at and beyond each boundary, tested in their fixed order. Big files are
// sparse, so the half-gigabyte cases cost no disk and little time.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "dawproject/live_set.h"
#include "dawproject/package_parts.h"
#include "package_fixtures.h"

namespace quenlo {
namespace {

using test::audio_clip_of;
using test::track_with;

DawProject audio_project(const std::vector<std::filesystem::path>& files) {
  std::vector<DawClip> clips;
  for (size_t i = 0; i < files.size(); ++i)
    clips.push_back(audio_clip_of(files[i], static_cast<double>(i)));
  DawProject p;
  p.name = "Limits";
  p.tracks = {track_with("T", TrackKind::Audio, std::move(clips))};
  return p;
}

std::vector<std::filesystem::path> small_files(const std::filesystem::path& dir, size_t count) {
  std::vector<std::filesystem::path> files;
  for (size_t i = 0; i < count; ++i) {
    files.push_back(dir / ("s" + std::to_string(i) + ".wav"));
    test::sized_file(files.back(), 256, static_cast<char>('a' + i % 26));
  }
  return files;
}

TEST(UploadPackageLimits, AtMost400AudioFiles) {
  test::PackageWorld w;
  auto files = small_files(w.tmp.path(), 401);
  auto over = w.write(audio_project(files));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "This project uses 401 audio files; Lyvo takes at most 400.");
  EXPECT_TRUE(w.left_in_out().empty());
  files.pop_back();
  auto at = w.write(audio_project(files));
  ASSERT_TRUE(at.has_value()) << at.error();
  EXPECT_EQ(test::inspect_zip(*at)["entries"].size(), 401u) << "the Live Set and 400 samples";
}

TEST(UploadPackageLimits, EachFileBetween256BytesAnd512Megabytes) {
  struct Case {
    uint64_t size;
    bool packs;
  } cases[] = {{255, false}, {256, true}, {536'870'912, true}, {536'870'913, false}, {0, false}};
  for (const Case& c : cases) {
    test::PackageWorld w;
    auto file = w.tmp / "take.wav";
    test::sized_file(file, c.size);
    auto result = w.write(audio_project({file}));
    if (c.packs) {
      ASSERT_TRUE(result.has_value()) << c.size << ": " << result.error();
      auto zip = test::inspect_zip(*result);
      EXPECT_EQ(test::entry(zip, "Samples/Imported/take.wav")["size"], c.size);
      if (c.size < 1024 * 1024) {
        EXPECT_EQ(test::entry(zip, "Samples/Imported/take.wav")["sha256"], sha256_file(file));
      }
    } else {
      ASSERT_FALSE(result.has_value()) << c.size;
      EXPECT_EQ(result.error(), file.string() + " is too big or too small for Lyvo.");
      EXPECT_TRUE(w.left_in_out().empty());
    }
  }
}

TEST(UploadPackageLimits, MissingAndNonRegularAudio) {
  test::PackageWorld w;
  std::filesystem::create_directories(w.tmp / "folder.wav");
  for (const char* name : {"gone.wav", "folder.wav"}) {
    auto result = w.write(audio_project({w.tmp / name}));
    ASSERT_FALSE(result.has_value()) << name;
    EXPECT_EQ(result.error(), "An audio file is missing: " + (w.tmp / name).string());
  }
  EXPECT_TRUE(w.left_in_out().empty());
}

TEST(UploadPackageLimits, TheyAreTestedInOrder) {
  test::PackageWorld w;
  auto files = small_files(w.tmp.path(), 401);
  files[0] = w.tmp / "gone.wav";
  auto count_first = w.write(audio_project(files));
  ASSERT_FALSE(count_first.has_value());
  EXPECT_EQ(count_first.error(), "This project uses 401 audio files; Lyvo takes at most 400.");
  files.resize(3);
  test::sized_file(w.tmp / "tiny.wav", 10);
  files[1] = w.tmp / "tiny.wav";
  auto missing_first = w.write(audio_project(files));
  ASSERT_FALSE(missing_first.has_value());
  EXPECT_EQ(missing_first.error(), "An audio file is missing: " + (w.tmp / "gone.wav").string())
      << "per file, in the Live Set's order";
}

TEST(UploadPackageLimits, TheGzippedLiveSetAtMost50Megabytes) {
  // A document of 50 MB gzipped is beyond a test's budget; the limit is lowered to the real
  // document's size, then one byte below it.
  test::PackageWorld w;
  DawProject p = audio_project({});
  uint64_t gzip_size = gzip_document(write_live_set(p).xml)->size();
  w.options.limits.max_live_set_gzip_bytes = gzip_size;
  EXPECT_TRUE(w.write(p).has_value());
  w.options.limits.max_live_set_gzip_bytes = gzip_size - 1;
  auto over = w.write(p);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "This project is too big for Lyvo (the arrangement is over 50 MB).");
}

TEST(UploadPackageLimits, TheZipAtMost5000MegabytesElseDeleted) {
  // The same project packs to the same size each time: measure it, then put the limit at it
  // and one byte below it.
  test::PackageWorld w;
  auto files = small_files(w.tmp.path(), 3);
  DawProject p = audio_project(files);
  auto first = w.write(p);
  ASSERT_TRUE(first.has_value()) << first.error();
  uint64_t size = std::filesystem::file_size(*first);
  std::filesystem::remove(*first);

  w.options.limits.max_zip_bytes = size;
  auto at = w.write(p);
  ASSERT_TRUE(at.has_value()) << at.error();
  EXPECT_EQ(std::filesystem::file_size(*at), size);
  std::filesystem::remove(*at);

  w.options.limits.max_zip_bytes = size - 1;
  auto over = w.write(p);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "This project is over 5000 MB, too big to upload.");
  EXPECT_TRUE(w.left_in_out().empty()) << "the zip over the limit is deleted";
}

TEST(UploadPackageLimits, AudioAlonePastThePackageLimitFailsBeforeZipping) {
  test::PackageWorld w;
  constexpr uint64_t MB = 1024 * 1024;
  std::vector<std::filesystem::path> files;
  for (char c : {'a', 'b', 'c', 'd'}) {
    files.push_back(w.tmp / (std::string(1, c) + ".wav"));
    test::sized_file(files.back(), MB, c);  // one distinct page, then a hole: packs to little
  }
  w.options.limits.max_zip_bytes = 4 * MB - 1;
  auto result = w.write(audio_project(files));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "This project is over 5000 MB, too big to upload.");
  EXPECT_TRUE(w.left_in_out().empty());
  // Audio the service holds doesn't count towards it.
  auto held =
      w.write(audio_project(files), {{sha256_file(files[0]), "x"}, {sha256_file(files[1]), "y"}});
  ASSERT_TRUE(held.has_value()) << held.error();
  EXPECT_LT(std::filesystem::file_size(*held), 4 * MB - 1);
}

// Runs `f` on a thread of its own that file permissions bind even when the tests run as root:
// it gives up the capabilities that bypass them, and threads it starts inherit that.
template <class F>
void without_file_permission_override(F f) {
  std::thread([&] {
    if (::geteuid() == 0) {
      __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
      __user_cap_data_struct data[2]{};
      ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
      for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) data[0].effective &= ~(1u << cap);
      ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
    }
    f();
  }).join();
}

TEST(UploadPackageLimits, AFileThatCannotBeReadIsNeverTakenForAudioTheServiceHolds) {
  test::PackageWorld w;
  std::vector<std::filesystem::path> files = small_files(w.tmp.path(), 2);
  ASSERT_EQ(::chmod(files[1].c_str(), 0), 0);
  // The service naming an empty digest must not leave the unread file out and call it packed.
  std::expected<std::filesystem::path, std::string> result;
  without_file_permission_override([&] {
    result = w.write(audio_project(files), {{sha256_file(files[0]), "x"}, {"", "y"}});
  });
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(w.left_in_out().empty());
}

TEST(UploadPackageLimits, TheDefaultsAreTheServicesLimits) {
  PackageLimits limits;
  EXPECT_EQ(limits.max_live_set_gzip_bytes, 50u * 1'048'576);
  EXPECT_EQ(limits.max_samples, 400u);
  EXPECT_EQ(limits.min_sample_bytes, 256u);
  EXPECT_EQ(limits.max_sample_bytes, 512u * 1'048'576);
  EXPECT_EQ(limits.max_zip_bytes, 5000ull * 1'048'576);
}

}  // namespace
}  // namespace quenlo
