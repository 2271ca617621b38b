// Session values written to real files: the merge with the stored session,
// the key order and layout (checked by Python's json module), the listing,
// failures, and the ordered writer on a real blocking pool.
#include "sessions/session_save.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "sessions/session_store.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::sessions {
namespace {

namespace stdfs = std::filesystem;
using vessarin::testing::read_text;

// The hand-written session texts below repeat this id literally, so the two have to change
// together.
constexpr const char* kId = "0f0e0d0c-0b0a-4909-8807-060504030201";

class SessionSaveFiles : public ::testing::Test {
 protected:
  vessarin::testing::TempDir dir{"vessarin-session-save"};
  ManualClock clock{1'765'916'725'123};
  const stdfs::path& ws() const { return dir.path(); }

  // A minimal valid save: one turn, one provider message and an empty queue. Agent id, session
  // key, draft and pause flag stay unset, which lets a test show what a save does when it does not
  // carry them.
  SessionSaveValue value(std::string title = "hello") {
    SessionSaveValue v;
    v.id = kId;
    v.turns = {Json::parse(R"({"role":"user","text":"hello"})")};
    v.api_messages = {Json::parse(R"({"role":"user","content":"hello"})")};
    v.title_candidate = std::move(title);
    v.queued_prompts = Json::array();
    return v;
  }
  // Parses the file directly rather than through the session reader, so defaults filled in on
  // reading cannot hide what was written. The id must be valid, since the path result is
  // dereferenced.
  Json on_disk(const std::string& id = kId) { return Json::parse(read_text(*session_file_path(ws(), id))); }
};

// Three saves of one session show the merge. createdAt and the title come from the first save,
// updatedAt follows the clock, and agent id and session key are replaced when given and otherwise
// kept.
TEST_F(SessionSaveFiles, FirstSaveCreatesTheSessionAndLaterSavesKeepWhatItStarted) {
  ASSERT_TRUE(write_session_value(ws(), value("  first\n\n  prompt "), clock).ok());
  Json first = on_disk();
  EXPECT_EQ(first["createdAt"], "2025-12-16T20:25:25.123Z");
  EXPECT_EQ(first["updatedAt"], first["createdAt"]);
  EXPECT_EQ(first["firstUserPrompt"], "first prompt");
  EXPECT_EQ(first["agentKind"], "grok");
  // The two ids are written as null when unset, while draft and session key are left out
  // altogether.
  EXPECT_TRUE(first["cliSessionId"].is_null());
  EXPECT_TRUE(first["agentId"].is_null());
  EXPECT_FALSE(first.contains("composerDraft"));
  EXPECT_FALSE(first.contains("missionSessionId"));

  // 5000 ms later the clock reads 20:25:30.123, which must show in updatedAt alone.
  clock.advance_ms(5000);
  SessionSaveValue later = value("another title");
  later.agent_id = "agt_1";
  later.session_key = "ses-42";
  later.queue_paused = true;
  // A draft with only spaces as input is still saved, and its text is not trimmed.
  later.composer_draft = Json::parse(R"({"input":"  ","attachments":[],"documents":[]})");
  ASSERT_TRUE(write_session_value(ws(), later, clock).ok());
  Json second = on_disk();
  EXPECT_EQ(second["createdAt"], "2025-12-16T20:25:25.123Z");
  EXPECT_EQ(second["updatedAt"], "2025-12-16T20:25:30.123Z");
  EXPECT_EQ(second["firstUserPrompt"], "first prompt");  // a title once given stays
  EXPECT_EQ(second["agentId"], "agt_1");
  EXPECT_EQ(second["missionSessionId"], "ses-42");
  EXPECT_EQ(second["queuePaused"], true);
  EXPECT_EQ(second["composerDraft"]["input"], "  ");

  // The chat forgetting its agent and key keeps the file's.
  ASSERT_TRUE(write_session_value(ws(), value(), clock).ok());
  // A save without these values is no request to clear them.
  EXPECT_EQ(on_disk()["agentId"], "agt_1");
  EXPECT_EQ(on_disk()["missionSessionId"], "ses-42");

  const auto listed = list_saved_sessions(ws(), clock);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, kId);
  // The turns are replaced by each save and not added up: after three saves of one turn the count
  // is still 1.
  EXPECT_EQ(listed[0].turn_count, 1u);
}

