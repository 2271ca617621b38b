// The quest store over real files: one metadata query for an unchanged
// file, a change by another process seen, a failed save leaving the old file,
// a damaged file copied aside once with one notice, and no change lost when
// two processes write at once (the brain write lock).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "brain/base/layout.hpp"
#include "brain/rpg/memory_use_log.hpp"
#include "brain/rpg/quest_store.hpp"
#include "support/sanitizers.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace vessarin::brain::rpg {
namespace {

namespace stdfs = std::filesystem;

// The real files, counting the metadata queries and reads, with writes
// that can be made to fail.
class CountingFiles final : public QuestFiles {
 public:
  explicit CountingFiles(const Clock& clock) : real_(real_quest_files(clock)) {}
  std::optional<FileStamp> stamp(const stdfs::path& file) override {
    ++stats;
    return real_->stamp(file);
  }
  Result<std::string> read(const stdfs::path& file) override {
    ++reads;
    // The text is taken before the hook runs, so the caller gets the old bytes even when the hook
    // replaces the file. The exchange below empties after_read before the call; a hook that reads
    // through this same object would otherwise start itself again.
    Result<std::string> text = real_->read(file);
    // Runs once, between the read and the store's second look at the file.
    if (auto then = std::exchange(after_read, nullptr)) then();
    return text;
  }
  Status ensure_layout(const stdfs::path& root) override { return real_->ensure_layout(root); }
  Status write(const stdfs::path& file, std::string_view bytes) override {
    if (fail_writes) return Error(ErrorKind::Io, "disk full");
    return real_->write(file, bytes);
  }
  Status copy(const stdfs::path& from, const stdfs::path& to) override { return real_->copy(from, to); }

  std::atomic<int> stats{0};
  std::atomic<int> reads{0};
  bool fail_writes = false;
  std::function<void()> after_read;

 private:
  std::shared_ptr<QuestFiles> real_;
};

// The sink holds a pointer to this object, so a Notices must outlive the store it is given to. Its
// mutex also rules out copying or moving it.
struct Notices {
  std::mutex mutex;
  std::vector<std::string> texts;
  NoticeSink sink() {
    return NoticeSink([this](const std::string& text) {
      std::lock_guard lock(mutex);
      texts.push_back(text);
    });
  }
};

class QuestStoreTest : public ::testing::Test {
 protected:
  QuestStoreTest() : files(std::make_shared<CountingFiles>(clock)), store(files, clock, notices.sink()) {}

