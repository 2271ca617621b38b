// Corpus hashes through their stamps: the fast path trusts a matching stamp
// without reading the store (shown by a store swapped for garbage of the
// same length and time) or taking the lock; anything else recomputes under
// the lock and rewrites the stamp.
#include "recall/corpus_hash.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "recall/artifacts.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::recall {
namespace corpus_hash_test {

namespace stdfs = std::filesystem;
using testing::read_text;
using testing::write_text;

// The id is also the slug and part of the title, and the time is fixed, so two artifacts built
// from the same id hash alike and different ids do not.
Artifact stamp_artifact(std::string id) {
  Artifact a;
  a.id = id;
  a.slug = id;
  a.title = "Title " + id;
  a.updated_at = "2026-11-02T10:30:00.000Z";
  return a;
}

// Replaces a file's bytes with others of the same length and puts its
// modification time back: its signature is unchanged.
void swap_keeping_signature(const stdfs::path& file, char fill) {
  // Read before the write, which moves the modification time. The word "struct" is needed because
  // a function has the same name.
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  write_text(file, std::string(static_cast<std::size_t>(before.st_size), fill));
  // utimensat takes the access time first and the modification time second. The nanoseconds have
  // to be restored as well, since the signature compares them along with the seconds and the
  // length.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Another process holding the brain write lock until destroyed.
class ForeignLockHolder {
 public:
  // Forks a child that takes the lock and keeps it. One pipe tells the parent that the lock is
  // held, the other tells the child to let go. The directory is created first because the child's
  // open creates the lock file but not its parent.
  explicit ForeignLockHolder(const stdfs::path& root) {
    stdfs::create_directories(root / ".vessarin");
    const std::string path = (root / ".vessarin" / "brain.write.lock").string();
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    // The child leaves through _exit on every path, so it does not run the test program's exit
    // handlers or flush buffers copied from the parent.
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
      // flock blocks until the lock is granted, and the ready byte is written only afterwards. A
      // byte received by the parent therefore proves that the lock is held.
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      char c = 'r';
      if (::write(ready[1], &c, 1) != 1) ::_exit(1);
      // The parent never writes to this pipe. Closing its end makes poll return with a hang-up,
      // which is reported whether asked for or not. The child then exits, and the kernel drops its
      // lock. The same happens if the parent dies.
      pollfd p{release[0], POLLIN, 0};
      ::poll(&p, 1, -1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_fd_ = release[1];
    char c = 0;
    // If the child fails before writing, its exit closes the last write end and read returns 0,
    // leaving ready_ false. That relies on the parent having closed its own copy of the write end;
    // otherwise this read would wait forever.
    ready_ = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
  ~ForeignLockHolder() {
    // The order matters: the child waits for this close, so calling waitpid first would hang. Once
    // waitpid returns the child is gone and the lock is free.
    if (release_fd_ >= 0) ::close(release_fd_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool ready() const { return ready_; }

 private:
  // The negative defaults tell the destructor that there is nothing to close or reap when the
  // constructor returned early.
  pid_t pid_ = -1;
  int release_fd_ = -1;
  bool ready_ = false;
};

TEST(ArtifactCorpusHash, AfterASaveOnlyTheStampIsRead) {
  testing::TempDir ws;
  const std::vector<Artifact> list = {stamp_artifact("a"), stamp_artifact("b")};
  // Saving writes the stamp along with the store, which is what lets the first call below answer
  // without recomputing.
  ASSERT_TRUE(save_artifacts(ws.path(), list));
  const std::uint64_t hash = artifact_structural_hash(list);
  EXPECT_EQ(artifact_corpus_hash(ws.path()), hash);
  // Garbage with the store's signature still answers from the stamp: the
  // store was not read.
  swap_keeping_signature(artifacts_json_path(ws.path()), ' ');
  EXPECT_EQ(artifact_corpus_hash(ws.path()), hash);
  // Nor is the lock taken on that path.
  ForeignLockHolder holder(ws.path());
  ASSERT_TRUE(holder.ready());
  ManualClock clock;
  // Had this call needed the lock, it would have returned 0, as the time-out test further down
  // shows for a stale stamp.
  EXPECT_EQ(artifact_corpus_hash(ws.path(), clock), hash);
}

TEST(ArtifactCorpusHash, ARaisedUsageCountChangesTheSignatureNotTheHash) {
  testing::TempDir ws;
  std::vector<Artifact> list = {stamp_artifact("a")};
  // 9 and then 10, so the second file is exactly one digit longer. The signatures differ by length
  // even if both saves land on the same modification time.
  list[0].usage_count = 9;
  ASSERT_TRUE(save_artifacts(ws.path(), list));
  const auto before = parse_corpus_stamp(read_text(artifact_stamp_path(ws.path())));
  ASSERT_TRUE(before) << before.error().message;
  list[0].usage_count = 10;
  ASSERT_TRUE(save_artifacts(ws.path(), list));
  const auto after = parse_corpus_stamp(read_text(artifact_stamp_path(ws.path())));
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(after->version, 2);
  EXPECT_NE(after->file, before->file);
  EXPECT_EQ(after->file.len, before->file.len + 1);
  // The usage count is not hashed, so the save gives the stamp a new signature around the old
  // hash.
  EXPECT_EQ(after->structural_hash, before->structural_hash);
  EXPECT_EQ(artifact_corpus_hash(ws.path()), before->structural_hash);
}

TEST(ArtifactCorpusHash, AStoreEditedByHandIsReadAgainAndTheStampRewritten) {
  testing::TempDir ws;
  ASSERT_TRUE(save_artifacts(ws.path(), {stamp_artifact("a")}));
  const std::vector<Artifact> edited = {stamp_artifact("a"), stamp_artifact("hand-made")};
  // Written directly, not through save_artifacts, so the stamp still describes the old file. The
  // added record makes the store longer, and the mismatch does not depend on the clock's
  // resolution.
  write_text(artifacts_json_path(ws.path()), artifact_store_text(edited));
  EXPECT_EQ(artifact_corpus_hash(ws.path()), artifact_structural_hash(edited));
  const auto stamp = parse_corpus_stamp(read_text(artifact_stamp_path(ws.path())));
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->structural_hash, artifact_structural_hash(edited));
  // The new stamp must carry the edited file's signature, or every later call would recompute
  // again.
  EXPECT_EQ(stamp->file, *memory::file_signature(artifacts_json_path(ws.path())));
}

// A stamp that may not be trusted is recomputed: its wrong hash (42) is
// never returned, and the rewritten stamp has version 2.
TEST(ArtifactCorpusHash, StampsThatAreNotTrustedAreRecomputed) {
  testing::TempDir ws;
  const std::vector<Artifact> list = {stamp_artifact("a")};
  ASSERT_TRUE(save_artifacts(ws.path(), list));
  const auto sig = *memory::file_signature(artifacts_json_path(ws.path()));
  // The store's true signature. Rows that use it can be refused only for the defect they name, not
  // because the file looks changed.
  const std::string file_keys = "\"fileLen\":" + std::to_string(sig.len) + ",\"fileMtimeSecs\":" +
                                std::to_string(sig.mtime_secs) + ",\"fileMtimeNanos\":" +
                                std::to_string(sig.mtime_nanos);
  struct Case {
    std::string name;
    std::string stamp;
  };
  // The version must be exactly 2: an absent one, 1 and 3 are all turned down, so a newer stamp is
  // not read as if it were compatible. The length row is well formed and has the right version,
  // but is off by one byte from the store.
  const std::vector<Case> cases = {
      {"version 1", "{\"version\":1,\"structuralHash\":42," + file_keys + "}\n"},
      {"no version", "{\"structuralHash\":42," + file_keys + "}\n"},
      {"a key twice", "{\"version\":2,\"structuralHash\":42,\"structuralHash\":42," + file_keys + "}\n"},
      {"no hash", "{\"version\":2," + file_keys + "}\n"},
      {"hash as text", "{\"version\":2,\"structuralHash\":\"42\"," + file_keys + "}\n"},
      {"version 3", "{\"version\":3,\"structuralHash\":42," + file_keys + "}\n"},
      {"not JSON", "version 2, hash 42"},
      {"another length", "{\"version\":2,\"structuralHash\":42,\"fileLen\":" + std::to_string(sig.len + 1) +
                             ",\"fileMtimeSecs\":" + std::to_string(sig.mtime_secs) + ",\"fileMtimeNanos\":" +
                             std::to_string(sig.mtime_nanos) + "}\n"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    // Each pass overwrites the stamp the previous one repaired. The store itself is not touched,
    // so sig stays valid for all rows.
    write_text(artifact_stamp_path(ws.path()), c.stamp);
    EXPECT_EQ(artifact_corpus_hash(ws.path()), artifact_structural_hash(list)) << c.name;
    EXPECT_EQ(read_text(artifact_stamp_path(ws.path())), corpus_stamp_text(artifact_structural_hash(list), sig))
        << c.name;
  }
  // The control: the same stamp with version 2 is trusted, wrong hash and all.
  write_text(artifact_stamp_path(ws.path()), "{\"version\":2,\"structuralHash\":42," + file_keys + "}\n");
  // Getting 42 back shows that file_keys does match the store, so the refusals above came from
  // their own defects. It also shows that a matching stamp's hash is returned unchecked.
  EXPECT_EQ(artifact_corpus_hash(ws.path()), 42u);
}

TEST(ArtifactCorpusHash, EmptyListMissingStoreAndLockTimeOut) {
  testing::TempDir ws;
  // With no store the answer is 0 and no stamp is made. A saved empty list is a different state
  // and has a real hash, checked below.
  EXPECT_EQ(artifact_corpus_hash(ws.path()), 0u);
  EXPECT_FALSE(stdfs::exists(artifact_stamp_path(ws.path())));
  ASSERT_TRUE(save_artifacts(ws.path(), {}));
  EXPECT_EQ(artifact_corpus_hash(ws.path()), 0xd1fba762150c532cULL);

  // A stale stamp and the lock held elsewhere: 0, nothing written.
  ASSERT_TRUE(save_artifacts(ws.path(), {stamp_artifact("a")}));
  // This text does not parse as a stamp, which rules out the fast path and forces the call to ask
  // for the lock.
  write_text(artifact_stamp_path(ws.path()), "stale");
  ForeignLockHolder holder(ws.path());
  ASSERT_TRUE(holder.ready());
  ManualClock clock;
  EXPECT_EQ(artifact_corpus_hash(ws.path(), clock), 0u);
  // Without the lock the stamp must stay as it was, even though it is useless: writing it could
  // collide with the process that holds the lock.
  EXPECT_EQ(read_text(artifact_stamp_path(ws.path())), "stale");
}

TEST(CorpusStamp, ParseTable) {
  // An empty optional means that parsing must fail.
  struct Case {
    std::string text;
    std::optional<CorpusStamp> stamp;
  };
  // The first row is the largest 64-bit value, which would be rounded if it passed through a
  // double. 256 and 4294967296 are each one past what their fields accept, 8 and 32 bits, and must
  // be refused, not wrapped. An absent version parses as 0; turning that down is left to the
  // corpus hash, which accepts only 2. The other keys are required, and an unknown one is ignored.
  const std::vector<Case> cases = {
      {R"({"version":2,"structuralHash":18446744073709551615,"fileLen":3,"fileMtimeSecs":4,"fileMtimeNanos":500})",
       CorpusStamp{2, 18446744073709551615ULL, {3, 4, 500}}},
      {R"({"structuralHash":1,"fileLen":0,"fileMtimeSecs":0,"fileMtimeNanos":0,"extra":true})",
       CorpusStamp{0, 1, {0, 0, 0}}},
      {R"({"version":256,"structuralHash":1,"fileLen":0,"fileMtimeSecs":0,"fileMtimeNanos":0})", std::nullopt},
      {R"({"version":2,"structuralHash":-1,"fileLen":0,"fileMtimeSecs":0,"fileMtimeNanos":0})", std::nullopt},
      {R"({"version":2,"structuralHash":1,"fileLen":0,"fileMtimeSecs":0,"fileMtimeNanos":4294967296})", std::nullopt},
      {R"({"version":2,"structuralHash":1,"fileLen":0.5,"fileMtimeSecs":0,"fileMtimeNanos":0})", std::nullopt},
      {R"({"version":2,"structuralHash":1,"fileLen":0,"fileMtimeSecs":0})", std::nullopt},
      {R"({"version":2,"version":2,"structuralHash":1,"fileLen":0,"fileMtimeSecs":0,"fileMtimeNanos":0})",
       std::nullopt},
      {R"([2,1,0,0,0])", std::nullopt},
  };
  for (const Case& c : cases) {
    auto parsed = parse_corpus_stamp(c.text);
    if (c.stamp) {
      ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
      EXPECT_EQ(*parsed, *c.stamp) << c.text;
    } else {
      EXPECT_FALSE(parsed) << c.text;
    }
  }
  // The caller passes only the hash and the signature. The version is the writer's own, and is 2.
  EXPECT_EQ(corpus_stamp_text(7, {1, 2, 300}),
            "{\"version\":2,\"structuralHash\":7,\"fileLen\":1,\"fileMtimeSecs\":2,\"fileMtimeNanos\":300}\n");
}

TEST(MemoryCorpusHash, FollowsTheMemoryStoreThroughItsStamp) {
  testing::TempDir ws;
  ManualClock clock;
  memory::MemoryRecord r;
  r.id = "mem_1";
  r.kind = memory::MemoryKind::Fact;
  r.text = "The build needs the cache warmed.";
  ASSERT_TRUE(memory::save_memory_store(ws.path(), {r}, clock));
  // The memory hash takes the clock as well as the records, so both sides of each comparison must
  // use the same one.
  const std::uint64_t hash = memory::memory_structural_hash({r}, clock);
  EXPECT_EQ(memory_corpus_hash(ws.path(), clock), hash);
  // As with artifacts, spaces in place of the store would not parse, so an unchanged answer can
  // only have come from the stamp.
  swap_keeping_signature(memory::memory_store_path(ws.path()), ' ');
  EXPECT_EQ(memory_corpus_hash(ws.path(), clock), hash);

  // Raising the recall count keeps the hash (a young fact stays Durable).
  r.recall_count = 3;
  // Puts a readable store back without going through save_memory_store, so this write does not
  // refresh the stamp.
  write_text(memory::memory_store_path(ws.path()), memory::memory_store_text({r}));
  EXPECT_EQ(memory_corpus_hash(ws.path(), clock), hash);
  r.text = "Changed.";
  ASSERT_TRUE(memory::save_memory_store(ws.path(), {r}, clock));
  // Compared with a freshly computed hash, because the changed text must show up in the result.
  EXPECT_EQ(memory_corpus_hash(ws.path(), clock), memory::memory_structural_hash({r}, clock));
}

// What reaches the memory hash the corpus hash hands out, and what does not.
TEST(MemoryCorpusHash, UsageAndHistoryStayOutOfTheHash) {
  ManualClock clock;
  memory::MemoryRecord base;
  base.id = "mem_1";
  base.kind = memory::MemoryKind::Fact;
  base.text = "The build needs the cache warmed.";
  // The record's update time is the clock's own present, so its age is zero and cannot sway the
  // comparisons.
  base.updated_at = timefmt::rfc3339_ms(clock.now_ms());
  const std::uint64_t hash = memory::memory_structural_hash({base}, clock);
  // A plain function pointer is enough, since the lambdas in the table capture nothing. The flag
  // says whether the hash must survive the change.
  struct Case {
    std::string name;
    void (*change)(memory::MemoryRecord&);
    bool same;
  };
  // Recall counts, dates of creation and recall, sources and provenance may change freely without
  // making the corpus look different. Setting the private flag to false does change the hash, so
  // an explicit false is not treated like the state of a fresh record.
  const std::vector<Case> cases = {
      {"lastRecalledAt", [](memory::MemoryRecord& r) { r.last_recalled_at = "2026-12-01T00:00:00.000Z"; }, true},
      {"createdAt", [](memory::MemoryRecord& r) { r.created_at = "2020-01-01T00:00:00.000Z"; }, true},
      {"sources", [](memory::MemoryRecord& r) { r.sources.push_back({"file", "label", "slug"}); }, true},
      {"provenance", [](memory::MemoryRecord& r) { r.provenance.actor = "agt_1"; }, true},
      {"recallCount", [](memory::MemoryRecord& r) { r.recall_count = 4; }, true},
      {"private false", [](memory::MemoryRecord& r) { r.is_private = false; }, false},
      {"text", [](memory::MemoryRecord& r) { r.text += "!"; }, false},
  };
  for (const Case& c : cases) {
    // Each row starts from a new copy, so changes do not add up from one row to the next.
    memory::MemoryRecord changed = base;
    c.change(changed);
    EXPECT_EQ(memory::memory_structural_hash({changed}, clock) == hash, c.same) << c.name;
  }
}

TEST(MemoryCorpusHash, AbsentAndOlderStoresAreRecomputedEachTime) {
  testing::TempDir ws;
  ManualClock clock;
  // No store at all: the empty list's hash, with a stamp of zeros.
  EXPECT_EQ(memory_corpus_hash(ws.path(), clock), 0xd1fba762150c532cULL);
  // Only the older file: no signature, so the stamp is never trusted.
  memory::MemoryRecord r;
  r.id = "mem_old";
  r.kind = memory::MemoryKind::Lesson;
  // The current store file does not exist yet, so the records are read from this older path
  // instead.
  write_text(ws.path() / ".vessarin/project-memories.json", memory::memory_store_text({r}));
  EXPECT_EQ(memory_corpus_hash(ws.path(), clock), memory::memory_structural_hash({r}, clock));
  // Edits the older file between two calls. A stamp trusted after the first would return the
  // previous hash here.
  r.text = "edited";
  write_text(ws.path() / ".vessarin/project-memories.json", memory::memory_store_text({r}));
  EXPECT_EQ(memory_corpus_hash(ws.path(), clock), memory::memory_structural_hash({r}, clock));
  // A store that does not parse: 0.
  write_text(memory::memory_store_path(ws.path()), "{\"memories\":{}}");
  // The current file now exists, though its "memories" is an object and not a list. The result is
  // 0 and not the older file's hash: a store that fails to parse does not fall back to the older
  // one.
  EXPECT_EQ(memory_corpus_hash(ws.path(), clock), 0u);
}

}  // namespace corpus_hash_test
}  // namespace vessarin::recall
