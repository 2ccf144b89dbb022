/*
 * Checks how a create request is refused, or else recorded in a chat and handed to a run on
 * another thread. The fixture signs in a user and passes the linked project and the recent project
 * straight to start_create_for, so tests need not set up how those are found. Everything is read
 * from the shared Engine right after the call: its chats, running_runs and change_count move
 * together on success and stay as they were on a refusal or a failed thread start. The spawner
 * counts threads and can be told to refuse them.
 */
#include "engine/start_create.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "base/wall_clock.h"
#include "engine/background.h"
#include "engine_fixture.h"
#include "recording_spawner.h"

namespace quenlo {
namespace {

using test::EngineWorld;

// An empty studio_id builds a link that exists but still counts as not prepared.
LinkedProject linked(std::string studio_id = "sp-1") {
  LinkedProject l;
  l.cpr_path = "/p/Song.cpr";
  l.owner_key = "oauth:u1";
  l.studio_project_id = std::move(studio_id);
  return l;
}

const RecentProject SONG{"Song.cpr", "/p/Song.cpr"};

// Valid as it stands, so a test spoils only the field it is about. The spaces around the styles
// show where trimming happens: the recorded request holds "warm funk", while the run parameters
// keep the text as typed.
CreateInput input(std::string instrument = "Bass") {
  CreateInput in;
  in.origin = "create";
  in.instrument = std::move(instrument);
  in.styles = " warm funk ";
  in.lyrics = "la";
  in.start_beats = 8;
  in.end_beats = 16;
  in.tempo = 121;
  in.stems = 1;
  return in;
}

class StartCreateTest : public ::testing::Test {
 protected:
  EngineWorld w;
  Engine engine{w.deps};

  void SetUp() override { replace_session(*engine.session, test::session_for("u1")); }

  std::expected<std::string, std::string> create(const CreateInput& in,
                                                 std::optional<LinkedProject> link = linked(),
                                                 std::optional<RecentProject> project = SONG) {
    return start_create_for(engine, in, link, project);
  }
};

// The checks run in the order link, saved project, instrument, cycle. The first rows break several
// at once and mend one more each time, so the message tells which check came first.
TEST_F(StartCreateTest, RefusalsComeInTheirOrderAndChangeNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The blank instrument comes along with the bad range, so the cycle message would appear here
  // only if the cycle were checked too early.
  auto bad_cycle = [](double start, double end) {
    CreateInput in = input(" ");
    in.start_beats = start;
    in.end_beats = end;
    return in;
  };
  struct Case {
    CreateInput in;
    std::optional<LinkedProject> link;
    std::optional<RecentProject> project;
    std::string refusal;
  };
  const std::string prepare = "Prepare your project first, so Lyvo can hear it.";
  const std::string cycle = "Turn on Cubase's cycle around the bars to fill.";
  const std::vector<Case> cases = {
      {bad_cycle(4, 4), std::nullopt, std::nullopt, prepare},
      {bad_cycle(4, 4), linked(""), std::nullopt, prepare},
      {bad_cycle(4, 4), linked(), std::nullopt, "Save your project in Cubase first."},
      {bad_cycle(4, 4), linked(), SONG, "Type an instrument first."},
      {input(" \u3000\t"), linked(), SONG, "Type an instrument first."},
      {[&] {
         CreateInput in = input();
         in.start_beats = 16;
         return in;
       }(),
       linked(), SONG, cycle},
      {[&] {
         CreateInput in = input();
         in.start_beats = 20;
         return in;
       }(),
       linked(), SONG, cycle},
      {[&] {
         CreateInput in = input();
         // Comparisons with NaN are false, so a test for start >= end alone would let this
         // through.
         in.start_beats = nan;
         return in;
       }(),
       linked(), SONG, cycle},
      {[&] {
         CreateInput in = input();
         // Infinity does lie after the start at 8, so order is not enough and the ends must be
         // finite as well.
         in.end_beats = inf;
         return in;
       }(),
       linked(), SONG, cycle},
  };
  for (const Case& c : cases) {
    auto got = create(c.in, c.link, c.project);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.refusal);
  }
  EXPECT_TRUE(engine.chats.chats.empty());
  EXPECT_TRUE(engine.running_runs.empty());
  // The count stands at 1 before any create, and a successful one raises it to 2.
  EXPECT_EQ(engine.change_count, 1u);
  EXPECT_EQ(w.threads_started(), 0u);
}

TEST_F(StartCreateTest, RecordsTheRequestInANewChatAndStartsTheRun) {
  auto id = create(input(" Backing_Vocals "));
  ASSERT_TRUE(id.has_value()) << id.error();
  EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9a-f]{32}")));
  ASSERT_EQ(engine.chats.chats.size(), 1u);
  const Chat& chat = engine.chats.chats[0];
  EXPECT_TRUE(std::regex_match(chat.id, std::regex("[0-9a-f]{32}")));
  EXPECT_NE(chat.id, *id);
  EXPECT_EQ(chat.title, "Backing Vocals \u00b7 warm funk");
  EXPECT_EQ(chat.project_path, "/p/Song.cpr");
  EXPECT_EQ(chat.project_name, "Song");
  EXPECT_EQ(chat.owner_key, "oauth:u1");
  const int64_t now = wall_ms(w.clock);
  EXPECT_EQ(chat.updated_at, now);
  ASSERT_EQ(chat.requests.size(), 1u);
  const Request& r = chat.requests[0];
  EXPECT_EQ(r.id, *id);
  // Underscores turn into spaces in the chat title only; the request keeps the trimmed name as
  // given.
  EXPECT_EQ(r.instrument, "Backing_Vocals");
  EXPECT_EQ(r.styles, "warm funk");
  EXPECT_EQ(r.lyrics, "la");
  EXPECT_EQ(r.start_beats, 8);
  EXPECT_EQ(r.end_beats, 16);
  EXPECT_EQ(r.tempo, 121);
  EXPECT_EQ(r.created_at, now);
  EXPECT_EQ(r.origin, "create");
  EXPECT_FALSE(r.done);
  EXPECT_EQ(r.stage, "Thinking\u2026");
  EXPECT_TRUE(r.takes.empty());
  EXPECT_FALSE(r.error.has_value());
  // Asserted before the next line because operator[] would insert an empty entry for an unknown
  // id.
  ASSERT_TRUE(engine.running_runs.contains(*id));
  EXPECT_FALSE(engine.running_runs[*id]->load());
  EXPECT_EQ(w.threads_started(), 2u);  // the history save and the run
  EXPECT_EQ(engine.change_count, 2u);
}