  static Quest quest(std::string id, std::string name = "n") {
    Quest q;
    q.id = std::move(id);
    q.name = std::move(name);
    return q;
  }
  // Writes behind the store's back: no lock is taken and no snapshot is cached, as with an edit
  // from outside. The stream is a temporary, closed at the end of the statement, so the bytes are
  // there for the next load.
  static void write_raw(const stdfs::path& file, std::string_view bytes) {
    stdfs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  std::vector<stdfs::path> corrupt_copies() const {
    std::vector<stdfs::path> out;
    // A directory_iterator on a missing folder throws, and the test of unreadable files asks for
    // copies before its first write has made the folder.
    if (!stdfs::is_directory(brain_dir(ws.path()))) return out;
    for (const auto& entry : stdfs::directory_iterator(brain_dir(ws.path()))) {
      if (entry.path().filename().string().starts_with("quests.json.corrupt-")) out.push_back(entry.path());
    }
    return out;
  }

  testing::TempDir ws{"vessarin-quests", testing::TempDir::memory_base()};
  SystemClock clock;
  Notices notices;
  std::shared_ptr<CountingFiles> files;
  // Declared last because it is built from files, clock and notices: members are initialised in
  // declaration order and destroyed in reverse, so those three exist for the store's whole life.
  QuestStore store;
};

TEST_F(QuestStoreTest, AMissingFileIsTheEmptyStoreAndCreatesNothing) {
  EXPECT_EQ(*store.load_shared(ws.path()), QuestStoreFile{});
  EXPECT_EQ(*store.load_shared(ws.path()), QuestStoreFile{});
  EXPECT_EQ(files->reads, 2);  // never cached
  EXPECT_FALSE(stdfs::exists(ws.path() / ".vessarin"));
}

TEST_F(QuestStoreTest, AnUnchangedFileCostsOneMetadataQueryAndIsDecodedOnce) {
  QuestStoreFile saved;
  saved.quests = {quest("qst_a")};
  ASSERT_TRUE(store.save(ws.path(), saved));
  files->reads = 0;
  files->stats = 0;
  const auto first = store.load_shared(ws.path());
  const auto second = store.load_shared(ws.path());
  EXPECT_EQ(files->reads, 0);  // the save left its snapshot behind
  // One query for each of the two loads: the stamp still matches, so the snapshot is handed out
  // without a read.
  EXPECT_EQ(files->stats, 2);
  EXPECT_EQ(first.get(), second.get());  // one shared snapshot
  EXPECT_EQ(*first, saved);

  // An owned copy for a writer leaves the shared snapshot as it was.
  QuestStoreFile mine = store.load(ws.path());
  mine.quests.clear();
  EXPECT_EQ(store.load_shared(ws.path())->quests.size(), 1u);
}

// A lookup reads without the lock: a writer that replaces the file between
// its read and its second look must not leave the old missions cached under
// the new file's stamp, where the next read-modify-write would save them
// over the writer's change.
TEST_F(QuestStoreTest, ALookupThatRacesAWriterKeepsNoOldMissionsUnderTheNewFile) {
  QuestStoreFile saved;
  saved.quests = {quest("qst_a", "one")};
  ASSERT_TRUE(store.save(ws.path(), saved));
  // The same file written again from outside: the next lookup reads it.
  write_raw(quest_file_path(ws.path()), encode_quest_store(saved) + "\n");
  // The hook fires inside the next load_shared, after "one" was read. The upsert reads through the
  // same CountingFiles, with the hook already emptied, and puts "two" on disk before that load
  // looks again.
  files->after_read = [&] { ASSERT_TRUE(store.upsert(ws.path(), quest("qst_a", "two"))); };
  EXPECT_EQ(store.load_shared(ws.path())->quests[0].name, "one");  // what it read
  // Had the first load cached "one" under the stamp of the file that now holds "two", the stamp
  // would match here and the old name would come back.
  EXPECT_EQ(store.load_shared(ws.path())->quests[0].name, "two");
  // A later change keeps the writer's.
  ASSERT_TRUE(store.upsert(ws.path(), quest("qst_b")));
  QuestStore fresh(files, clock, notices.sink());
  const auto on_disk = fresh.load_shared(ws.path());
  ASSERT_EQ(on_disk->quests.size(), 2U);
  // An upsert of qst_b that started from a stale snapshot would have written "one" back to disk
  // beside it.
  EXPECT_EQ(on_disk->quests[0].name, "two");
}

TEST_F(QuestStoreTest, AChangeByAnotherProcessIsSeenAtTheNextLoad) {
  QuestStoreFile saved;
  saved.quests = {quest("qst_a", "one")};
  ASSERT_TRUE(store.save(ws.path(), saved));
  ASSERT_EQ(store.load_shared(ws.path())->quests[0].name, "one");
  // The child gets a copy of the whole fixture, the temp folder object included. It leaves through
  // _exit, which runs no destructors and no GoogleTest teardown, so it cannot remove the folder
  // the parent still uses.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Same size, so only the file's identity and time tell the change.
    SystemClock own;
    QuestStore other(real_quest_files(own), own, NoticeSink([](const std::string&) {}));
    QuestStoreFile changed;
    changed.quests = {quest("qst_a", "two")};
    ::_exit(other.save(ws.path(), changed) ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  files->reads = 0;
  EXPECT_EQ(store.load_shared(ws.path())->quests[0].name, "two");
  EXPECT_EQ(files->reads, 1);
}

TEST_F(QuestStoreTest, OneEntryIsCachedSoAThenBThenAReadsAAgain) {
  testing::TempDir other{"vessarin-quests-b", testing::TempDir::memory_base()};
  QuestStoreFile a;
  a.quests = {quest("qst_a")};
  // Written raw because a save would leave a snapshot behind, and the first load would then need
  // no read.
  write_raw(quest_file_path(ws.path()), encode_quest_store(a));
  write_raw(quest_file_path(other.path()), encode_quest_store(QuestStoreFile{}));
  store.load_shared(ws.path());
  store.load_shared(other.path());
  store.load_shared(ws.path());
  // A is read, B takes the single entry, A is read again: 1 + 1 + 1 = 3. The load after that is
  // served from the cache and leaves the count at 3.
  EXPECT_EQ(files->reads, 3);
  store.load_shared(ws.path());
  EXPECT_EQ(files->reads, 3);
}

TEST_F(QuestStoreTest, AFailedSaveLeavesTheOldFileWhichTheNextLoadReads) {
  QuestStoreFile saved;
  saved.quests = {quest("qst_a")};
  ASSERT_TRUE(store.save(ws.path(), saved));
  const std::string before = fs::read_file(quest_file_path(ws.path())).value();
  files->fail_writes = true;
  QuestStoreFile changed = saved;
  changed.quests.push_back(quest("qst_b"));
  const Status failed = store.save(ws.path(), changed);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "disk full");
  EXPECT_EQ(fs::read_file(quest_file_path(ws.path())).value(), before);
  files->reads = 0;
  // Had the failed save left `changed` in the cache, this load would show qst_b, which did not
  // reach the disk.
  EXPECT_EQ(*store.load_shared(ws.path()), saved);
  EXPECT_EQ(files->reads, 1);  // the failed save dropped the cached entry
}

TEST_F(QuestStoreTest, ABrainFolderThatCannotBeMadeIsAnErrorAndWritesNothing) {
  // A plain file sits at the path of the brain folder, so the folder cannot be created. Its text
  // is compared at the end to show that neither call replaced it.
  write_raw(ws.path() / ".vessarin" / "brain", "a file where the folder belongs");
  EXPECT_FALSE(store.save(ws.path(), QuestStoreFile{}));
  EXPECT_FALSE(store.upsert(ws.path(), quest("qst_a")));
  EXPECT_EQ(fs::read_file(ws.path() / ".vessarin" / "brain").value(), "a file where the folder belongs");
}

TEST_F(QuestStoreTest, ADamagedFileIsCopiedAsideOnceAndSalvaged) {
  // Entry b has no status and is the one dropped; entry a is kept, so one bad entry does not cost
  // the others.
  const std::string damaged =
      R"({"schemaVersion":1,"quests":[{"id":"a","name":"kept","status":"active"},{"id":"b","name":"lost"}],"log":[]})";
  write_raw(quest_file_path(ws.path()), damaged);
  const auto loaded = store.load_shared(ws.path());
  ASSERT_EQ(loaded->quests.size(), 1u);
  EXPECT_EQ(loaded->quests[0].name, "kept");
  store.load_shared(ws.path());
  // The cache moves to another workspace and back: the file is read again,
  // but its stamp was copied already.
  testing::TempDir other{"vessarin-quests-b", testing::TempDir::memory_base()};
  write_raw(quest_file_path(other.path()), encode_quest_store(QuestStoreFile{}));
  store.load_shared(other.path());
  store.load_shared(ws.path());
  // The first load reads (1), the second comes from the cache, the other workspace takes the entry
  // (2) and the way back reads again (3). The damaged file was read twice, yet one copy and one
  // notice follow.
  EXPECT_EQ(files->reads, 3);
  const auto copies = corrupt_copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(fs::read_file(copies[0]).value(), damaged);
  ASSERT_EQ(notices.texts.size(), 1u);
  EXPECT_NE(notices.texts[0].find(copies[0].string()), std::string::npos) << notices.texts[0];

  // The salvaged store may be saved; the dropped quest survives in the copy.
  ASSERT_TRUE(store.append_log(ws.path(), "autonomy", "Autonomy resumed"));
  EXPECT_EQ(store.load_shared(ws.path())->log.size(), 1u);
  EXPECT_EQ(corrupt_copies().size(), 1u);
}

TEST_F(QuestStoreTest, AFileNoTierReadsIsKeptTheLogRefusesAndTheOperatorIsToldOnce) {
  QuestStoreFile one;
  one.quests.push_back(quest("qst_a"));
  const std::string good = encode_quest_store(one);
  // The first text has a byte order mark before valid JSON, the second has two bytes inside it
  // that are not valid UTF-8. Unlike the damaged file above, neither yields a single quest.
  for (const std::string& bytes : {"\xEF\xBB\xBF" + good, good.substr(0, 10) + "\xC0\xAF" + good.substr(10)}) {
    SCOPED_TRACE(bytes.substr(0, 12));
    notices.texts.clear();
    // Both rounds share one fixture, so the first round's copies and notices are cleared; the
    // counts of 1 below would otherwise be 2.
    for (const auto& copy : corrupt_copies()) stdfs::remove(copy);
    write_raw(quest_file_path(ws.path()), bytes);
    EXPECT_EQ(*store.load_shared(ws.path()), QuestStoreFile{});
    EXPECT_EQ(*store.load_shared(ws.path()), QuestStoreFile{});
    // The load gives an empty store, so an append that went ahead would replace the file with one
    // holding just this log entry. It has to refuse and leave the bytes alone.
    const Status refused = store.append_log(ws.path(), "achievement", "First blood");
    EXPECT_FALSE(refused);
    EXPECT_EQ(fs::read_file(quest_file_path(ws.path())).value(), bytes);
    const auto copies = corrupt_copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(fs::read_file(copies[0]).value(), bytes);
    EXPECT_EQ(notices.texts.size(), 1u);
  }
}

TEST_F(QuestStoreTest, UpsertReplacesByIdOrLogsTheStartAndAppends) {
  ASSERT_TRUE(store.upsert(ws.path(), quest("qst_a", "Alpha")));
  ASSERT_TRUE(store.upsert(ws.path(), quest("qst_b", "Beta")));
  // The id is known, so the quest is replaced at its old index and no start is logged: three
  // upserts make two quests and two log entries.
  Quest changed = quest("qst_a", "Alpha two");
  changed.status = QuestStatus::Completed;
  ASSERT_TRUE(store.upsert(ws.path(), changed));
  const auto loaded = decode_quest_store_strict(fs::read_file(quest_file_path(ws.path())).value());
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->quests.size(), 2u);
  EXPECT_EQ(loaded->quests[0], changed);
  EXPECT_EQ(loaded->quests[1].name, "Beta");
  ASSERT_EQ(loaded->log.size(), 2u);
  EXPECT_EQ(loaded->log[0].kind, "mission-started");
  EXPECT_EQ(loaded->log[0].message, "Mission started: Alpha");
  EXPECT_EQ(loaded->log[1].message, "Mission started: Beta");
  EXPECT_TRUE(timefmt::parse_rfc3339(loaded->log[0].at));
}

// Runs `body(p)` in two child processes at once and waits for both.
template <typename Body>
void in_two_processes(Body body) {
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    // The body's return value becomes the exit status. Leaving here also keeps the child from
    // going on with the loop and forking a child of its own.
    if (children[p] == 0) ::_exit(body(p));
  }
  // Waiting starts once both are running; a wait inside the first loop would run them one after
  // the other, with no contention to test.
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

TEST_F(QuestStoreTest, TwoProcessesUpsertingLoseNoMissionAndNoLogEntry) {
  constexpr int kEach = 100;
  const stdfs::path root = ws.path();
  in_two_processes([&](int p) {
    SystemClock own;
    QuestStore mine(real_quest_files(own), own, NoticeSink([](const std::string&) {}));
    for (int i = 0; i < kEach; ++i) {
      Status st;
      // Losing the race for the lock is no failure: WouldBlock and TimedOut are tried again, up to
      // 100 attempts in all. Another error ends the loop at once.
      for (int attempt = 0; attempt < 100; ++attempt) {
        st = mine.upsert(root, quest("qst_" + std::to_string(p) + "_" + std::to_string(i)));
        if (st || (st.error().kind != ErrorKind::WouldBlock && st.error().kind != ErrorKind::TimedOut)) break;
      }
      // An assertion that fails in the child would not reach the parent's test result, so the
      // failure travels as exit status 4.
      if (!st) return 4;
    }
    return 0;
  });
  const auto loaded = decode_quest_store_strict(fs::read_file(quest_file_path(root)).value());
  ASSERT_TRUE(loaded);
  std::set<std::string> ids;
  for (const Quest& q : loaded->quests) ids.insert(q.id);
  // 2 x 100 = 200 different ids, from qst_0_0 to qst_1_99. Two writers starting from the same old
  // file would save one change over the other and leave fewer.
  EXPECT_EQ(ids.size(), 2u * kEach);
  EXPECT_EQ(loaded->log.size(), 2u * kEach);
}

TEST_F(QuestStoreTest, TwoProcessesRecordingMemoryUseLeaveEveryLineWhole) {
  constexpr int kEach = 100;
  const stdfs::path root = ws.path();
  in_two_processes([&](int p) {
    SystemClock own;
    for (int i = 0; i < kEach; ++i) {
      MemoryUse use;
      use.kind = MemoryUseKind::ExplicitRecall;
      // The padded id is stored trimmed and the blank one is dropped, which leaves one id in each
      // event; the query below is cut from 3000 characters to 2000.
      use.memory_ids = {" mem_" + std::to_string(p) + "_" + std::to_string(i) + " ", "  "};
      use.query = std::string(3000, 'q');
      use.source = "MemoryRecall";
      record_memory_use(root, use, own);
    }
    return 0;
  });
  const std::string text = fs::read_file(brain_dir(root) / kMemoryUseFile).value();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 * kEach);
  const std::vector<MemoryUse> events = read_memory_use_events(root);
  ASSERT_EQ(events.size(), 2u * kEach);
  std::set<std::string> ids;
  for (const MemoryUse& e : events) {
    ASSERT_EQ(e.memory_ids.size(), 1u);
    ids.insert(e.memory_ids[0]);
    EXPECT_EQ(e.query->size(), 2000u);
    EXPECT_TRUE(timefmt::parse_rfc3339(e.at));
  }
  EXPECT_EQ(ids.size(), 2u * kEach);
  EXPECT_TRUE(ids.count("mem_1_99"));
}

