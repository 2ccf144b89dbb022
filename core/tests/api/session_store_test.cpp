/*
 * Saves, loads and deletes a session in a private file or, through a command-line tool, in the
 * Keychain; a stub that records its calls plays the tool. A set data folder variable, even an
 * empty one, selects the file alone. Without it the tool is asked first, and the file under HOME
 * serves when the tool refuses, fails, hangs or returns something unreadable. A test therefore
 * chooses the mode first, with use_data_variable or keychain_mode_file, then works on the store
 * and inspects the file and the recorded calls.
 */
#include "api/session_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "api/api_context.h"
#include "base/log.h"
#include "hostile_files.h"
#include "map_env.h"
#include "temp_dir.h"
#include "test_seams.h"

namespace quenlo {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::SecurityStub;
using test::TempDir;
using test::TestSeams;
using test::write_file;

// The token tells copies apart when a test has to show which source a load used. The display name
// mixes quotes, a backslash, accented and Japanese letters and an emoji, so it passes through
// every kind of escaping.
Session sample(const std::string& token = "at") {
  Session s;
  s.access_token = token;
  s.refresh_token = "rt";
  s.expires_at = 1'765'800'000'123;
  s.api_base = "https://api.lyvo.ai";
  s.display_name = "Zoë \"Z\" \\ 東京 🎵";
  s.handle = "zoe";
  s.user_id = "u-1";
  return s;
}

// The data folder holds the file; the stub stands in for the Keychain tool.
class SessionStoreTest : public ::testing::Test {
 protected:
  // The order of these members matters: the stub is placed inside dir, env refers into t, and
  // store is built from both, so each has to come after what it uses.
  TempDir dir;
  SecurityStub stub{dir / "bin"};
  TestSeams t;
  MapEnv& env = t.env;
  // The real tool runner starts the stub, as it would start the Keychain tool.
  ApiContext store{Seams{t.clock, t.sleeper, env, t.spawner, system_tool_runner(), t.opener,
                         system_socket_wait(), system_waiter()},
                   ServiceConfig{}, SessionStore{}};

  // Points the store at the stub before any test body runs, so that no test reaches the user's
  // real Keychain.
  SessionStoreTest() { store.store.security_tool = stub.path(); }
  void use_data_variable(const std::string& value) { env.set(DATA_DIR_VAR, value); }
  // Without the variable the data folder lies under HOME.
  fs::path keychain_mode_file() {
    // Setting HOME is a side effect the tests rely on, so they call this before using the store
    // even when they ignore the path. The folder itself is not created: a save makes it, but a
    // test that writes the file directly has to create it first.
    env.set("HOME", (dir / "home").string());
    return dir / "home" / "Library" / "Application Support" / "Lyvo Cubase Quenlo" / ".session";
  }
};

TEST_F(SessionStoreTest, WithTheDataVariableOnlyThePrivateFileIsUsed) {
  use_data_variable(dir.path().string());
  save_session(sample(), store);
  fs::path file = dir / ".session";
  EXPECT_EQ(read_file(file), session_json(sample()));
  // Read and write for the owner only, because the file holds the tokens as plain text.
  EXPECT_EQ(test::file_mode(file), 0600u);
  EXPECT_FALSE(fs::exists(dir / ".session.tmp"));
  EXPECT_EQ(load_stored_session(store), sample());
  write_file(dir / ".session.tmp", "left over");
  // What a save cut short between its temporary and the rename leaves: it holds tokens too.
  write_file(dir / ".session.0123456789abcdef.tmp", "left over");
  delete_stored_session(store);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(dir / ".session.tmp"));
  EXPECT_FALSE(fs::exists(dir / ".session.0123456789abcdef.tmp"));
  EXPECT_FALSE(load_stored_session(store).has_value());
  // Zero calls after a save, two loads and a delete: in this mode not even the delete asks the
  // tool.
  EXPECT_EQ(stub.calls(), 0);
}

TEST_F(SessionStoreTest, AnEmptyDataVariableStillKeepsTheKeychainOut) {
  use_data_variable("");
  fs::path old_cwd = fs::current_path();
  fs::current_path(dir.path());  // an empty folder name is the working folder
  save_session(sample(), store);
  // Results are only gathered here and checked after the old working folder is back, since that
  // folder belongs to the whole process and later tests depend on it.
  auto loaded = load_stored_session(store);
  delete_stored_session(store);
  bool left = fs::exists(dir / ".session");
  fs::current_path(old_cwd);
  EXPECT_EQ(loaded, sample());
  EXPECT_FALSE(left);
  EXPECT_EQ(stub.calls(), 0);
}

