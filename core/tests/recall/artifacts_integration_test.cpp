// The artifact store on disk: load and save with their layout, stamp and
// byte-exact round trip; a damaged store moved aside and never overwritten;
// bodies read only from inside the artifacts folder; two processes raising
// a usage count under the lock.
#include "recall/artifacts.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>

#include "brain/base/write_lock.hpp"
#include "recall/corpus_hash.hpp"
#include "support/files.hpp"
#include "support/sanitizers.hpp"
#include "support/temp_dir.hpp"
#include "util/notice_sink.hpp"
#include "util/time.hpp"

namespace vessarin::recall {
namespace artifacts_store_test {

namespace stdfs = std::filesystem;
using testing::read_text;
using testing::write_text;

// The update time is fixed so that the stored text is the same on every run. Fields not set here
// keep their defaults, among them a usage count of zero.
Artifact artifact(std::string id, std::string slug, std::string title = "Title") {
  Artifact a;
  a.id = std::move(id);
  a.slug = std::move(slug);
  a.title = std::move(title);
  a.updated_at = "2026-11-02T10:30:00.000Z";
  return a;
}

// Notices kept for the test to read.
struct NoticeLog {
  std::mutex mu;
  std::vector<std::string> texts;
  // The lambda keeps the address of this object. The mutex makes the struct impossible to copy or
  // move, so that address stays right for as long as the log lives.
  NoticeSink sink{[this](const std::string& t) {
    std::lock_guard lock(mu);
    texts.push_back(t);
  }};
};

// With the error_code form a missing folder gives an empty list instead of an exception.
std::vector<stdfs::path> corrupt_copies(const stdfs::path& folder) {
  std::vector<stdfs::path> out;
  std::error_code ec;
  for (const auto& entry : stdfs::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().starts_with("artifacts.json.corrupt-")) out.push_back(entry.path());
  }
  return out;
}

// A missing file is an ordinary empty store for both loaders: the strict one reports no error and
// sends no notice. The first save then makes the folders and brain.toml by itself.
TEST(ArtifactStore, MissingStoreIsEmptyAndTheFirstSaveMakesTheLayout) {
  testing::TempDir ws;
  ManualClock clock;
  NoticeLog notices;
  EXPECT_TRUE(load_artifacts(ws.path()).empty());
  auto strict = load_artifact_store(ws.path(), clock, notices.sink);
  ASSERT_TRUE(strict) << strict.error().message;
  EXPECT_TRUE(strict->empty());

  const std::vector<Artifact> list = {artifact("art_1", "one"), artifact("art_2", "two")};
  ASSERT_TRUE(save_artifacts(ws.path(), list, clock));
  EXPECT_TRUE(stdfs::is_directory(artifacts_dir(ws.path())));
  EXPECT_TRUE(stdfs::exists(ws.path() / ".vessarin/brain/brain.toml"));
  EXPECT_EQ(read_text(artifacts_json_path(ws.path())), artifact_store_text(list));
  EXPECT_EQ(load_artifacts(ws.path()), list);
  EXPECT_TRUE(notices.texts.empty());
}

TEST(ArtifactStore, AStoreFileRoundTripsByteForByte) {
  testing::TempDir ws;
  // The fields stand in the order, and with the spacing and final line feed, that the writer uses.
  // Any other layout would be a valid store but could not come back byte for byte.
  const std::string fixture =
      R"({"schemaVersion":1,"artifacts":[{"id":"art_1","title":"Runbook","kind":"runbook","slug":"r",)"
      R"("tags":["ops"],"version":2,"usageCount":5,"quality":0.9,"createdAt":"a","updatedAt":"b",)"
      R"("source":{"kind":"manual"},"provenance":{"createdByAgent":"agt_1","createdBySession":null,)"
      R"("evidence":[],"linkedMemories":["mem_1"],"linkedFiles":[],"skills":[]}}]})"
      "\n";
  write_text(artifacts_json_path(ws.path()), fixture);
  const auto list = load_artifacts(ws.path());
  ASSERT_EQ(list.size(), 1u);
  ASSERT_TRUE(save_artifacts(ws.path(), list));
  EXPECT_EQ(read_text(artifacts_json_path(ws.path())), fixture);
}

TEST(ArtifactStore, TheStampFollowsEachSave) {
  testing::TempDir ws;
  const std::vector<Artifact> list = {artifact("art_1", "one")};
  ASSERT_TRUE(save_artifacts(ws.path(), list));
  // Taken after the save has returned, so the stamp must describe the file as it finally lies on
  // disk. Length and modification time are part of it, along with the hash of the list.
  const auto sig = memory::file_signature(artifacts_json_path(ws.path()));
  ASSERT_TRUE(sig);
  EXPECT_EQ(read_text(artifact_stamp_path(ws.path())),
            "{\"version\":2,\"structuralHash\":" + std::to_string(artifact_structural_hash(list)) +
                ",\"fileLen\":" + std::to_string(sig->len) + ",\"fileMtimeSecs\":" + std::to_string(sig->mtime_secs) +
                ",\"fileMtimeNanos\":" + std::to_string(sig->mtime_nanos) + "}\n");
}

// Readers may not repair anything: they see an empty list and a hash of 0, and the file keeps its
// bytes. No stamp may appear either, since it would vouch for a file that could not be read.
TEST(ArtifactStore, ADamagedStoreIsLeftAloneByReaders) {
  testing::TempDir ws;
  const std::string damaged = R"({"artifacts":[{"id":"a","title":"T","kind":"tutorial","slug":"g"}]})";
  write_text(artifacts_json_path(ws.path()), damaged);
  EXPECT_TRUE(load_artifacts(ws.path()).empty());
  EXPECT_EQ(read_text(artifacts_json_path(ws.path())), damaged);
  EXPECT_EQ(artifact_corpus_hash(ws.path()), 0u);
  EXPECT_EQ(read_text(artifacts_json_path(ws.path())), damaged);
  EXPECT_FALSE(stdfs::exists(artifact_stamp_path(ws.path())));
}

TEST(ArtifactStore, SaveNeverReplacesAStoreThatDoesNotParse) {
  testing::TempDir ws;
  // Four kinds of damage: text that breaks off, an object where the list should be, a list at the
  // top level, and an id that is a number. In each case the save must fail, or one new entry would
  // replace whatever the file still holds.
  for (std::string_view damaged : {"{\"artifacts\":[", "{\"artifacts\":{}}", "[]", "{\"artifacts\":[{\"id\":1}]}"}) {
    write_text(artifacts_json_path(ws.path()), damaged);
    auto st = save_artifacts(ws.path(), {artifact("art_new", "n")});
    ASSERT_FALSE(st) << damaged;
    EXPECT_EQ(st.error().kind, ErrorKind::InvalidData);
    EXPECT_EQ(read_text(artifacts_json_path(ws.path())), damaged);
  }
}

// An editing caller: the damaged file is moved aside, the operator told, and
// the change (which would have saved a one-entry list) is not made.
TEST(ArtifactStore, AnEditOfADamagedStoreMovesItAsideAndSavesNothing) {
  testing::TempDir ws;
  // The time is fixed because it becomes part of the new file name, ".corrupt-" followed by these
  // milliseconds.
  ManualClock clock(1'765'000'000'123);
  NoticeLog notices;
  const std::string damaged = R"({"artifacts":[{"id":"a","title":"T","kind":"guide","slug":"g","quality":null}]})";
  write_text(artifacts_json_path(ws.path()), damaged);
  // Shows that the callback never runs: loading fails first, so the caller gets no empty list to
  // add to.
  bool changed = false;
  auto st = with_artifacts(ws.path(), [&](std::vector<Artifact>& list) -> Status {
    changed = true;
    list.push_back(artifact("art_new", "n"));
    return {};
  }, clock, notices.sink);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind, ErrorKind::InvalidData);
  EXPECT_FALSE(changed);
  const stdfs::path aside = ws.path() / ".vessarin/brain/artifacts.json.corrupt-1765000000123";
  // Comparing the whole list also proves that there is just one copy.
  EXPECT_EQ(corrupt_copies(ws.path() / ".vessarin/brain"), std::vector<stdfs::path>{aside});
  EXPECT_EQ(read_text(aside), damaged);
  EXPECT_FALSE(stdfs::exists(artifacts_json_path(ws.path())));
  ASSERT_EQ(notices.texts.size(), 1u);
  EXPECT_NE(notices.texts[0].find("moved aside to " + aside.string()), std::string::npos) << notices.texts[0];
  // The notice has to name the field that could not be read, not merely say that the file is
  // damaged.
  EXPECT_NE(notices.texts[0].find("invalid type for `quality`"), std::string::npos) << notices.texts[0];

