// The project start checks on real folders: which folders look new, the
// marker that records a started brain, and the newness cache's rescans.
#include "workspace/project_start.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/unprivileged_user.hpp"
#include "support/files.hpp"
#include "support/wait.hpp"
#include "util/blocking_pool.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"

namespace vessarin::workspace {
namespace {

using vessarin::testing::read_text;
using vessarin::testing::TempDir;
using vessarin::testing::write_text;

// Builds small trees in temporary folders and checks the newness scan, the marker functions, the
// two kickoff texts and the two caches against them. Without a pool, a cache does its work inside
// the call. With one, the first question about a root gives nullopt, the work runs on the pool,
// and a wake tells the caller to ask again. The newness cache takes its clock as a plain number,
// so the tests step time by hand and never sleep for it. scans() and reads() count the work done,
// which is how a kept answer is told from a fresh one.
TEST(ProjectLooksNew, FixtureFolders) {
  const struct {
    const char* name;
    std::vector<std::string> files;
    bool is_new;
  } cases[] = {
      {"trivial files", {"README.md", "LICENSE", ".gitignore"}, true},
      {"empty", {}, true},
      {"source one level down", {"src/main.rs"}, false},
      {"source two levels down", {"src/bin/main.rs"}, true},
      {"node_modules only", {"node_modules/a.js", "node_modules/b/index.js"}, true},
      {"makefile in any case", {"MAKEFILE"}, false},
      {"a manifest", {"package.json"}, false},
      {"a solution", {"App.SLN"}, false},
      {"a project file", {"tool/App.csproj"}, false},
      {"a hidden source file", {".hidden.rs"}, true},
      {"notes only", {"notes.txt", "docs/guide.md"}, true},
      {"skipped folder build", {"build/out.c"}, true},
  };
  for (const auto& c : cases) {
    TempDir dir("looks-new");
    // The rows name nested paths without making their folders, so write_text has to create the
    // parents. The content is "x" throughout, so a row's answer can rest only on names and depth.
    for (const std::string& f : c.files) write_text(dir.path() / f, "x");
    EXPECT_EQ(project_looks_new(dir.path(), true), c.is_new) << c.name;
  }
}

// The entry limit is probed from outside only, the folder limit from both sides: a source in the
// tenth listed folder is ignored, one in the eighth counts.
TEST(ProjectLooksNew, OnlyTheFirstEightyEntriesAndEightFoldersCount) {
  TempDir dir("looks-new-limit");
  // Text notes do not count as source, so the one renamed file below is all that could turn the
  // answer to false.
  for (int i = 0; i < 200; ++i) write_text(dir.path() / ("note" + std::to_string(i) + ".txt"), "x");
  // Listing order is the file system's: find the 81st entry and make it the
  // only source file.
  std::vector<stdfs::path> order;
  for (const auto& e : stdfs::directory_iterator(dir.path())) order.push_back(e.path());
  ASSERT_GE(order.size(), 81u);
  // A rename keeps the number of entries at 200, where a new file would add one and could land
  // anywhere in the listing.
  stdfs::rename(order[80], dir.path() / "main.rs");
  std::vector<stdfs::path> again;
  for (const auto& e : stdfs::directory_iterator(dir.path())) again.push_back(e.path());
  const auto at = std::find(again.begin(), again.end(), dir.path() / "main.rs") - again.begin();
  // The rename may give the entry another place, so it is looked up again. Places count from 0: 80
  // is the 81st entry and out of reach, while anything below 80 would be scanned and the check
  // after this could not hold.
  if (at < 80) GTEST_SKIP() << "the file system moved the renamed entry forward";
  EXPECT_TRUE(project_looks_new(dir.path(), true));
  // Only the first eight ordinary sub-folders are looked into.
  TempDir deep("looks-new-folders");
  for (int i = 0; i < 12; ++i) stdfs::create_directories(deep.path() / ("d" + std::to_string(i)));
  std::vector<stdfs::path> folders;
  for (const auto& e : stdfs::directory_iterator(deep.path())) folders.push_back(e.path());
  // Writing inside a sub-folder leaves the parent's own entries alone, so the order gathered above
  // still holds. Index 9 is the tenth folder, past the limit of eight.
  write_text(folders[9] / "lib.py", "x");
  EXPECT_TRUE(project_looks_new(deep.path(), true));
  // Index 7 is the eighth folder, the last one that is looked into.
  write_text(folders[7] / "lib.py", "x");
  EXPECT_FALSE(project_looks_new(deep.path(), true));
  // The same tree with the flag off: sources that lie only in sub-folders no longer count.
  EXPECT_TRUE(project_looks_new(deep.path(), false));
}

TEST(ProjectLooksNew, UnlistableFoldersAndBadNames) {
  TempDir dir("looks-new-bad");
  // A folder that cannot be listed counts as new and raises no error; the plain file and the
  // locked folder below get the same answer.
  EXPECT_TRUE(project_looks_new(dir.path() / "missing", true));
  write_text(dir.path() / "plain", "x");
  EXPECT_TRUE(project_looks_new(dir.path() / "plain", true));
  // A name that is not valid text is skipped, even with a source extension.
  const stdfs::path odd = dir.path() / "odd";
  stdfs::create_directories(odd);
  // The byte 0xff never occurs in UTF-8, which makes this name invalid text.
  write_text(odd / std::string("bad\xff.rs"), "x");
  EXPECT_TRUE(project_looks_new(odd, true));
  // A valid name beside the bad one flips the answer, which proves that the folder can be listed
  // and that the true above came from skipping the name.
  write_text(odd / "good.rs", "x");
  EXPECT_FALSE(project_looks_new(odd, true));
  // Root can list a folder whatever its mode bits say, so the check means something only for other
  // users.
  if (geteuid() != 0) {
    const stdfs::path locked = dir.path() / "locked";
    write_text(locked / "main.rs", "x");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    EXPECT_TRUE(project_looks_new(locked, true));
    // The mode is put back because the file inside cannot be deleted while the folder is closed.
    chmod(locked.c_str(), 0755);
  }
}

TEST(InitializedMarker, WrittenOnceWithTheGoldenBytes) {
  TempDir dir("marker");
  const stdfs::path ws = dir.path() / "ws";
  stdfs::create_directories(ws);
  EXPECT_EQ(initialized_marker_path(ws), ws / ".vessarin" / "brain" / "initialized.json");
  EXPECT_FALSE(project_initialized(ws));
  // Only ws itself exists so far, so the write also has to make the .vessarin and brain folders.
  write_initialized_marker(ws);
  EXPECT_TRUE(project_initialized(ws));
  const stdfs::path golden = vessarin::testing::source_dir() / "core/tests/workspace/golden/initialized.json";
  // cmp exits with 0 only when both files hold the same bytes; -s keeps it quiet. The single
  // quotes let the paths contain spaces.
  EXPECT_EQ(std::system(("cmp -s '" + golden.string() + "' '" + initialized_marker_path(ws).string() + "'").c_str()), 0);
  // The size is pinned apart from the golden file, so changing the writer and the golden together
  // still fails here unless the length stays 21.
  EXPECT_EQ(stdfs::file_size(initialized_marker_path(ws)), 21u);
  // An existing marker is left as it is.
  write_text(initialized_marker_path(ws), "hand written");
  write_initialized_marker(ws);
  EXPECT_EQ(read_text(initialized_marker_path(ws)), "hand written");
}

TEST(InitializedMarker, AReadOnlyWorkspaceGetsNoMarkerAndNoError) {
  RUN_AS_UNPRIVILEGED_USER();
  TempDir dir("marker-ro");
  const stdfs::path ws = dir.path() / "ws";
  stdfs::create_directories(ws);
  // 0555 allows listing and entering but no new entries, so the .vessarin folder cannot be made.
  ASSERT_EQ(chmod(ws.c_str(), 0555), 0);
  // The call returns nothing to check: the failure shows only in the marker still being absent
  // afterwards.
  write_initialized_marker(ws);
  EXPECT_FALSE(project_initialized(ws));
  chmod(ws.c_str(), 0755);
}

// The kickoffs as the agents must read them, byte for byte: a copy kept
// here, apart from the texts the program embeds.
constexpr std::string_view kStartGolden = R"GOLDEN(Start this new project so future agents have a brain to grow.

This folder looks empty or brand new. There is NO existing architecture to map.
Do NOT invent layers, services, or a file layout and file them as facts.
Do NOT dump the folder into memory. Do NOT implement a product this turn.

Do this, in order:
1. VessarinPrepare for this task. Glance at the tree (RepoMap is fine) only to confirm it is new.
2. AskUser what they want to build — one sentence plus stack if they know (language, framework, how they want to verify). Skip the ask if they already said this in chat.
3. MemoryRemember a handful of records only:
   - fact: what this project is (their words)
   - fact: intended stack / language if known, else "undecided"
   - fact: how to verify, if they named a command; otherwise "not set yet"
   - lesson: this is greenfield — propose a layout and get agreement before scaffolding a lot of files
   - warning: do not invent architecture facts as if they already existed
4. If AGENTS.md is missing, write a short starter: project intent, a proposed "Where things will live", and how to verify. Do not overwrite a hand-written guide.
5. Finish with a short operator summary and ask what they want to build first.

If they already described the product, you may propose a minimal first layout — still do not implement a full app this turn.)GOLDEN";

// The text begins right after the opening parenthesis and ends right before the closing one, so a
// line break added at either end becomes part of the expected bytes.
constexpr std::string_view kInitializeGolden = R"GOLDEN(Initialize this project's memory so future agents can build, launch, and write code that fits the repo.

This is NOT a whole-repo dump. More context is noise. Seed a small, durable brain.

Do this, in order:
1. VessarinPrepare for this task. RepoMap the tree. Read AGENTS.md if present, the Project setup bootstrap runbook if Vessarin filed one, README, and any setup/onboarding docs (env examples, appsettings, docker-compose, database notes).
2. Figure out the real local startup path: install, compile/build, launch (all services), required env/config files, and any database/VM/service prerequisites. Prefer project docs over guessed defaults. Never store secret values.
3. Find 1–2 real sibling examples of the main write path (an HTTP handler, CLI command, or UI panel — whatever this repo actually is). Read them and Callees them. Infer the required hop (e.g. handler → service → db).
4. MemoryRemember a handful of records only — rules and pointers, never source dumps:
   - fact: how to install, build, and launch locally (exact commands + which dirs)
   - fact: required env/config/database/service setup, with paths to templates/docs
   - fact: where things live (paths + what owns them)
   - fact: the layering rule with one concrete example (e.g. "new endpoints must go through XService; never query the DB from handlers")
   - fact: how to verify (test / fmt / lint / build commands)
   - warning: do-not-touch (secrets, deploy, generated, auth) unless asked
   - lesson: find a sibling and copy its hop before writing
5. If AGENTS.md is missing, write a short guide covering Where things live, Architecture rules, and How to run/verify. Do not overwrite a hand-written guide — append missing headings only.
6. Do not start implementing product features. This turn only initializes understanding.
7. Finish with a short operator summary: what you filed, the launch command(s), and one thing they should correct if you guessed.

If memory already has architecture or setup facts, update or supersede — do not duplicate.)GOLDEN";