TEST_F(SessionStoreTest, SaveHandsTheJsonToTheToolThroughStandardInput) {
  fs::path file = keychain_mode_file();
  save_session(sample(), store);
  ASSERT_EQ(stub.calls(), 1);
  // With -i the tool reads its commands from standard input. The tokens thus stay out of the
  // argument list, which other processes can see.
  EXPECT_EQ(stub.argv(1), std::vector<std::string>{"-i"});
  std::string command = stub.stdin_text(1);
  const std::string prefix = "add-generic-password -U -s \"Lyvo Cubase Quenlo\" -a \"session\" -X ";
  ASSERT_TRUE(command.starts_with(prefix)) << command;
  ASSERT_TRUE(command.ends_with("\n"));
  // Cuts off the fixed prefix and the final line break, leaving the hex digits given to -X.
  std::string hex = command.substr(prefix.size(), command.size() - prefix.size() - 1);
  std::string stored = test::hex_decode(hex);
  EXPECT_EQ(stored, ascii_json(session_json(sample())));
  // Each stored byte must be printable ASCII. Where char is signed, a byte of 0x80 or more is
  // negative and fails the first comparison, so it is caught as well.
  EXPECT_TRUE(
      std::all_of(stored.begin(), stored.end(), [](char c) { return c > 0x1F && c < 0x7F; }));
  EXPECT_EQ(read_session_json(stored).value(), sample());
  EXPECT_EQ(command.find("\"at\""), std::string::npos);  // never the JSON text itself
  // Once the tool has accepted the item, no second copy of the tokens may be left in the file.
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(SessionStoreTest, LoadTrimsTheToolsLineBreak) {
  keychain_mode_file();
  stub.set_item(ascii_json(session_json(sample())));  // the stub adds the line break
  EXPECT_EQ(load_stored_session(store), sample());
  // Calls are numbered from 1. The service and account names have to match those used by the save,
  // or the item would not be found.
  EXPECT_EQ(stub.argv(1), (std::vector<std::string>{"find-generic-password", "-s",
                                                    "Lyvo Cubase Quenlo", "-a", "session", "-w"}));
  EXPECT_EQ(stub.stdin_text(1), "");
}

TEST_F(SessionStoreTest, RefusedKeychainWriteGoesToTheFileButAnOlderItemStillWins) {
  fs::path file = keychain_mode_file();
  stub.set_item(session_json(sample("older")));
  // Only adding fails; lookups still work. After the save the file holds "newer" and the Keychain
  // "older", and the load returns "older" because a readable item ends the search before the file
  // is opened.
  stub.set_add_exit(1);
  save_session(sample("newer"), store);
  EXPECT_EQ(read_file(file), session_json(sample("newer")));
  EXPECT_EQ(test::file_mode(file), 0600u);
  EXPECT_EQ(load_stored_session(store).value().access_token, "older");
}

TEST_F(SessionStoreTest, KeychainErrorOnStandardErrorCountsAsRefused) {
  fs::path file = keychain_mode_file();
  // Only the error text is set here, not an exit code, so the message alone has to make the save
  // fall back to the file.
  stub.set_add_stderr(
      "security: SecKeychainItemCreateFromContent: User interaction is not allowed.");
  save_session(sample(), store);
  EXPECT_EQ(read_file(file), session_json(sample()));
}

TEST_F(SessionStoreTest, MissingToolFallsBackToTheFile) {
  fs::path file = keychain_mode_file();
  store.store.security_tool = (dir / "no-such-tool").string();
  save_session(sample(), store);
  EXPECT_EQ(read_file(file), session_json(sample()));
  EXPECT_EQ(load_stored_session(store), sample());
}

TEST_F(SessionStoreTest, HangingToolIsStoppedAndTheFileServes) {
  fs::path file = keychain_mode_file();
  stub.set_hang();
  // Save and load each start the hanging tool and wait out this limit before turning to the file,
  // so it is kept short.
  store.store.tool_timeout = std::chrono::milliseconds(200);
  save_session(sample(), store);
  EXPECT_EQ(read_file(file), session_json(sample()));
  EXPECT_EQ(load_stored_session(store), sample());
}

TEST_F(SessionStoreTest, BadKeychainItemsFallThroughToTheFile) {
  fs::path file = keychain_mode_file();
  fs::create_directories(file.parent_path());
  write_file(file, session_json(sample("from-file")));
  std::string no_scope = session_json(sample());
  // The new name is as long as the old one, so the JSON stays well formed and only the required
  // key is missing.
  no_scope.replace(no_scope.find("\"scope\""), 7, "\"scopf\"");
  std::string exponent = session_json(sample());
  // Swaps the 13 digits for a valid JSON number in exponent form, which the reader does not accept
  // as an integer.
  exponent.replace(exponent.find("1765800000123"), 13, "1.7e12");
  for (const std::string& item : {no_scope, exponent, std::string("not json")}) {
    stub.set_item(item);
    EXPECT_EQ(load_stored_session(store).value().access_token, "from-file") << item;
  }
  // Removes the stub's stored item, so the lookup finds nothing, as on a machine where no session
  // was ever saved.
  fs::remove(dir / "bin" / "item");  // no item at all
  EXPECT_EQ(load_stored_session(store).value().access_token, "from-file");
}

TEST_F(SessionStoreTest, InvalidFileLoadsAsNone) {
  use_data_variable(dir.path().string());
  std::string missing_key = session_json(sample());
  missing_key.replace(missing_key.find("\"email\""), 7, "\"mail!\"");
  // A missing key, an empty file and bytes that are not UTF-8 all load as no session; the caller
  // gets no exception.
  for (const std::string& bytes : {missing_key, std::string(), std::string("\xFF\xFE")}) {
    write_file(dir / ".session", bytes);
    EXPECT_FALSE(load_stored_session(store).has_value()) << bytes;
  }
}

TEST_F(SessionStoreTest, EmptyProfileSavesAndLoadsUnchanged) {
  use_data_variable(dir.path().string());
  Session s;
  s.access_token = "a";
  s.refresh_token = "r";
  s.expires_at = 1;
  save_session(s, store);
  EXPECT_EQ(load_stored_session(store), s);
}

TEST_F(SessionStoreTest, DeleteAsksTheToolAndRemovesBothFiles) {
  fs::path file = keychain_mode_file();
  fs::create_directories(file.parent_path());
  write_file(file, "x");
  // A leading dot does not start an extension, so .session has none and this gives .session.tmp,
  // not .tmp.
  write_file(fs::path(file).replace_extension("tmp"), "y");
  delete_stored_session(store);
  ASSERT_EQ(stub.calls(), 1);
  EXPECT_EQ(stub.argv(1), (std::vector<std::string>{"delete-generic-password", "-s",
                                                    "Lyvo Cubase Quenlo", "-a", "session"}));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(fs::path(file).replace_extension("tmp")));
}

