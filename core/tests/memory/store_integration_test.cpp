// The memory store on disk: load and save, a damaged store moved aside and
// never overwritten, two processes saving at once, the recall stamp and the
// structural hash (checked against Python's SipHash-1-3).
#include "memory/store.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "brain/base/write_lock.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/sanitizers.hpp"
#include "support/shell_output.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::memory {
namespace store_test {

using testing::read_text;
using testing::write_text;

// Gives the smallest record the store accepts, with the other fields at their defaults. Tests tell
// records apart by the id alone.
MemoryRecord make(std::string id, MemoryKind kind = MemoryKind::Fact) {
  MemoryRecord r;
  r.id = std::move(id);
  r.kind = kind;
  return r;
}

std::string run_output(const std::string& command) { return vessarin::testing::shell_output(command); }

TEST(MemoryStore, MissingStoreIsEmptyAndTheFirstSaveMakesTheLayout) {
  testing::TempDir ws;
  // A workspace without a store is an empty list and not an error, so a first save needs no
  // special case.
  auto none = load_memory_store(ws.path());
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->empty());
  ManualClock clock;
  ASSERT_TRUE(save_memory_store(ws.path(), {make("a"), make("b")}, clock));
  EXPECT_TRUE(std::filesystem::is_regular_file(ws.path() / ".vessarin/brain/brain.toml"));
  auto back = load_memory_store(ws.path());
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[1].id, "b");
  // Two saves of the same list write the same bytes.
  const std::string first = read_text(memory_store_path(ws.path()));
  // Saving what was just loaded must change nothing, so a field lost or reordered on the way in or
  // out would show up as different bytes.
  ASSERT_TRUE(save_memory_store(ws.path(), *back, clock));
  EXPECT_EQ(read_text(memory_store_path(ws.path())), first);
}

TEST(MemoryStore, TheOlderFileIsReadUntilTheFirstSave) {
  testing::TempDir ws;
  write_text(ws / ".vessarin/project-memories.json",
             R"({"schemaVersion":7,"memories":[{"id":"old","kind":"fact","status":"active"}]})");
  auto records = load_memory_store(ws.path());
  ASSERT_TRUE(records) << records.error().message;
  ASSERT_EQ(records->size(), 1u);
  ManualClock clock;
  ASSERT_TRUE(save_memory_store(ws.path(), *records, clock));
  // The version is written as 1 although the older file said 7, so the number read is not carried
  // over.
  EXPECT_TRUE(read_text(memory_store_path(ws.path())).starts_with(R"({"schemaVersion":1,"memories":[{"id":"old")"));
  // The older file is renamed by the save, which keeps its bytes but takes it out of the place
  // where a load looks for it.
  EXPECT_TRUE(std::filesystem::exists(ws / ".vessarin/project-memories.json.migrated"));
}

