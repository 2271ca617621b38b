/*
 * Runs the session store on real files in a temporary workspace. Listing is the centre: it goes
 * through the session files, takes known ones from the index, reads those the index lacks, and
 * brings the index up to date, so a listing call is also a write. Most tests therefore put raw
 * bytes in place, list, and then look at the index and the order. The others check that bad ids
 * touch nothing, that saving updates file and index together, and that evicted messages go to a
 * separate log.
 */
#include "sessions/session_store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::sessions {
namespace {

namespace stdfs = std::filesystem;

class TempWorkspace {
 public:
  TempWorkspace() : dir_("vessarin-sessions") {}
  const stdfs::path& root() const { return dir_.path(); }

 private:
  // Held as a member so that the folder lasts as long as the test that uses it.
  vessarin::testing::TempDir dir_;
};

using vessarin::testing::read_text;

// Bytes as they are on disk, not through the store.
void write_raw(const stdfs::path& p, const std::string& text) { vessarin::testing::write_text(p, text); }

class SessionStore : public ::testing::Test {
 protected:
  TempWorkspace ws;
  // Used for records that carry no times of their own.
  ManualClock clock{1'765'916'725'123};
  stdfs::path dir() const { return sessions_dir(ws.root()); }

  // Writes the file behind the store's back, so no index entry arises until something is listed.
  // The updated time decides the place in the listing.
  void write_session(const std::string& id, const std::string& updated, int turns = 0,
                     const std::string& prompt = "hello") {
    Json j = {{"id", id}, {"agentKind", "claude"}, {"createdAt", "2025-01-01T00:00:00.000Z"},
              {"updatedAt", updated}, {"firstUserPrompt", prompt}, {"turns", Json::array()}};
    for (int i = 0; i < turns; ++i) j["turns"].push_back({{"n", i}});
    write_raw(dir() / (id + ".json"), j.dump(2));
  }
  // Each call may rewrite the index, so tests that look at it afterwards depend on this call.
  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    for (const auto& s : list_saved_sessions(ws.root(), clock)) ids.push_back(s.id);
    return ids;
  }
  // Reads the index text directly, independent of the store's own loader.
  nlohmann::json index_on_disk() { return nlohmann::json::parse(read_text(session_index_path(ws.root()))); }
};

TEST_F(SessionStore, PathsLiveInTheWorkspaceSessionsFolder) {
  EXPECT_EQ(dir(), ws.root() / ".vessarin" / "sessions");
  EXPECT_EQ(session_index_path(ws.root()), dir() / "index.json");
  EXPECT_EQ(*session_file_path(ws.root(), "0123abcd"), dir() / "0123abcd.json");
  EXPECT_EQ(*evicted_messages_path(ws.root(), "0123abcd"), dir() / "0123abcd.evicted.jsonl");
}

TEST_F(SessionStore, RefusesIdsThatWouldLeaveTheFolder) {
  // A file outside the sessions folder that a traversing id would reach.
  write_raw(ws.root() / ".vessarin" / "secret.json", R"({"id":"0123abcd"})");
  // Both bait files hold valid records, so a traversing id that got through would be read
  // successfully and fail the test. From the sessions folder, "../secret" leads to the first and
  // "../../0123abcd" to this one.
  write_raw(ws.root() / "0123abcd.json", R"({"id":"0123abcd"})");
  // All four operations must refuse: building the path, reading, appending and saving.
  for (const char* id : {"../secret", "../../0123abcd", "../sessions/../secret", "/etc/passwd", ""}) {
    auto path = session_file_path(ws.root(), id);
    ASSERT_FALSE(path.ok()) << id;
    EXPECT_EQ(path.error().message, "Invalid session id.");
    EXPECT_FALSE(read_chat_session(ws.root(), id, clock)) << id;
    EXPECT_FALSE(append_evicted_messages(ws.root(), id, {Json{{"role", "user"}}}).ok()) << id;
    SavedSession s;
    s.id = id;
    EXPECT_FALSE(save_chat_session(ws.root(), s).ok()) << id;
  }
  // The refusal comes before any folder is created.
  EXPECT_FALSE(stdfs::exists(dir()));
  EXPECT_FALSE(stdfs::exists(ws.root() / "secret.evicted.jsonl"));
}