// The engine step, the token refresh and the account refresh each save from a thread of their own.
TEST_F(SessionStoreTest, TwoThreadsSavingTheSessionNeverLeaveItUnreadable) {
  use_data_variable(dir.path().string());
  // Gives the reader a complete file from the start, so a load that finds nothing later counts as
  // a failure. This is also why the plain sample is an accepted value below.
  save_session(sample(), store);
  std::atomic<bool> stop{false};
  // Long enough for two writes to overlap, and of different lengths, so a mix shows.
  Session first = sample("a-token"), second = sample("b-token");
  first.display_name = std::string(60'000, 'a');
  second.display_name = std::string(50'000, 'b');
  std::atomic<int> reads{0}, missing{0};
  std::thread reader([&] {
    while (!stop.load()) {
      ++reads;
      auto loaded = load_stored_session(store);
      // An empty result differs from all three sessions, so this counts a missing or unreadable
      // file as well as a mixture of two writes.
      if (loaded != sample() && loaded != first && loaded != second) ++missing;
    }
  });
  auto writer = [&](const Session& s) {
    for (int i = 0; i < 200; ++i) save_session(s, store);
  };
  std::thread a(writer, std::cref(first));
  std::thread b(writer, std::cref(second));
  // Both writers finish before stop is set, so the reader keeps loading for as long as saves are
  // going on.
  a.join();
  b.join();
  stop = true;
  reader.join();
  EXPECT_EQ(missing.load(), 0) << "of " << reads.load() << " reads";
  auto last = load_stored_session(store);
  // Which thread saves last is left open, but the file must hold one of the two sessions whole.
  EXPECT_TRUE(last == first || last == second);
  EXPECT_EQ(test::file_mode(dir / ".session"), 0600u);
}

// A pipe, folder or device as .session: the load finds none at once; a save replaces it.
TEST_F(SessionStoreTest, ASessionFileThatIsNoRegularFileLoadsAsNoneWithoutWaiting) {
  use_data_variable(dir.path().string());
  for (const auto& c : test::hostile_shapes()) {
    test::make_shape(dir / ".session", c.shape);
    // Starts filled, so the check below passes only if the load really ran and reported none.
    std::optional<Session> loaded = sample();
    // Opening a pipe that has no writer can block forever. The time limit turns such a wait into a
    // failed test instead of a hanging run.
    ASSERT_TRUE(test::returns_within([&] { loaded = load_stored_session(store); }, dir.path()))
        << c.name;
    EXPECT_FALSE(loaded.has_value()) << c.name;
    // A POSIX rename cannot put a file over a folder, so the save is tried with the other shapes
    // only.
    if (c.shape == test::Shape::Folder) continue;
    ASSERT_TRUE(test::returns_within([&] { save_session(sample(), store); }, dir.path()));
    EXPECT_EQ(load_stored_session(store), sample()) << c.name;
  }
}

TEST(AsciiJsonTest, EscapesEveryNonAsciiCharacter) {
  // Characters up to U+FFFF take one escape. The note is U+1F3B5 and takes a surrogate pair: less
  // 0x10000 it is 0xF3B5, whose upper bits 0x3C give d83c and whose lower ten bits 0x3B5 give
  // dfb5.
  EXPECT_EQ(ascii_json(R"({"a":"é東🎵"})"), R"({"a":"\u00e9\u6771\ud83c\udfb5"})");
  EXPECT_EQ(ascii_json("plain"), "plain");
}

}  // namespace
}  // namespace quenlo