TEST_F(SessionSaveFiles, TitlesAreCutAfter120Characters) {
  const std::string exact(120, 'x');
  // 117 letters and four two-byte characters are 121 characters in 125 bytes. The cut keeps the
  // first 117, so none of the accented ones remain.
  const std::string over = std::string(117, 'y') + "\u00e9\u00e9\u00e9\u00e9";  // 121 characters
  ASSERT_TRUE(write_session_value(ws(), value(exact), clock).ok());
  EXPECT_EQ(on_disk()["firstUserPrompt"], exact);
  SessionSaveValue other = value(over);
  // A second id is needed because a stored title wins over a new one; under the first id this
  // title would be ignored.
  other.id = "abcdef0123456789";
  ASSERT_TRUE(write_session_value(ws(), other, clock).ok());
  EXPECT_EQ(on_disk(other.id)["firstUserPrompt"], std::string(117, 'y') + "\u2026");
}

// The old file is merged only if it parses as a session. The first half has one that does, with an
// empty external id; the second half has one that does not.
TEST_F(SessionSaveFiles, AnEmptyExternalIdIsWrittenBackAsNullAndAnUnreadableFileCountsAsAbsent) {
  const stdfs::path file = *session_file_path(ws(), kId);
  vessarin::testing::write_text(
      file, R"({"id":"0f0e0d0c-0b0a-4909-8807-060504030201","cliSessionId":"","createdAt":"2020-01-01T00:00:00.000Z",)"
            R"("firstUserPrompt":"kept","turns":[]})");
  ASSERT_TRUE(write_session_value(ws(), value(), clock).ok());
  EXPECT_TRUE(on_disk()["cliSessionId"].is_null());
  EXPECT_EQ(on_disk()["createdAt"], "2020-01-01T00:00:00.000Z");
  // The stored title wins over the "hello" that value() brings.
  EXPECT_EQ(on_disk()["firstUserPrompt"], "kept");

  // An object in place of the turns array makes the record unreadable. The save then succeeds as a
  // first save, with the clock's time and the new title, and nothing of the older content returns.
  vessarin::testing::write_text(file, R"({"id":"0f0e0d0c-0b0a-4909-8807-060504030201","turns":{}})");
  ASSERT_TRUE(write_session_value(ws(), value("fresh"), clock).ok());
  EXPECT_EQ(on_disk()["createdAt"], "2025-12-16T20:25:25.123Z");
  EXPECT_EQ(on_disk()["firstUserPrompt"], "fresh");
}

TEST_F(SessionSaveFiles, RefusesBadIdsAndASessionsFolderThatIsAFile) {
  SessionSaveValue bad = value();
  // The first is too short, the second holds path characters, and the third has the right length
  // but ends in a letter that is no hex digit.
  for (const char* id : {"abc", "../x", "0123456g"}) {
    bad.id = id;
    EXPECT_FALSE(write_session_value(ws(), bad, clock).ok()) << id;
  }
  // With a plain file where the folder belongs, the session file cannot be created, and the save
  // must return that as an error.
  vessarin::testing::write_text(sessions_dir(ws()), "not a folder");
  EXPECT_FALSE(write_session_value(ws(), value(), clock).ok());
}

// Python reads the file back keeping the key order: the keys are in the
// session file's order and the text is its two-space layout.
TEST_F(SessionSaveFiles, PythonReadsTheKeyOrderAndTwoSpaceLayout) {
  SessionSaveValue v = value();
  v.session_key = "ses-1";
  // A pause flag of false is still a set value, so its key is written; the script below expects
  // every optional key to be present.
  v.queue_paused = false;
  v.composer_draft = Json::parse(R"({"input":"x","attachments":[{"name":"a.png","dataUrl":"data:image/png;base64,AA=="}],"documents":[]})");
  v.queued_prompts = Json::parse(R"([{"display":"d","prompt":"p","fileContexts":[],"images":[],"documents":[]}])");
  ASSERT_TRUE(write_session_value(ws(), v, clock).ok());
  platform::ProcessSpec spec;
  // With -c, the two paths after the script arrive as sys.argv[1] and sys.argv[2]: session file,
  // then index. The layout check compares the whole text with Python's own dump, so even a newline
  // at the end of the file would fail it.
  spec.argv = {"python3", "-c", R"PY(
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
obj = json.loads(text, object_pairs_hook=lambda pairs: dict(pairs))
keys = list(obj.keys())
want = ["id","agentKind","cliSessionId","createdAt","updatedAt","firstUserPrompt","agentId","turns","apiMessages",
        "composerDraft","queuedPrompts","queuePaused","missionSessionId"]
assert keys == want, keys
assert list(obj["composerDraft"].keys()) == ["input","attachments","documents"]
assert list(obj["queuedPrompts"][0].keys()) == ["display","prompt","fileContexts","images","documents"]
assert text == json.dumps(obj, indent=2, ensure_ascii=False), "layout"
index = json.load(open(sys.argv[2], encoding="utf-8"))
assert list(index[obj["id"]].keys()) == ["id","agentKind","createdAt","updatedAt","firstUserPrompt","turnCount"]
print("ok")
)PY",
               session_file_path(ws(), kId)->string(), session_index_path(ws()).string()};
  spec.timeout = std::chrono::seconds(60);
  auto r = platform::run_process(spec);
  // This only shows that the process could be run. A failed assert in the script leaves "ok"
  // unprinted and its reason in stderr, which the next check shows.
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->stdout_text, "ok\n") << r->stderr_text;
}