  // With the damage out of the way the next edit starts from an empty store.
  ASSERT_TRUE(with_artifacts(ws.path(), [&](std::vector<Artifact>& list) -> Status {
    list.push_back(artifact("art_new", "n"));
    return {};
  }, clock, notices.sink));
  EXPECT_EQ(load_artifacts(ws.path()).size(), 1u);
  // Still the one notice from before: after the move the file is simply missing, which is not
  // reported.
  EXPECT_EQ(notices.texts.size(), 1u);
}

TEST(ArtifactStore, AnUnreadableStoreIsAnErrorAndNothingMoves) {
  testing::TempDir ws;
  ManualClock clock;
  NoticeLog notices;
  // A folder where the file should be is a read error, not damage.
  stdfs::create_directories(artifacts_json_path(ws.path()));
  // Unlike a file that does not parse, a failed read says nothing about the content. The error
  // must be of another kind, and nothing may be moved or announced.
  auto strict = load_artifact_store(ws.path(), clock, notices.sink);
  ASSERT_FALSE(strict);
  EXPECT_NE(strict.error().kind, ErrorKind::InvalidData);
  EXPECT_TRUE(stdfs::is_directory(artifacts_json_path(ws.path())));
  EXPECT_TRUE(notices.texts.empty());
}

TEST(ArtifactStore, AnEditThatFailsSavesNothing) {
  testing::TempDir ws;
  ManualClock clock;
  NoticeLog notices;
  ASSERT_TRUE(save_artifacts(ws.path(), {artifact("art_1", "one")}, clock));
  const std::string before = read_text(artifacts_json_path(ws.path()));
  auto st = with_artifacts(ws.path(), [](std::vector<Artifact>& list) -> Status {
    // The list is emptied before the error is returned. Had the edit been saved all the same, the
    // file would have lost its entry and the comparison would fail.
    list.clear();
    return Error(ErrorKind::InvalidInput, "no such artifact");
  }, clock, notices.sink);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "no such artifact");
  EXPECT_EQ(read_text(artifacts_json_path(ws.path())), before);
}