// A change of wording has to be made in the program's text, in the copy above and in the byte
// count below.
TEST(KickoffPrompts, TheExactTexts) {
  EXPECT_EQ(start_project_prompt(), kStartGolden);
  EXPECT_EQ(initialize_project_prompt(), kInitializeGolden);
  // size() counts bytes, not characters: each long dash or arrow takes three in UTF-8.
  EXPECT_EQ(start_project_prompt().size(), 1357u);
  EXPECT_EQ(initialize_project_prompt().size(), 2046u);
}

TEST(FolderNewnessCache, RescansOnlyWhenTheRootOrItsTimeChanges) {
  TempDir dir("newness");
  const stdfs::path a = dir.path() / "a";
  const stdfs::path b = dir.path() / "b";
  write_text(a / "README.md", "x");
  write_text(b / "go.mod", "x");
  FolderNewnessCache cache;
  // An empty optional equals neither true nor false, so these comparisons also demand that an
  // answer is there.
  EXPECT_EQ(cache.is_new_folder(a, 0), true);
  EXPECT_EQ(cache.is_new_folder(a, 0.5), true);
  EXPECT_EQ(cache.is_new_folder(a / ".", 2), true);  // the same folder, its time unchanged
  EXPECT_EQ(cache.scans(), 1u);
  // A new entry moves the folder's time; the time is read at most once a second.
  write_text(a / "main.go", "x");
  // The time is pushed five seconds ahead by hand, since a write within the same clock tick could
  // leave it looking unchanged.
  stdfs::last_write_time(a, stdfs::last_write_time(a) + std::chrono::seconds(5));
  // The folder's time was last read at 2, only 0.5 seconds ago, so the old answer stands although
  // main.go is already there.
  EXPECT_EQ(cache.is_new_folder(a, 2.5), true);
  EXPECT_EQ(cache.scans(), 1u);
  // Now 1.1 seconds have passed since that read: the new time is seen, the folder is scanned again
  // and main.go makes it not new.
  EXPECT_EQ(cache.is_new_folder(a, 3.1), false);
  EXPECT_EQ(cache.scans(), 2u);
  EXPECT_EQ(cache.is_new_folder(b, 3.2), false);  // another root is scanned at once
  // Three scans in all: a, a after its change, and b.
  EXPECT_EQ(cache.scans(), 3u);
}

