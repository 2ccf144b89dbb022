// The bundle in a host whose process has AppKit: the bundle pins itself, puts its panel
// replacements into the host's classes, and answers the panels its test variables name.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "appkit/application.h"
#include "appkit/foundation.h"
#include "host.h"
#include "platform/clock.h"
#include "test_support.h"

namespace quenlo {
namespace {

const vst3::Uid kClassId = {
    {'L', 'y', 'v', 'o', 'Q', 'u', 'e', 'n', 'l', 'o', 'C', 'u', 'b', 'a', 's', '1'}};

TEST(BundlePanels, TheTestVariablesAnswerTheHostsNextPanelsOnce) {
  test::DataFolder data;  // first: set before the module starts any thread
  const std::string save_path = (data.path() / "Song.dawproject").string();
  const std::string open_path = (data.path() / "Take 1.wav").string();
  ::setenv("LYVO_QUENLO_TEST_SAVE", save_path.c_str(), 1);
  ::setenv("LYVO_QUENLO_TEST_OPEN", open_path.c_str(), 1);
  appkit::app().reset();
  int shown = 0;
  appkit::app().panel_user = [&](appkit::FilePanel&) {
    ++shown;
    return appkit::PanelChoice{};
  };
  auto open_class = appkit::objc_get_class("NSOpenPanel");
  auto own_methods = [&] { return open_class->methods.size(); };
  const size_t before = own_methods();

  auto module = host::Module::load(QUENLO_BUNDLE);
  ASSERT_TRUE(module.has_value()) << module.error();
  auto first = host::Instance::create(*(*module)->factory(), kClassId);
  ASSERT_TRUE(first.has_value()) << first.error();
  auto second = host::Instance::create(*(*module)->factory(), kClassId);
  ASSERT_TRUE(second.has_value()) << second.error();
  // runModal, its two variants, the two begins and filename came in as NSOpenPanel's own
  // methods; URL, URLs and filenames it had already.
  EXPECT_EQ(own_methods(), before + 6);

  auto save = appkit::make_save_panel();
  save->name_field = "Song.dawproject";
  EXPECT_EQ(appkit::msg_send(*save, "runModal").number, appkit::kModalResponseOK);
  EXPECT_EQ(appkit::msg_send(*save, "URL").text, appkit::file_url_from_path(save_path));
  auto open = appkit::make_open_panel();
  EXPECT_EQ(appkit::msg_send(*open, "runModal").number, appkit::kModalResponseOK);
  EXPECT_EQ(appkit::msg_send(*open, "filenames").texts, std::vector<std::string>{open_path});
  EXPECT_EQ(shown, 0);
  // Each answer served one panel.
  EXPECT_EQ(appkit::msg_send(*appkit::make_save_panel(), "runModal").number,
            appkit::kModalResponseCancel);
  EXPECT_EQ(appkit::msg_send(*appkit::make_open_panel(), "runModal").number,
            appkit::kModalResponseCancel);
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(data.count_containing("export: answering Cubase's save window with " + save_path), 1u);
  EXPECT_EQ(data.count_containing("import: answering Cubase's file window with " + open_path), 1u);
  EXPECT_EQ(data.count_containing("panels: the plug-in couldn't keep its code loaded"), 0u);

  ::unsetenv("LYVO_QUENLO_TEST_SAVE");
  ::unsetenv("LYVO_QUENLO_TEST_OPEN");
  // The warm-up thread logs into the data folder; let it finish before the folder goes.
  for (int i = 0; i < 3000 && data.count_containing("plugin: warm-up done") == 0; ++i)
    system_sleeper().sleep_for(std::chrono::milliseconds(10));
  appkit::app().reset();
}

}  // namespace
}  // namespace quenlo