TEST(MemoryStore, ADamagedStoreIsMovedAsideByTheNextChangeAndNeverReplaced) {
  // Each text breaks the read in another way: a wrong shape, an unknown kind, a repeated key, text
  // after the end, and a cut-off UTF-8 character. One bad record spoils the whole store, so no
  // load returns a partial list that a later save could write over the rest.
  const std::string bad[] = {
      R"({"memories":{"id":"a"}})",
      R"({"memories":[{"id":"a","kind":"nope","status":"active"}]})",
      R"({"memories":[{"id":"a","id":"b","kind":"fact","status":"active"}]})",
      "{\"memories\":[]} trailing",
      "{\"memories\":[{\"id\":\"\xc3\",\"kind\":\"fact\",\"status\":\"active\"}]}",
  };
  ManualClock clock;
  for (const auto& text : bad) {
    for (const char* place : {".vessarin/brain/memories.json", ".vessarin/project-memories.json"}) {
      SCOPED_TRACE(text + " in " + place);
      // Each pair of text and place gets its own workspace, so the search for the kept file below
      // cannot find one left by an earlier pair.
      testing::TempDir ws;
      const auto file = ws / place;
      write_text(file, text);
      // A reader only reports the damage; it moves nothing.
      auto loaded = load_memory_store(ws.path());
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().kind, ErrorKind::InvalidData);
      EXPECT_EQ(read_text(file), text);
      // The first change is refused and names where the old bytes went.
      auto saved = save_memory_store(ws.path(), {make("new")}, clock);
      ASSERT_FALSE(saved);
      // The refusal repeats the reader's own message, so the caller learns both what was wrong and
      // that the file was moved.
      EXPECT_NE(saved.error().message.find(loaded.error().message), std::string::npos) << saved.error().message;
      EXPECT_NE(saved.error().message.find("moved aside"), std::string::npos);
      EXPECT_FALSE(std::filesystem::exists(file));
      std::filesystem::path kept;
      // Only the start of the new name is fixed, so the folder is searched for it.
      for (const auto& e : std::filesystem::directory_iterator(file.parent_path())) {
        if (e.path().filename().string().starts_with(file.filename().string() + ".corrupt-")) kept = e.path();
      }
      ASSERT_FALSE(kept.empty());
      EXPECT_EQ(read_text(kept), text);
      // The next change starts a fresh store beside the kept file.
      ASSERT_TRUE(with_memory_store(
          ws.path(), [](std::vector<MemoryRecord>& records) { records.push_back(make("fresh")); return Status{}; },
          clock));
      auto back = load_memory_store(ws.path());
      ASSERT_TRUE(back) << back.error().message;
      // Exactly one record means that neither the refused "new" nor anything from the damaged file
      // found its way into the fresh store.
      ASSERT_EQ(back->size(), 1u);
      EXPECT_EQ((*back)[0].id, "fresh");
      EXPECT_EQ(read_text(kept), text);
    }
  }
}

TEST(MemoryStore, AStoreLinkedOutOfTheWorkspaceIsRefused) {
  testing::TempDir ws;
  testing::TempDir outside;
  write_text(outside / "memories.json", R"({"memories":[{"id":"x","kind":"fact","status":"active"}]})");
  std::filesystem::create_directories(ws / ".vessarin/brain");
  std::filesystem::create_symlink(outside / "memories.json", ws / ".vessarin/brain/memories.json");
  auto loaded = load_memory_store(ws.path());
  ASSERT_FALSE(loaded);
  // The kind differs from the InvalidData of a damaged store: the linked file is well formed and
  // only its place is refused.
  EXPECT_EQ(loaded.error().kind, ErrorKind::InvalidInput);
  ManualClock clock;
  // An empty list makes this the harshest case, since a save that followed the link would wipe the
  // outside file. The next line checks that its record is still there.
  EXPECT_FALSE(save_memory_store(ws.path(), {}, clock));
  EXPECT_NE(read_text(outside / "memories.json").find("\"x\""), std::string::npos);
}

TEST(MemoryStore, WithMemoryStoreChangesUnderTheLock) {
  testing::TempDir ws;
  ManualClock clock;
  ASSERT_TRUE(with_memory_store(ws.path(), [](std::vector<MemoryRecord>& r) -> Status {
    r.push_back(make("one"));
    return {};
  }, clock));
  // The callback empties the list before it fails. An error must therefore discard the changed
  // list and not save it, which leaves the one record on disk.
  auto refused = with_memory_store(ws.path(), [](std::vector<MemoryRecord>& r) -> Status {
    r.clear();
    return Error(ErrorKind::InvalidInput, "no");
  }, clock);
  EXPECT_FALSE(refused);
  EXPECT_EQ(load_memory_store(ws.path())->size(), 1u);
}