TEST_F(SessionStore, EmptyOrMissingFolderListsNothingAndWritesNoIndex) {
  EXPECT_TRUE(listed_ids().empty());
  // The second listing has an existing but empty folder, which must not produce an index either.
  stdfs::create_directories(dir());
  EXPECT_TRUE(listed_ids().empty());
  EXPECT_FALSE(stdfs::exists(session_index_path(ws.root())));
}

TEST_F(SessionStore, DeletedIndexIsRebuiltFromTheSessionFiles) {
  write_session("aaaaaaaa", "2025-03-01T00:00:00.000Z", 2, "first");
  write_session("bbbbbbbb", "2025-03-03T00:00:00.000Z", 0, "second");
  write_session("cccccccc", "2025-03-02T00:00:00.000Z", 1, "third");
  // The newest update comes first, whatever the names: 3 March, 2 March, 1 March.
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"bbbbbbbb", "cccccccc", "aaaaaaaa"}));

  auto index = index_on_disk();
  ASSERT_EQ(index.size(), 3u);
  EXPECT_EQ(index["aaaaaaaa"]["turnCount"], 2);
  EXPECT_EQ(index["cccccccc"]["firstUserPrompt"], "third");
  EXPECT_EQ(read_text(session_index_path(ws.root())).find('\n'), std::string::npos);  // compact

  // Nothing is lost with the index, since every entry can be derived again from its session file.
  stdfs::remove(session_index_path(ws.root()));
  EXPECT_EQ(listed_ids().size(), 3u);
  EXPECT_EQ(index_on_disk().size(), 3u);
}

// A listing trusts the index for each id it knows, so a session file changed without the store
// keeps its old summary.
TEST_F(SessionStore, KnownSessionsAreServedFromTheIndexWithoutReadingTheirFiles) {
  write_session("aaaaaaaa", "2025-03-01T00:00:00.000Z", 1, "original");
  ASSERT_EQ(listed_ids().size(), 1u);
  // The time is taken after the first listing, which created the index, and must survive the
  // second.
  const auto before = stdfs::last_write_time(session_index_path(ws.root()));
  // Changing the file behind the index's back is not noticed: the file is not opened again.
  write_session("aaaaaaaa", "2025-03-09T00:00:00.000Z", 5, "edited");
  auto listed = list_saved_sessions(ws.root(), clock);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].first_user_prompt, "original");
  EXPECT_EQ(stdfs::last_write_time(session_index_path(ws.root())), before);  // unchanged, not rewritten
}

TEST_F(SessionStore, CorruptIndexIsRepairedWithoutLosingSessions) {
  write_session("aaaaaaaa", "2025-03-01T00:00:00.000Z");
  write_session("bbbbbbbb", "2025-03-02T00:00:00.000Z");
  // Beside broken JSON, these are valid texts with one wrong entry: no turnCount, a negative,
  // textual or fractional one, or an id that is no string. A single bad entry makes the loader
  // give up the whole index.
  const char* corrupt[] = {
      "{not json",
      "[1,2,3]",
      R"({"aaaaaaaa":{"id":"aaaaaaaa","agentKind":"claude","createdAt":"x","updatedAt":"y","firstUserPrompt":"z"}})",
      R"({"aaaaaaaa":{"id":"aaaaaaaa","agentKind":"claude","createdAt":"x","updatedAt":"y","firstUserPrompt":"z","turnCount":-1}})",
      R"({"aaaaaaaa":{"id":"aaaaaaaa","agentKind":"claude","createdAt":"x","updatedAt":"y","firstUserPrompt":"z","turnCount":"3"}})",
      R"({"aaaaaaaa":{"id":"aaaaaaaa","agentKind":"claude","createdAt":"x","updatedAt":"y","firstUserPrompt":"z","turnCount":1.5}})",
      R"({"aaaaaaaa":{"id":null,"agentKind":"claude","createdAt":"x","updatedAt":"y","firstUserPrompt":"z","turnCount":1}})",
      R"({"aaaaaaaa":{"id":["aaaaaaaa"],"agentKind":"claude","createdAt":"x","updatedAt":"y","firstUserPrompt":"z","turnCount":1}})",
      R"({"aaaaaaaa":null})",
      R"({"aaaaaaaa":[]})",
      R"({} trailing)",
      "\"index\"",
      "",
  };
  for (const char* text : corrupt) {
    write_raw(session_index_path(ws.root()), text);
    EXPECT_TRUE(load_session_index(ws.root()).empty()) << text;
    // Had the bad entry been used, its updatedAt of "y" would sort aaaaaaaa first, as letters come
    // after digits.
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"bbbbbbbb", "aaaaaaaa"})) << text;
    // The listing itself repaired the file, so the loader now finds both sessions again.
    EXPECT_EQ(load_session_index(ws.root()).size(), 2u) << text;
  }
}