// The writer's first job blocks inside its write until released, so every
// later job is handed over while it waits: no timing involved.
class GatedWrites {
 public:
  SessionWriter::WriteFn fn() {
    // The function keeps a pointer to this object, so the object must outlive the writer. The
    // tests declare it before the writer, which is therefore destroyed first.
    return [this](const stdfs::path&, const SessionSaveValue& v) -> Status {
      std::shared_future<void> gate;
      {
        // The lock covers the recording but not the wait below; held during the wait, it would
        // block any other write at this point.
        std::lock_guard lock(mu);
        written.push_back(v.title_candidate);
        // Only the first write may signal, because setting a promise twice throws.
        if (written.size() == 1) started.set_value();
        gate = release_future;
      }
      // Once released, the shared future stays ready, so later writes pass straight through.
      gate.wait();
      if (v.title_candidate == "fail") return Error(ErrorKind::Io, "disk full");
      return {};
    };
  }
  std::mutex mu;
  std::vector<std::string> written;
  std::promise<void> started;
  std::promise<void> release;
  // Declared after release because members are initialised in order of declaration and this one
  // takes its future from it.
  std::shared_future<void> release_future = release.get_future().share();
};

SessionWriteJob job(std::uint64_t chat, std::string title) {
  SessionWriteJob j;
  j.chat = chat;
  j.value.id = kId;
  j.value.title_candidate = std::move(title);
  // The title's length serves as a recognisable fingerprint, so a report can be matched to its
  // job. It is read from the stored title, as the parameter has been moved from.
  j.fingerprint.entry_count = j.value.title_candidate.size();
  return j;
}

// While v0 is being written, each new value for chat 1 replaces the one waiting, so 49 submits
// lead to one write. The exact order below also shows that the writer follows the order of
// submission, though the pool has four threads.
TEST(SessionWriterTest, ABurstForOneChatWritesTheNewestValue) {
  BlockingPool pool(4);
  GatedWrites gate;
  SessionWriter writer(pool, gate.fn());
  writer.submit(job(1, "v0"));
  // Without this wait v0 might still be queued and be replaced by a later value, and the expected
  // list would not hold.
  gate.started.get_future().wait();
  for (int i = 1; i < 50; ++i) writer.submit(job(1, "v" + std::to_string(i)));
  writer.submit(job(2, "other chat"));
  // The chat moved on to another session: its last value of the session
  // left is still written.
  SessionWriteJob next_session = job(1, "next session");
  // The different epoch is what keeps this job from replacing v49, although chat and id are the
  // same.
  next_session.epoch = 1;
  writer.submit(std::move(next_session));
  gate.release.set_value();
  // After this no write is running, so the recorded titles can be read without the lock.
  writer.wait_idle();
  EXPECT_EQ(gate.written, (std::vector<std::string>{"v0", "v49", "other chat", "next session"}));
  std::vector<std::pair<std::uint64_t, bool>> reports;
  while (auto r = writer.results()->try_recv()) reports.emplace_back(r->chat, r->ok);
  // One report for each write made: the 48 replaced values, v1 to v48, get none.
  EXPECT_EQ(reports, (std::vector<std::pair<std::uint64_t, bool>>{{1, true}, {1, true}, {2, true}, {1, true}}));
  EXPECT_EQ(writer.pending(), 0u);
}

TEST(SessionWriterTest, AFailedWriteIsReported) {
  BlockingPool pool(2);
  GatedWrites gate;
  SessionWriter writer(pool, gate.fn());
  // Opened before the job is submitted, so this write does not block.
  gate.release.set_value();
  writer.submit(job(7, "fail"));
  writer.wait_idle();
  auto r = writer.results()->try_recv();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->ok);
  EXPECT_EQ(r->id, kId);
  // 4 is the length of "fail": a failed write still hands back the fingerprint it was given.
  EXPECT_EQ(r->fingerprint.entry_count, 4u);
}

}  // namespace
}  // namespace vessarin::sessions