// On a pool the answer is nothing until the scan comes back, which wakes the
// caller; a root left meanwhile does not take the old root's answer.
TEST(FolderNewnessCache, OnAPoolTheFirstAnswerComesBackAndWakesTheCaller) {
  TempDir dir("newness-pool");
  const stdfs::path a = dir.path() / "a";
  const stdfs::path b = dir.path() / "b";
  write_text(a / "README.md", "x");
  write_text(b / "Cargo.toml", "x");
  BlockingPool pool(2);
  // Atomic because a wake may arrive while the test thread is polling the counter.
  std::atomic<int> wakes{0};
  FolderNewnessCache cache;
  cache.scan_on(&pool, [&] { ++wakes; });
  EXPECT_EQ(cache.is_new_folder(a, 0), std::nullopt);
  // The later checks need the finished scan, so a wake that never comes ends the test here.
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return wakes == 1; }));
  EXPECT_EQ(cache.is_new_folder(a, 0.1), true);
  EXPECT_EQ(cache.scans(), 1u);
  // Another root: nothing until its own scan answers, never a's answer.
  EXPECT_EQ(cache.is_new_folder(b, 0.2), std::nullopt);
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return wakes == 2; }));
  // b's true answer is the opposite of a's, so an answer carried over from a would show.
  EXPECT_EQ(cache.is_new_folder(b, 0.3), false);
}