TEST(ArtifactStore, AStoreLinkedOutOfTheWorkspaceIsRefused) {
  testing::TempDir ws;
  testing::TempDir outside;
  const std::vector<Artifact> list = {artifact("art_1", "one")};
  write_text(outside / "artifacts.json", artifact_store_text(list));
  stdfs::create_directories(ws.path() / ".vessarin/brain");
  // The target is a valid store, so the refusal rests on where the link leads and not on the
  // content. Reading gives an empty list, and the save must not write through the link.
  stdfs::create_symlink(outside / "artifacts.json", artifacts_json_path(ws.path()));
  EXPECT_TRUE(load_artifacts(ws.path()).empty());
  EXPECT_FALSE(save_artifacts(ws.path(), {}));
  EXPECT_EQ(read_text(outside / "artifacts.json"), artifact_store_text(list));
}

TEST(ArtifactBodies, ReadOnlyFromInsideTheArtifactsFolder) {
  testing::TempDir ws;
  testing::TempDir outside;
  const stdfs::path dir = artifacts_dir(ws.path());
  stdfs::create_directories(dir);
  write_text(dir / "guide.md", "# Guide\nbody text\n");
  write_text(outside / "credentials", "[default]\naws_secret_access_key = secret\n");
  write_text(ws.path() / "README.md", "workspace file, not an artifact\n");
  // One link leads out of the workspace, the next to a file inside it but outside the artifacts
  // folder, and both must be refused. The two links to guide.md, one absolute and one relative,
  // stay inside and are followed, so what counts is where a link ends.
  stdfs::create_symlink(outside / "credentials", dir / "stolen.md");
  stdfs::create_symlink(ws.path() / "README.md", dir / "readme.md");
  stdfs::create_symlink(dir / "guide.md", dir / "alias.md");
  stdfs::create_symlink("guide.md", dir / "relative-alias.md");
  // The byte e9 is "é" in Latin-1 but not valid UTF-8 before a line feed, and such a file gives no
  // body.
  write_text(dir / "latin1.md", "caf\xe9\n");

  struct Case {
    std::string slug;
    std::optional<std::string> body;
  };
  // The slug gets ".md" added, so "guide" reads guide.md. Three steps up from the artifacts folder
  // is the workspace, where README.md does exist; that case is therefore refused for its form and
  // not because the file is missing.
  const std::vector<Case> cases = {
      {"guide", "# Guide\nbody text\n"},
      {"alias", "# Guide\nbody text\n"},
      {"relative-alias", "# Guide\nbody text\n"},
      {"stolen", std::nullopt},
      {"readme", std::nullopt},
      {"missing", std::nullopt},
      {"latin1", std::nullopt},
      {"../../../README", std::nullopt},
      {"", std::nullopt},
      {".hidden", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"a/b", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_artifact_body(ws.path(), c.slug), c.body) << c.slug;
}

// The slug is plain and notes.md exists behind the link, so comparing the file with its own folder
// would not be enough. The folder itself has to lie inside the workspace.
TEST(ArtifactBodies, AnArtifactsFolderLinkedOutGivesNoBody) {
  testing::TempDir ws;
  testing::TempDir outside;
  write_text(outside / "notes.md", "outside\n");
  stdfs::create_directories(ws.path() / ".vessarin/brain");
  stdfs::create_directory_symlink(outside.path(), artifacts_dir(ws.path()));
  EXPECT_EQ(read_artifact_body(ws.path(), "notes"), std::nullopt);
}

// Two processes, each 500 times: lock, load, raise one artifact's usage
// count, save. The store lives in memory where it can: each save is synced.
TEST(ArtifactStore, TwoProcessesRaisingAUsageCountLoseNoIncrement) {
  testing::TempDir ws("vessarin-test", testing::TempDir::memory_base());
  // Fewer rounds under the address sanitizer, where each one takes longer. The final count is
  // worked out from this constant, so both settings use the same check.
  constexpr int kCycles = testing::kAddressSanitizer ? 150 : 500;
  // Saved before the fork, so both processes start from the same two entries.
  ASSERT_TRUE(save_artifacts(ws.path(), {artifact("art_1", "one"), artifact("art_2", "two")}));
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    // A child leaves through _exit on every path. A normal return would run the destructor of the
    // temporary directory and the rest of the test program, taking the store away from the other
    // process.
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      const SystemClock clock;
      const NoticeSink quiet([](const std::string&) {});
      for (int i = 0; i < kCycles; ++i) {
        bool done = false;
        // A busy lock shows up as WouldBlock or TimedOut and is tried again, up to 1000 times for
        // each round. The exit code tells the failures apart: 4 means the lock was never won, 5 is
        // any other error.
        for (int attempt = 0; attempt < 1000 && !done; ++attempt) {
          auto st = with_artifacts(ws.path(), [](std::vector<Artifact>& list) -> Status {
            // The count is raised on the list that with_artifacts has just loaded. If both
            // processes could load 7 before either saved, both would store 8 and one step would be
            // lost.
            list[1].usage_count += 1;
            return {};
          }, clock, quiet);
          if (!st && st.error().kind != ErrorKind::WouldBlock && st.error().kind != ErrorKind::TimedOut) ::_exit(5);
          done = st.ok();
        }
        if (!done) ::_exit(4);
      }
      ::_exit(0);
    }
  }
  // Both children are waited for before the store is read, so the counts below are final.
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const auto list = load_artifacts(ws.path());
  ASSERT_EQ(list.size(), 2u);
  // The first entry is never touched and must stay at 0 through all the saves. The second must
  // reach 1000, or 300 under the address sanitizer.
  EXPECT_EQ(list[0].usage_count, 0u);
  EXPECT_EQ(list[1].usage_count, 2u * kCycles);
  // The stamp was written by the last save and is trusted as it is.
  EXPECT_EQ(artifact_corpus_hash(ws.path()), artifact_structural_hash(list));
}

}  // namespace artifacts_store_test
}  // namespace vessarin::recall