// Two processes, each 1000 times: lock, load, add one record, save. The store
// lives in memory where it can: each save is synced, and two thousand syncs
// on a disk would only test the disk. A sanitized build does fewer cycles.
TEST(MemoryStore, TwoProcessesLoseNoRecord) {
  testing::TempDir ws("vessarin-test", testing::TempDir::memory_base());
  constexpr int kCycles = testing::kAddressSanitizer ? 250 : 1000;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    // Both children work on the same folder. They leave through _exit, which skips destructors, so
    // neither deletes the shared workspace while the other is still using it. The exit code tells
    // the parent what failed: 2 the load, 3 the save, 4 no success in 1000 attempts, 5 an
    // unexpected error.
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      for (int i = 0; i < kCycles; ++i) {
        bool done = false;
        for (int attempt = 0; attempt < 1000 && !done; ++attempt) {
          // Odd cycles spell the sequence out; even ones use the helper.
          if (i % 2 == 1) {
            // The lock must cover the load and the save together. If it were taken for each alone,
            // both processes could load the same list, and the later save would drop the other's
            // record. The save runs while this process already holds the lock, so it must work in
            // that state. Leaving the block releases it.
            auto lock = brain::BrainWriteLock::acquire(ws.path());
            // A failed acquire uses up one attempt and is tried again.
            if (!lock) continue;
            auto records = load_memory_store(ws.path());
            if (!records) ::_exit(2);
            records->push_back(make("p" + std::to_string(p) + "-" + std::to_string(i)));
            if (!save_memory_store(ws.path(), *records)) ::_exit(3);
            done = true;
            continue;
          }
          auto st = with_memory_store(ws.path(), [&](std::vector<MemoryRecord>& records) -> Status {
            records.push_back(make("p" + std::to_string(p) + "-" + std::to_string(i)));
            return {};
          }, system_clock());
          // These two kinds are what a busy lock may give, so they lead to another attempt. Any
          // other error ends the child at once.
          if (!st && st.error().kind != ErrorKind::WouldBlock && st.error().kind != ErrorKind::TimedOut) ::_exit(5);
          done = st.ok();
        }
        if (!done) ::_exit(4);
      }
      ::_exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    // Both children must have ended before the store is read, or the counts below would be taken
    // too early.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  auto records = load_memory_store(ws.path());
  ASSERT_TRUE(records) << records.error().message;
  std::set<std::string> ids;
  for (const auto& r : *records) ids.insert(r.id);
  // The total shows a lost record, and the set of ids shows one written twice. With 1000 cycles
  // both must be 2000, from p0-0 to p1-999; a sanitized build expects 500.
  EXPECT_EQ(records->size(), 2u * kCycles);
  EXPECT_EQ(ids.size(), 2u * kCycles);
}

TEST(MemoryStore, TheRecallStampFollowsEachSave) {
  testing::TempDir ws;
  ManualClock clock;
  const std::vector<MemoryRecord> records = {make("a"), make("b")};
  ASSERT_TRUE(save_memory_store(ws.path(), records, clock));
  // The signature is taken after the save, so the stamp has to describe the finished file. A stamp
  // made before the last write would differ in length or time.
  const auto sig = file_signature(memory_store_path(ws.path()));
  ASSERT_TRUE(sig);
  EXPECT_EQ(read_text(memory_recall_stamp_path(ws.path())),
            "{\"version\":2,\"structuralHash\":" + std::to_string(memory_structural_hash(records, clock)) +
                ",\"fileLen\":" + std::to_string(sig->len) + ",\"fileMtimeSecs\":" + std::to_string(sig->mtime_secs) +
                ",\"fileMtimeNanos\":" + std::to_string(sig->mtime_nanos) + "}\n");
}

TEST(MemoryHash, EmptyListAndStability) {
  ManualClock clock;
  // The encoding has no record count, so an empty list feeds in no bytes. Python returns 0 for
  // empty bytes, so this value is fixed here and not compared with the script.
  EXPECT_EQ(memory_structural_hash({}, clock), 0xd1fba762150c532cULL);
  MemoryRecord r = make("a", MemoryKind::Lesson);
  // The record is 200 days old, at 86,400,000 milliseconds a day. The product is about 17.3
  // billion, too large for a 32-bit int, hence the LL.
  r.updated_at = timefmt::rfc3339_ms(clock.now_ms() - 200LL * 86'400'000);
  const auto before = memory_structural_hash({r}, clock);
  EXPECT_EQ(memory_structural_hash({r}, clock), before);
  MemoryRecord recalled_at = r;
  // The time of the last recall is not part of the hash, so recalling a memory does not by itself
  // make the structure look changed.
  recalled_at.last_recalled_at = "2026-01-01T00:00:00.000Z";
  EXPECT_EQ(memory_structural_hash({recalled_at}, clock), before);
  MemoryRecord counted = r;
  // The count is not hashed as a number. It matters through the record's class, which is hashed
  // and which changes for a record this old once it has been recalled.
  counted.recall_count = 1;  // no longer dormant
  EXPECT_NE(memory_structural_hash({counted}, clock), before);
}