// The started marker is read off the caller's thread on a pool: nothing until
// the read answers; a root started meanwhile is known at once, and another
// root is read afresh, never answered with the last root's marker.
TEST(InitialisedMarkerCache, OnAPoolTheMarkerIsReadOnceARootAndAStartIsKnownAtOnce) {
  TempDir dir("marker-pool");
  const stdfs::path a = dir.path() / "a";
  const stdfs::path b = dir.path() / "b";
  write_text(a / "README.md", "x");
  // The content differs from what write_initialized_marker writes, yet b counts as started below.
  write_text(initialized_marker_path(b), "{}");
  BlockingPool pool(2);
  std::atomic<int> wakes{0};
  InitialisedMarkerCache cache;
  cache.read_on(&pool, [&] { ++wakes; });
  EXPECT_EQ(cache.is_initialized(a), std::nullopt);
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return wakes == 1; }));
  // Another spelling of the same folder must not count as a new root; the read count below stays
  // at 1.
  EXPECT_EQ(cache.is_initialized(a / "."), false);
  EXPECT_EQ(cache.is_initialized(a), false);
  EXPECT_EQ(cache.reads(), 1u);
  EXPECT_EQ(cache.is_initialized(b), std::nullopt);
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return wakes == 2; }));
  EXPECT_EQ(cache.is_initialized(b), true);
  // The cache last answered for b, so this also moves it back to a.
  cache.mark_initialized(a);
  EXPECT_EQ(cache.is_initialized(a), true);
  // Still the two reads for a and b: the answer after mark_initialized came without one.
  EXPECT_EQ(cache.reads(), 2u);
  // Without a pool the read is made at once.
  InitialisedMarkerCache now;
  // False here shows that a has no marker on disk: mark_initialized above changed only what its
  // own cache knows.
  EXPECT_EQ(now.is_initialized(a), false);
  EXPECT_EQ(now.is_initialized(b), true);
}

}  // namespace
}  // namespace vessarin::workspace
