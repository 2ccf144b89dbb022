#include "engine/current_project.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace quenlo {
namespace {

using test::EngineWorld;

class CurrentProject : public ::testing::Test, public EngineWorld {
 protected:
  Engine engine{deps};
  void recent(std::vector<RecentProject> list) { engine.recent_projects = std::move(list); }
};

TEST_F(CurrentProject, ThePathFromTheProjectWindowWins) {
  engine.project_path = "/Music/Song/Song.cpr";
  engine.window_title = "Cubase Pro Project - Other";
  recent({{"Other.cpr", "/Music/Other/Other.cpr"}});
  EXPECT_EQ(current_project(engine), (RecentProject{"Song.cpr", "/Music/Song/Song.cpr"}));
}

TEST_F(CurrentProject, AFileFoundMissingFallsBackToTheTitle) {
  engine.project_path = "/Music/Song/Song.cpr";
  engine.host_project_path = "/Music//Song/./Song.cpr";
  engine.project_file_exists = false;
  engine.window_title = "Cubase Pro Project - Other *";
  recent({{"First.cpr", "/a/First.cpr"}, {"Other.cpr", "/b/Other.cpr"}});
  EXPECT_EQ(current_project(engine), (RecentProject{"Other.cpr", "/b/Other.cpr"}));
  // Another file found missing says nothing about this one.
  engine.host_project_path = "/Music/Else/Else.cpr";
  EXPECT_EQ(current_project(engine)->path, "/Music/Song/Song.cpr");
}

TEST_F(CurrentProject, TitleMatchesExactlyThenByPrefixThenTakesTheFirst) {
  recent({{"Song 2.cpr", "/a/Song 2.cpr"}, {"Song.cpr.cpr", "/b/Song.cpr"}, {"Demo", "/c/Demo"}});
  engine.window_title = "Cubase Pro Project - Song";
  EXPECT_EQ(current_project(engine)->path, "/b/Song.cpr");  // every ".cpr" stripped
  engine.window_title = "Cubase Pro Project - Demo take";
  EXPECT_EQ(current_project(engine)->path, "/c/Demo");  // the recent name begins the title
  engine.window_title = "Cubase Pro Project - Nothing alike";
  EXPECT_EQ(current_project(engine)->path, "/a/Song 2.cpr");
  engine.window_title.reset();
  EXPECT_EQ(current_project(engine)->path, "/a/Song 2.cpr");
}

TEST_F(CurrentProject, NothingKnownIsNone) {
  engine.window_title = "Cubase Pro Project - Song";
  EXPECT_EQ(current_project(engine), std::nullopt);
}

TEST_F(CurrentProject, APathWithoutALastComponentHasAnEmptyName) {
  engine.project_path = "/Music/Song/";
  EXPECT_EQ(current_project(engine), (RecentProject{"", "/Music/Song/"}));
}

}  // namespace
}  // namespace quenlo