// Python 3.11's hash() of bytes is SipHash-1-3 with zero keys under
// PYTHONHASHSEED=0; the script builds the encoding independently.
TEST(MemoryHash, EqualsPythonOverTheSameEncoding) {
  REQUIRE_PEER("python3");
  testing::TempDir dir;
  ManualClock clock;
  // The first record sets the optional fields and the second leaves most of them out, so both
  // branches of the option encoding run. The second is archived, which decides its class whatever
  // its kind.
  auto records = parse_memory_store(
      R"({"memories":[{"id":"a","kind":"handoff","status":"active","text":"t é","tags":["x","y"],"summary":"s",)"
      R"("relatedFiles":["f"],"updatedAt":"u","validFrom":"v","invalidatedAt":"i","private":true,)"
      R"("scope":"global","salience":9,"retainUntil":"r","sensitivity":"internal"},)"
      R"({"id":"b","kind":"fact","status":"archived","relatedPages":["p"],"private":false,"scope":{"k":[1,2]}}]})");
  ASSERT_TRUE(records) << records.error().message;
  // The store is written out again and not copied from the text above, because the script reads
  // keys such as tags and updatedAt directly and the second record gains them only on writing.
  write_text(dir / "store.json", memory_store_text(*records));
  // Each string ends in the byte 0xff, which UTF-8 never contains, so "ab","c" and "a","bc" stay
  // different. Lists start with an eight-byte count and options with an eight-byte 0 or 1. The
  // tags x and y thus take 12 bytes: the count 2, then 78 ff 79 ff. A missing salience counts as
  // 0.
  const std::string script = R"(
import json, struct, sys
recs = json.load(open(sys.argv[1]))["memories"]
classes = {"handoff": "Working"}
out = bytearray()
def s(v): out.extend(v.encode() + b"\xff")
def l(v):
    out.extend(struct.pack("<Q", len(v)))
    for x in v: s(x)
def o(v, f):
    if v is None: out.extend(struct.pack("<Q", 0))
    else:
        out.extend(struct.pack("<Q", 1)); f(v)
statuses = ["active", "archived", "superseded", "decided"]
for r in recs:
    s(r["id"]); s(r["text"]); s(r["kind"]); l(r["tags"]); s(r["summary"]); l(r["relatedFiles"]); l(r["relatedPages"])
    s("Archived" if r["status"] == "archived" else classes[r["kind"]])
    s(r["updatedAt"]); out.append(statuses.index(r["status"])); s(r.get("validFrom", ""))
    o(r.get("invalidatedAt"), s)
    o(r.get("private"), lambda v: out.append(1 if v else 0))
    o(r.get("scope"), lambda v: s(json.dumps(v, separators=(",", ":"), ensure_ascii=False)))
    out.append(r.get("salience", 0))
    o(r.get("retainUntil"), s); o(r.get("sensitivity"), s)
print(hash(bytes(out)) & 0xffffffffffffffff)
)";
  write_text(dir / "hash.py", script);
  // The seed must be set before Python starts, so it goes on the command line. Python's hash is
  // signed, and the script's mask turns it into the unsigned 64-bit value compared below.
  const std::string printed =
      run_output("PYTHONHASHSEED=0 python3 " + (dir / "hash.py").string() + " " + (dir / "store.json").string());
  EXPECT_EQ(printed, std::to_string(memory_structural_hash(*records, clock)) + "\n");
}

}  // namespace store_test
}  // namespace vessarin::memory