// Stems are held between 1 and 10, so 25 becomes 10 and 0 becomes 1. A single stem is not
// mentioned in the title, which leaves just "Bass" once the styles are blank too.
TEST_F(StartCreateTest, StemsAreClampedInTheChatTitle) {
  CreateInput in = input();
  in.stems = 25;
  ASSERT_TRUE(create(in).has_value());
  EXPECT_EQ(engine.chats.chats[0].title, "10 stems \u00b7 Bass \u00b7 warm funk");
  // An existing chat keeps its title, so it has to go before the next create can produce a new
  // one.
  engine.chats.chats.clear();
  in.stems = 0;
  in.styles = "  ";
  ASSERT_TRUE(create(in).has_value());
  EXPECT_EQ(engine.chats.chats[0].title, "Bass");
}

TEST_F(StartCreateTest, ASecondCreateReusesTheChatAndMovesItsTime) {
  ASSERT_TRUE(create(input()).has_value());
  // Without this step both creates would carry the same time, and the check on updated_at could
  // not tell whether it moved.
  w.clock.advance(std::chrono::seconds(5));
  ASSERT_TRUE(create(input("Drums")).has_value());
  ASSERT_EQ(engine.chats.chats.size(), 1u);
  EXPECT_EQ(engine.chats.chats[0].requests.size(), 2u);
  EXPECT_EQ(engine.chats.chats[0].updated_at, wall_ms(w.clock));
  EXPECT_EQ(engine.chats.chats[0].title, "Bass \u00b7 warm funk");  // the first run named it
}

// The request goes to the most recently updated chat of the same project and owner. The first two
// tie at 7, and the one later in the list wins. The third is newest at 99 but belongs to another
// owner, so ownership has to be checked before time.
TEST_F(StartCreateTest, OnATieTheLaterChatReceivesTheRequest) {
  for (const char* id : {"first", "second"}) {
    Chat c;
    c.id = id;
    c.project_path = "/p/Song.cpr";
    c.owner_key = "oauth:u1";
    c.updated_at = 7;
    engine.chats.chats.push_back(c);
  }
  Chat other = engine.chats.chats[0];
  other.id = "other-user";
  other.owner_key = "oauth:u2";
  other.updated_at = 99;
  engine.chats.chats.push_back(other);
  ASSERT_TRUE(create(input()).has_value());
  EXPECT_TRUE(engine.chats.chats[0].requests.empty());
  EXPECT_EQ(engine.chats.chats[1].requests.size(), 1u);
  EXPECT_TRUE(engine.chats.chats[2].requests.empty());
}