TEST_F(QuestStoreTest, AJsonLinesAppendEndsAnUnfinishedLastLineFirst) {
  const stdfs::path file = ws.path() / "events.jsonl";
  // This line has no newline at its end. Without the one the append puts in first, both records
  // would run together on one line as {"a":1}{"b":2}.
  write_raw(file, "{\"a\":1}");
  ASSERT_TRUE(append_jsonl_line(file, "{\"b\":2}"));
  EXPECT_EQ(fs::read_file(file).value(), "{\"a\":1}\n{\"b\":2}\n");
  const stdfs::path fresh = ws.path() / "fresh.jsonl";
  ASSERT_TRUE(append_jsonl_line(fresh, "x"));
  EXPECT_EQ(fs::read_file(fresh).value(), "x\n");
  // A CRLF file reads line by line; a memory-use record with nothing left after trimming writes nothing.
  write_raw(brain_dir(ws.path()) / kMemoryUseFile,
            "{\"at\":\"t\",\"kind\":\"surfaced\",\"memoryIds\":[\"m\"]}\r\n{\"at\":\"t\",\"kind\":\"odd\"}\r\n");
  MemoryUse blank;
  blank.memory_ids = {" ", ""};
  record_memory_use(ws.path(), blank, clock);
  // One event: the CRLF line with a memory id is returned, the line of kind "odd" is not, and the
  // blank record added nothing.
  EXPECT_EQ(read_memory_use_events(ws.path()).size(), 1u);
  // Mission ids and sources keep 120 characters; a blank query is null.
  MemoryUse long_one;
  long_one.kind = MemoryUseKind::EvidenceLinked;
  long_one.memory_ids = {"mem_x"};
  // Trimmed before it is cut: cutting first would leave two spaces and 118 letters instead of 120.
  long_one.mission_id = "  " + std::string(200, 'm');
  long_one.source = std::string(130, 's') + "  ";
  long_one.query = "   ";
  record_memory_use(ws.path(), long_one, clock);
  const auto events = read_memory_use_events(ws.path());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].mission_id, std::string(120, 'm'));
  EXPECT_EQ(events[1].source, std::string(120, 's'));
  EXPECT_FALSE(events[1].query);
  const std::string text = fs::read_file(brain_dir(ws.path()) / kMemoryUseFile).value();
  // The key of a blank query is written with null, not left out, and the new line ends in a bare
  // newline although the earlier ones end in CRLF.
  EXPECT_TRUE(text.ends_with(R"(,"query":null,"source":")" + std::string(120, 's') + "\"}\n"));
}

}  // namespace
}  // namespace vessarin::brain::rpg
