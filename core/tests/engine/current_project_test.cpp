/*
 * Checks how the engine decides which project is open and which link record belongs to it.
 * current_project prefers engine.project_path, then matches the window title against the recent
 * projects, then takes the first recent one, and gives nothing when none of these helps. The link
 * lookups combine that answer with the key of the signed-in user. Tests therefore fill the
 * engine's fields, and the session where the owner matters, before they ask.
 */
#include "engine/current_project.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace quenlo {
namespace {

using test::EngineWorld;

// EngineWorld is a base class, so its `deps` are ready before the `engine` member is built from
// them.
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
  // This is the same file in another spelling. The missing flag applies only when both paths name
  // one file, and that comparison must see through "//" and "./".
  engine.host_project_path = "/Music//Song/./Song.cpr";
  engine.project_file_exists = false;
  engine.window_title = "Cubase Pro Project - Other *";
  // First.cpr leads the list, so simply taking the first entry would give a different answer from
  // matching the title.
  recent({{"First.cpr", "/a/First.cpr"}, {"Other.cpr", "/b/Other.cpr"}});
  EXPECT_EQ(current_project(engine), (RecentProject{"Other.cpr", "/b/Other.cpr"}));
  // Another file found missing says nothing about this one.
  engine.host_project_path = "/Music/Else/Else.cpr";
  EXPECT_EQ(current_project(engine)->path, "/Music/Song/Song.cpr");
}

TEST_F(CurrentProject, TitleMatchesExactlyThenByPrefixThenTakesTheFirst) {
  recent({{"Song 2.cpr", "/a/Song 2.cpr"}, {"Song.cpr.cpr", "/b/Song.cpr"}, {"Demo", "/c/Demo"}});
  engine.window_title = "Cubase Pro Project - Song";
  // "Song 2" comes first in the list but neither equals nor begins "Song", so it does not match.
  EXPECT_EQ(current_project(engine)->path, "/b/Song.cpr");  // every ".cpr" stripped
  engine.window_title = "Cubase Pro Project - Demo take";
  EXPECT_EQ(current_project(engine)->path, "/c/Demo");  // the recent name begins the title
  engine.window_title = "Cubase Pro Project - Nothing alike";
  EXPECT_EQ(current_project(engine)->path, "/a/Song 2.cpr");
  engine.window_title.reset();
  EXPECT_EQ(current_project(engine)->path, "/a/Song 2.cpr");
}

// A title alone gives no path; without recent projects there is nothing to match it with.
TEST_F(CurrentProject, NothingKnownIsNone) {
  engine.window_title = "Cubase Pro Project - Song";
  EXPECT_EQ(current_project(engine), std::nullopt);
}

TEST_F(CurrentProject, APathWithoutALastComponentHasAnEmptyName) {
  engine.project_path = "/";
  EXPECT_EQ(current_project(engine), (RecentProject{"", "/"}));
  // A trailing separator does not hide the last component.
  engine.project_path = "/Music/Song/";
  EXPECT_EQ(current_project(engine), (RecentProject{"Song", "/Music/Song/"}));
}

TEST_F(CurrentProject, LinkedProjectIsTheSignedInUsersRecordOfThatFile) {
  engine.project_path = "/Music/Song/Song.cpr";
  LinkedProject other_user;
  other_user.cpr_path = "/Music/Song/Song.cpr";
  other_user.owner_key = "oauth:u2";
  other_user.link_id = "theirs";
  LinkedProject mine = other_user;
  mine.owner_key = "oauth:u1";
  mine.link_id = "mine";
  LinkedProject second = mine;
  second.link_id = "second";
  // Two records fit both the file and u1, and the earlier one, "mine", is expected.
  engine.links = {other_user, mine, second};
  EXPECT_EQ(current_linked_project(engine), std::nullopt);  // nobody signed in: owner ""
  replace_session(*engine.session, test::session_for("u1"));
  EXPECT_EQ(owner_key(engine), "oauth:u1");
  ASSERT_TRUE(current_linked_project(engine).has_value());
  EXPECT_EQ(current_linked_project(engine)->link_id, "mine");
  // The frame's lookup hands out the engine's own record rather than a copy of it.
  EXPECT_EQ(find_linked_project(engine, current_project(engine)), &engine.links[1]);
  EXPECT_EQ(find_linked_project(engine, std::nullopt), nullptr);
  // Unlike the check for a missing file, the link lookup does not normalise: a doubled slash is
  // enough to lose the record.
  engine.project_path = "/Music/Song//Song.cpr";  // compared as texts, not as paths
  EXPECT_EQ(current_linked_project(engine), std::nullopt);
  EXPECT_EQ(find_linked_project(engine, current_project(engine)), nullptr);
}

TEST_F(CurrentProject, NoProjectNoLinkedProject) {
  replace_session(*engine.session, test::session_for("u1"));
  // The link's owner matches and its path is empty. Having no project must not be treated as an
  // empty path, or this record would be found.
  LinkedProject link;
  link.owner_key = "oauth:u1";
  engine.links = {link};
  EXPECT_EQ(current_linked_project(engine), std::nullopt);
}

}  // namespace
}  // namespace quenlo