// A model missing from the list is replaced by the first one listed, so "gone" becomes "m1", while
// "m2" is kept. With an empty list there is nothing to check against and the setting passes
// through unchanged.
TEST_F(StartCreateTest, RunParametersFromInputAndSettings) {
  engine.settings.weirdness = 0.9f;
  engine.settings.style_influence = 0.1f;
  engine.settings.audio_influence = 0.7f;
  engine.settings.auto_insert = false;
  engine.settings.model = "gone";
  engine.models = {ModelInfo{"m1", "One", 10}, ModelInfo{"m2", "Two", 20}};
  CreateInput in = input(" Bass ");
  // Both parts of the time signature are raised to at least 1.
  in.ts_num = 0;
  in.ts_den = 0;
  Request r;
  r.id = "r1";
  r.instrument = "Bass";
  // The stem count comes from the last argument, 3, not from the input's 1, and the instrument
  // from the request, which already holds it trimmed.
  CreateRunParams p = create_run_params(engine, in, r, linked("sp-9"), 3);
  EXPECT_EQ(p.request_id, "r1");
  EXPECT_EQ(p.instrument, "Bass");
  EXPECT_EQ(p.styles, " warm funk ");
  EXPECT_EQ(p.model, "m1");
  EXPECT_EQ(p.studio_project_id, "sp-9");
  EXPECT_EQ(p.stems, 3u);
  EXPECT_EQ(p.ts_num, 1u);
  EXPECT_EQ(p.ts_den, 1u);
  EXPECT_EQ(p.weirdness, 0.9f);
  EXPECT_EQ(p.style_influence, 0.1f);
  EXPECT_EQ(p.audio_influence, 0.7f);
  EXPECT_FALSE(p.auto_insert);
  engine.settings.model = "m2";
  EXPECT_EQ(create_run_params(engine, in, r, linked(), 1).model, "m2");
  engine.models.clear();
  engine.settings.model = "anything";
  EXPECT_EQ(create_run_params(engine, in, r, linked(), 1).model, "anything");
}

// The link still carries "oauth:u1", so the empty key shows that a chat's owner is taken from the
// session and not from the link.
TEST_F(StartCreateTest, SignedOutUsesAnEmptyOwnerKey) {
  replace_session(*engine.session, std::nullopt);
  ASSERT_TRUE(create(input()).has_value());
  EXPECT_EQ(engine.chats.chats[0].owner_key, "");
}

// A thread that cannot start must leave no trace, and the error reaches the caller as an
// exception. The first half has an existing chat, which must get back its old requests and time;
// the second starts with none, so the newly made chat must vanish as well.
TEST_F(StartCreateTest, RefusedThreadRollsTheRequestBack) {
  ASSERT_TRUE(create(input()).has_value());
  Chats before = engine.chats;
  const uint64_t count = engine.change_count;
  // Set only after the first create, which needs its threads to start.
  w.spawner.set_mode(RecordingSpawner::Mode::Refuse);
  EXPECT_THROW(create(input("Drums")), ThreadStartError);
  EXPECT_EQ(engine.chats, before);
  EXPECT_EQ(engine.running_runs.size(), 1u);
  EXPECT_EQ(engine.change_count, count);
  engine.chats.chats.clear();
  engine.running_runs.clear();
  EXPECT_THROW(create(input("Drums")), ThreadStartError);
  EXPECT_TRUE(engine.chats.chats.empty());
  EXPECT_TRUE(engine.running_runs.empty());
}

// Goes through start_create, which finds the link and project itself. This engine has no link, so
// the first refusal in the order applies.
TEST_F(StartCreateTest, WithoutAKnownProjectCreateIsRefused) {
  auto got = start_create(engine, input());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "Prepare your project first, so Lyvo can hear it.");
}

TEST(ChatTitle, Examples) {
  EXPECT_EQ(chat_title("Backing_Vocals", " airy pop ", 3),
            "3 stems \u00b7 Backing Vocals \u00b7 airy pop");
  EXPECT_EQ(chat_title("Bass", "", 1), "Bass");
  EXPECT_EQ(chat_title("A_B_C", "\t", 2), "2 stems \u00b7 A B C");
  std::string long_styles(200, 'x');
  std::string title = chat_title("\u00e9", long_styles, 1);
  EXPECT_EQ(title, "\u00e9 \u00b7 " + std::string(96, 'x'));  // 100 characters, not bytes
}

}  // namespace
}  // namespace quenlo
