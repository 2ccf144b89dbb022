/*
 * Checks the notices that the builder functions return: new_notice passes its arguments through
 * and leaves busy and failed off, while the two preparing notices set a fixed title and turn busy
 * on. The texts are compared whole, so a change of wording or punctuation fails here.
 */
#include "engine/notice.h"

#include <gtest/gtest.h>

namespace quenlo {
namespace {

TEST(Notice, NewNoticeCopiesEverythingInOrder) {
  Notice none = new_notice("Title", "Body", {}, std::nullopt);
  EXPECT_EQ(none.title, "Title");
  EXPECT_EQ(none.body, "Body");
  EXPECT_TRUE(none.buttons.empty());
  EXPECT_FALSE(none.progress.has_value());
  EXPECT_FALSE(none.busy);
  EXPECT_FALSE(none.failed);

  Notice two =
      new_notice("T", "B", {{"cancel_upload", "Cancel upload"}, {"export", "Try again"}}, 0.25f);
  ASSERT_EQ(two.buttons.size(), 2u);
  EXPECT_EQ(two.buttons[0], (NoticeButton{.command = "cancel_upload", .label = "Cancel upload"}));
  EXPECT_EQ(two.buttons[1], (NoticeButton{.command = "export", .label = "Try again"}));
  // 0.25 is exact in binary, so comparing floats with == is reliable here.
  EXPECT_EQ(two.progress, 0.25f);
}

TEST(Notice, PreparingNoticeIsBusyWithoutButtons) {
  Notice n = preparing_notice("Getting ready\u2026");
  EXPECT_EQ(n.title, "Preparing your project");
  EXPECT_EQ(n.body, "Getting ready\u2026");
  EXPECT_TRUE(n.buttons.empty());
  EXPECT_FALSE(n.progress.has_value());
  EXPECT_TRUE(n.busy);
  EXPECT_FALSE(n.failed);
}

TEST(Notice, ExportProgressBody) {
  struct Case {
    const char* file;
    std::optional<double> mb;
    const char* body;
  };
  // Halves round to the even number, so 2.5 and 1.5 both give 2 MB, while 37.6 gives 38. One
  // lower-case ".cpr" is cut from the end: "Song.cpr.cpr" keeps its first, and "Song.CPR" stays
  // whole. A missing size drops the "written" part, but 0.0 still shows "0 MB written".
  const Case cases[] = {
      {"My Song.cpr", 37.6,
       "Step 1 of 2 \u00B7 Cubase is exporting \u201CMy Song\u201D\u2026 38 MB written"},
      {"Song.cpr", std::nullopt, "Step 1 of 2 \u00B7 Cubase is exporting \u201CSong\u201D\u2026"},
      {"Song.cpr.cpr", 2.5,
       "Step 1 of 2 \u00B7 Cubase is exporting \u201CSong\u201D\u2026 2 MB written"},
      {"Song.CPR", 1.5,
       "Step 1 of 2 \u00B7 Cubase is exporting \u201CSong.CPR\u201D\u2026 2 MB written"},
      {"Song.cpr", 0.0,
       "Step 1 of 2 \u00B7 Cubase is exporting \u201CSong\u201D\u2026 0 MB written"},
  };
  for (const Case& c : cases) {
    Notice n = export_progress_notice(c.file, c.mb);
    EXPECT_EQ(n.body, c.body) << c.file;
    EXPECT_EQ(n.title, "Preparing your project");
    EXPECT_TRUE(n.busy);
  }
}

}  // namespace
}  // namespace quenlo