// Unknown members, even nested ones, are skipped and do not count as damage.
TEST_F(SessionStore, IndexEntriesMayCarryUnknownMembers) {
  write_session("aaaaaaaa", "2025-03-01T00:00:00.000Z");
  write_raw(session_index_path(ws.root()),
            R"({"aaaaaaaa":{"extra":{"deep":[1,{"x":null}]},"id":"aaaaaaaa","agentKind":"grok","createdAt":"c",)"
            R"("updatedAt":"u","firstUserPrompt":"from the index","turnCount":7,"flag":true}})");
  auto index = load_session_index(ws.root());
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index.at("aaaaaaaa"), (SessionSummary{"aaaaaaaa", "grok", "c", "u", "from the index", 7}));
  auto listed = list_saved_sessions(ws.root(), clock);
  ASSERT_EQ(listed.size(), 1u);
  // The file says "hello"; this text shows that the entry was used and not rebuilt.
  EXPECT_EQ(listed[0].first_user_prompt, "from the index");
}

// The entry is dropped from the file on disk as well as from the result.
TEST_F(SessionStore, EntriesOfDeletedFilesLeaveTheIndex) {
  write_session("aaaaaaaa", "2025-03-01T00:00:00.000Z");
  write_session("bbbbbbbb", "2025-03-02T00:00:00.000Z");
  ASSERT_EQ(listed_ids().size(), 2u);
  stdfs::remove(dir() / "aaaaaaaa.json");
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"bbbbbbbb"});
  auto index = index_on_disk();
  EXPECT_EQ(index.size(), 1u);
  EXPECT_TRUE(index.contains("bbbbbbbb"));
}

// The name has to be a valid id followed by exactly ".json". "notes" is not hex, "1234567" is one
// character short, and the last two have other endings, though the contents of most would pass as
// records.
TEST_F(SessionStore, OnlyFilesNamedByASessionIdAreSessions) {
  write_session("DEADBEEF-0000", "2025-03-01T00:00:00.000Z");
  write_raw(dir() / "notes.json", R"({"id":"0123abcd"})");
  write_raw(dir() / "1234567.json", R"({"id":"1234567"})");
  write_raw(dir() / "0123abcd.evicted.jsonl", "{}\n");
  write_raw(dir() / "0123abcd.txt", R"({"id":"0123abcd"})");
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"DEADBEEF-0000"});
}

// A broken file neither stops the listing nor gets an entry: one has no id, one has an invalid id
// and one is not JSON.
TEST_F(SessionStore, UnreadableFilesAreSkippedAndStayOutOfTheIndex) {
  write_session("aaaaaaaa", "2025-03-01T00:00:00.000Z");
  write_raw(dir() / "bbbbbbbb.json", R"({"title":"no id"})");
  write_raw(dir() / "cccccccc.json", R"({"id":"two words"})");
  write_raw(dir() / "dddddddd.json", "{broken");
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"aaaaaaaa"});
  EXPECT_EQ(index_on_disk().size(), 1u);
  EXPECT_FALSE(read_chat_session(ws.root(), "bbbbbbbb", clock));
  EXPECT_FALSE(read_chat_session(ws.root(), "cccccccc", clock));
}

// The file is found by its name, but the id inside is the one returned, even when the two differ.
TEST_F(SessionStore, ReadingTakesTheStoredIdAndDefaults) {
  write_raw(dir() / "aaaaaaaa.json", R"({"id":"ffffffff","agentKind":"Grok"})");
  auto s = read_chat_session(ws.root(), "aaaaaaaa", clock);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->id, "ffffffff");
  EXPECT_EQ(s->agent_kind, "claude");
  EXPECT_EQ(s->created_at, "2025-12-16T20:25:25.123Z");
  // A missing file gives no value, the same result as an unreadable one.
  EXPECT_FALSE(read_chat_session(ws.root(), "99999999", clock));
}

// Equal times must not reorder sessions. The system does not promise any folder order, so the test
// reads the actual one and does not assume it follows the names.
TEST_F(SessionStore, EqualTimesKeepTheFolderOrder) {
  for (const char* id : {"11111111", "22222222", "33333333", "44444444"}) write_session(id, "2025-03-01T00:00:00.000Z");
  std::vector<std::string> folder_order;
  for (const auto& e : stdfs::directory_iterator(dir())) {
    // The ids are eight characters long, so this cuts off the extension.
    const std::string name = e.path().filename().string();
    if (name != "index.json") folder_order.push_back(name.substr(0, 8));
  }
  // The first call reads the session files and writes the index.
  EXPECT_EQ(listed_ids(), folder_order);
  EXPECT_EQ(listed_ids(), folder_order);  // and again when served from the index
}

TEST_F(SessionStore, SavingWritesTheRecordAndItsIndexEntry) {
  SavedSession s;
  s.id = "0123abcd";
  s.agent_kind = "grok";
  s.created_at = "2025-03-01T00:00:00.000Z";
  s.updated_at = "2025-03-02T00:00:00.000Z";
  s.first_user_prompt = summarize_first_prompt("fix\n\nthe   build");
  s.turns = {Json{{"k", 1}}, Json{{"k", 2}}};
  // Saving needs no listing to follow: the index already has the entry when this returns.
  ASSERT_TRUE(save_chat_session(ws.root(), s).ok());

  const std::string text = read_text(dir() / "0123abcd.json");
  EXPECT_NE(text.find("\n  \"agentKind\": \"grok\""), std::string::npos);  // two-space form
  auto index = load_session_index(ws.root());
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index.at("0123abcd").first_user_prompt, "fix the build");
  EXPECT_EQ(index.at("0123abcd").turn_count, 2u);

  auto back = read_chat_session(ws.root(), "0123abcd", clock);
  ASSERT_TRUE(back);
  // The entry written on saving equals the one derived from the file, so a rebuilt index would
  // agree with it.
  EXPECT_EQ(summary_from_session(*back), index.at("0123abcd"));
}

TEST_F(SessionStore, EvictedMessagesAreOnlyAppended) {
  // With no messages the call succeeds and creates nothing, not even the folder.
  EXPECT_TRUE(append_evicted_messages(ws.root(), "0123abcd", {}).ok());
  EXPECT_FALSE(stdfs::exists(dir()));

  // The newline inside the content is escaped in the file, which keeps each message on a line of
  // its own.
  ASSERT_TRUE(append_evicted_messages(ws.root(), "0123abcd", {Json{{"role", "user"}, {"content", "a\nb"}}}).ok());
  ASSERT_TRUE(append_evicted_messages(ws.root(), "0123abcd",
                                      {Json{{"role", "assistant"}}, Json{{"role", "tool"}, {"n", 3}}})
                  .ok());
  // The first message is still in front after the second call, and the members keep the order in
  // which they were given.
  EXPECT_EQ(read_text(dir() / "0123abcd.evicted.jsonl"),
            "{\"role\":\"user\",\"content\":\"a\\nb\"}\n{\"role\":\"assistant\"}\n{\"role\":\"tool\",\"n\":3}\n");
  // The log never counts as a session.
  EXPECT_TRUE(listed_ids().empty());
}

TEST_F(SessionStore, EvictedAppendReportsTheSystemError) {
  // A plain file under this name makes it impossible to create the sessions folder.
  write_raw(ws.root() / ".vessarin", "a file where the folder should be");
  auto st = append_evicted_messages(ws.root(), "0123abcd", {Json{{"role", "user"}}});
  ASSERT_FALSE(st.ok());
  // The message has to name the path, so the reader can tell where it failed.
  EXPECT_NE(st.error().message.find(".vessarin"), std::string::npos) << st.error().message;
}

}  // namespace
}  // namespace vessarin::sessions
