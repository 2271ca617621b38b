// The unsaved-text store on real folders: where a copy lives and what it is
// called, the record and its refusals, the size limit, pruning by age, count
// and size, the writer's bookkeeping and the restore of a freshly loaded tab.
#include "editor/base/recovery.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::editor {
namespace recovery_test {

namespace stdfs = std::filesystem;
using vessarin::testing::read_text;
using vessarin::testing::TempDir;
using vessarin::testing::write_text;

// The present moment for the tests, in milliseconds; the store writes it in seconds, as
// 1,700,000,000.
constexpr std::int64_t kNowMs = 1'700'000'000'000;

// Sets the access and modification times to the same moment, which lets a test choose a file's age
// without waiting. 1,500 ms becomes 1 second and 500,000,000 nanoseconds. The function returns
// void because ASSERT_EQ leaves it with a bare return.
void set_mtime_ms(const stdfs::path& p, std::int64_t ms) {
  const struct timespec t = {static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1'000'000)};
  const struct timespec times[2] = {t, t};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

std::size_t json_files_in(const stdfs::path& dir) {
  std::size_t n = 0;
  // The error code keeps a missing or unreadable folder from throwing; such a folder counts as
  // zero files.
  std::error_code ec;
  for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".json") ++n;
  }
  return n;
}

// Builds a tab whose document differs from its file: the disk text is loaded first and the typed
// text appended in memory, so the file keeps the old content.
EditorTab dirty_tab(const stdfs::path& path, std::string_view disk, std::string_view typed) {
  write_text(path, disk);
  EditorTab tab = load_tab(path);
  tab.document.insert(tab.document.size(), typed);
  return tab;
}

TEST(RecoveryNames, TheKeyIsThePathAndTheNameItsHash) {
  // The exact name is pinned because a copy is found again through it. A different hash would
  // leave copies already on disk out of reach.
  EXPECT_EQ(recovery_file_name("/work/proj/src/main.rs"), "ec08ea411aaa728b.json");
  EXPECT_EQ(recovery_key("/work/proj/src/main.rs"), "/work/proj/src/main.rs");
  // Case and backslashes are part of a name here: two files, two copies.
  EXPECT_NE(recovery_file_name("/w/Foo.txt"), recovery_file_name("/w/foo.txt"));
  EXPECT_NE(recovery_file_name("/w/a\\b.txt"), recovery_file_name("/w/a/b.txt"));
  EXPECT_EQ(recovery_key("/w/\xC3\x89t\xC3\xA9.txt"), "/w/\xC3\x89t\xC3\xA9.txt");
  // Names that are not UTF-8 keep apart although their keys read the same.
  EXPECT_EQ(recovery_key("/w/\xFF.txt"), recovery_key("/w/\xFE.txt"));
  // The byte that is not UTF-8 turns into U+FFFD in the key. The file name therefore has to be
  // derived from the raw path, or the two files would share one copy.
  EXPECT_EQ(recovery_key("/w/\xFF.txt"), "/w/\xEF\xBF\xBD.txt");
  EXPECT_NE(recovery_file_name("/w/\xFF.txt"), recovery_file_name("/w/\xFE.txt"));
  EXPECT_EQ(recovery_dir("/w"), stdfs::path("/w/.vessarin/editor-recovery"));
  EXPECT_EQ(recovery_file_path("/w", "/w/main.rs"), stdfs::path("/w/.vessarin/editor-recovery") /
                                                        recovery_file_name("/w/main.rs"));
}

TEST(RecoveryNames, TheRootIsTheWorkspaceOrTheNearestProjectFolder) {
  TempDir dir("recovery");
  stdfs::create_directories(dir / "repo" / ".git");
  stdfs::create_directories(dir / "repo" / "inner" / ".vessarin");
  stdfs::create_directories(dir / "repo" / "inner" / "deep");
  stdfs::create_directories(dir / "both" / ".git");
  stdfs::create_directories(dir / "both" / ".vessarin");
  write_text(dir / "marker-file" / ".git", "gitdir: elsewhere");  // a worktree's .git is a file
  stdfs::create_directories(dir / "plain");

  struct Case {
    std::optional<stdfs::path> workspace;
    stdfs::path doc;
    std::optional<stdfs::path> root;
  } cases[] = {
      {dir / "ws", dir / "repo" / "a.txt", dir / "ws"},
      {dir / "ws", "/etc/hosts", dir / "ws"},
      {std::nullopt, dir / "repo" / "a.txt", dir / "repo"},
      {std::nullopt, dir / "repo" / "inner" / "deep" / "b.txt", dir / "repo" / "inner"},
      {std::nullopt, dir / "both" / "c.txt", dir / "both"},
      {std::nullopt, dir / "marker-file" / "d.txt", dir / "marker-file"},
      {std::nullopt, dir / "plain" / "e.txt", std::nullopt},
      {std::nullopt, dir / "repo", dir / "repo"},
  };
  for (const Case& c : cases) EXPECT_EQ(recovery_root(c.workspace, c.doc), c.root) << c.doc;
}

TEST(RecoveryRecord, WrittenCompactInItsKeyOrder) {
  // The exact string fixes the key order, the missing spaces and the escapes for quotes, line
  // breaks and tabs.
  EXPECT_EQ(serialize_recovery_file({"/w/a \"b\".txt", 1700000000, "line\n\ttab"}),
            R"({"path":"/w/a \"b\".txt","updated_unix":1700000000,"text":"line\n\ttab"})");
  const auto back = parse_recovery_file(serialize_recovery_file({"/p", 7, "t"}));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->path, "/p");
  EXPECT_EQ(back->updated_unix, 7u);
  EXPECT_EQ(back->text, "t");
}

TEST(RecoveryRecord, EveryKeyOnceWithItsType) {
  struct Case {
    const char* json;
    bool ok;
  } cases[] = {
      {R"({"path":"/p","updated_unix":0,"text":""})", true},
      {R"({"text":"t","path":"/p","updated_unix":5,"extra":[1,{"a":null}]})", true},
      {R"({"path":"/p","updated_unix":5,"text":"t","extra":1,"extra":2})", true},
      {R"({"path":"/p","text":"t"})", false},
      {R"({"path":"/p","updated_unix":5})", false},
      {R"({"updated_unix":5,"text":"t"})", false},
      {R"({"path":"/p","updated_unix":5,"text":"t","text":"u"})", false},
      {R"({"path":1,"updated_unix":5,"text":"t"})", false},
      {R"({"path":"/p","updated_unix":-1,"text":"t"})", false},
      {R"({"path":"/p","updated_unix":1.5,"text":"t"})", false},
      {R"({"path":"/p","updated_unix":"5","text":"t"})", false},
      {R"({"path":"/p","updated_unix":5,"text":null})", false},
      {R"({"path":"/p","updated_unix":5,"text":"t"} trailing)", false},
      {R"(["path","updated_unix","text"])", false},
      {R"({"path":"/p","updated_unix":5,"text":"t")", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_recovery_file(c.json).ok(), c.ok) << c.json;
}

TEST(RecoveryWriter, TheLimitIsTwoMebibytesExactly) {
  TempDir dir("recovery");
  ManualClock clock(kNowMs);
  // The limit applies to the text and not to the JSON around it, so this record takes more bytes
  // on disk than the limit and must still be read back.
  const std::string at_limit(kRecoveryTextLimit, 'x');
  ASSERT_TRUE(write_recovery_file(dir.path(), dir / "a.txt", at_limit, clock));
  const auto stored = parse_recovery_file(read_text(recovery_file_path(dir.path(), dir / "a.txt")));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->text, at_limit);
  EXPECT_EQ(stored->updated_unix, 1'700'000'000u);
  EXPECT_EQ(stored->path, (dir / "a.txt").string());

  // One byte more is refused before anything is written: the error names both sizes, 2,097,153 and
  // 2,097,152, and no file appears.
  const Status over = write_recovery_file(dir.path(), dir / "b.txt", at_limit + "y", clock);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "unsaved recovery skipped (2097153 bytes over 2097152 cap)");
  EXPECT_FALSE(stdfs::exists(recovery_file_path(dir.path(), dir / "b.txt")));

  struct stat st;
  ASSERT_EQ(::stat(recovery_file_path(dir.path(), dir / "a.txt").c_str(), &st), 0);
  // The mask keeps the permission bits, and 0600 lets the owner alone read and write the copy.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "unsaved text may hold secrets";
}

TEST(RecoveryWriter, ACopyOlderThanSevenDaysIsPrunedAndOneExactlySevenDaysOldIsKept) {
  TempDir dir("recovery");
  const stdfs::path store = recovery_dir(dir.path());
  struct Case {
    const char* name;
    std::int64_t age_ms;
    bool kept;
  } cases[] = {{"exact.json", kRecoveryMaxAgeMs, true},
               {"older.json", kRecoveryMaxAgeMs + 500, false},
               {"fresh.json", 1000, true},
               {"future.json", -86'400'000, true},
               {"older.txt", kRecoveryMaxAgeMs * 2, true},
               {"older.JSON", kRecoveryMaxAgeMs * 2, true}};
  for (const Case& c : cases) {
    write_text(store / c.name, "{}");
    set_mtime_ms(store / c.name, kNowMs - c.age_ms);
  }
  // The time is passed in, so the ages depend on the set file times and not on the system clock.
  prune_recovery_dir(store, kNowMs);
  for (const Case& c : cases) EXPECT_EQ(stdfs::exists(store / c.name), c.kept) << c.name;
}

TEST(RecoveryWriter, PruningKeepsTheThirtyTwoNewestWithinSixteenMebibytes) {
  TempDir dir("recovery");
  ManualClock clock(kNowMs);
  const stdfs::path doc = dir / "doc.txt";
  const stdfs::path store = recovery_dir(dir.path());
  // 40 copies of 1 KiB; the document's own earlier copy is the newest.
  for (int i = 0; i < 40; ++i) {
    // The first file is the document's own copy, which the write below replaces, so it must not be
    // counted a second time.
    const stdfs::path p = i == 0 ? recovery_file_path(dir.path(), doc) : store / ("f" + std::to_string(i) + ".json");
    write_text(p, std::string(1024, 'k'));
    // Each file is one second older than the one before, which gives the pruning a definite order.
    set_mtime_ms(p, kNowMs - 1000 * (i + 1));
  }
  // Writing a copy also prunes the folder. The new copy takes one of the 32 places, which leaves
  // 31 for the others: f1 to f31 stay and f32 to f39 go.
  ASSERT_TRUE(write_recovery_file(dir.path(), doc, "text", clock));
  EXPECT_EQ(json_files_in(store), 32u);
  EXPECT_TRUE(stdfs::exists(store / "f31.json"));
  EXPECT_FALSE(stdfs::exists(store / "f32.json"));

  TempDir big("recovery");
  const stdfs::path big_store = recovery_dir(big.path());
  // The count is far below 32 here, so the total size decides: two files make 14 MiB, and the
  // third would bring it to 21 MiB, over the 16 allowed.
  for (int i = 0; i < 3; ++i) {
    const stdfs::path p = big_store / ("m" + std::to_string(i) + ".json");
    write_text(p, std::string(7 * 1024 * 1024, 'm'));
    set_mtime_ms(p, kNowMs - 1000 * (i + 1));
  }
  prune_recovery_dir(big_store, kNowMs);
  EXPECT_TRUE(stdfs::exists(big_store / "m0.json"));
  EXPECT_TRUE(stdfs::exists(big_store / "m1.json"));
  EXPECT_FALSE(stdfs::exists(big_store / "m2.json"));
}

TEST(RecoveryWriter, ATabIsStoredOnceAVersionAndRetriedAfterAFailure) {
  TempDir dir("recovery");
  ManualClock clock(kNowMs);
  EditorTab tab = dirty_tab(dir / "a.txt", "disk", " typed");
  ASSERT_TRUE(recovery_write_due(tab));
  write_recovery_files(tab, dir.path(), clock);
  // The stored version is what marks the tab as done; a copy becomes due again once the document's
  // version moves past it.
  EXPECT_EQ(tab.recovery_version, tab.document.version());
  EXPECT_FALSE(recovery_write_due(tab));
  // The copy holds the whole text of the document, not just what was typed since loading.
  EXPECT_EQ(parse_recovery_file(read_text(recovery_file_path(dir.path(), dir / "a.txt")))->text, "disk typed");

  // A store that cannot be made: nothing is recorded, so the next check tries again.
  TempDir blocked("recovery");
  // A plain file in the place of the folder makes creating the store fail, whatever the
  // permissions of the user running the test.
  write_text(blocked / ".vessarin", "a file where the state folder belongs");
  EditorTab other = dirty_tab(blocked / "b.txt", "x", "y");
  write_recovery_files(other, blocked.path(), clock);
  EXPECT_FALSE(other.recovery_version);
  EXPECT_TRUE(recovery_write_due(other));

  // No workspace and no project folder above the file: no store at all.
  TempDir bare("recovery");
  EditorTab loose = dirty_tab(bare / "loose" / "c.txt", "x", "y");
  write_recovery_files(loose, std::nullopt, clock);
  EXPECT_FALSE(loose.recovery_version);

  // Clean tabs and other kinds are never stored.
  write_text(dir / "clean.txt", "c");
  EditorTab clean = load_tab(dir / "clean.txt");
  EXPECT_FALSE(recovery_write_due(clean));
  EditorTab image = load_tab(dir / "p.png");
  // Changing the document of an image tab does not make a copy due, because the kind of the tab
  // decides first.
  image.document.insert(0, std::string_view("x"));
  EXPECT_FALSE(recovery_write_due(image));
}

TEST(RecoveryRestore, ADifferentCopyMakesTheTabDirtyAndAnEqualOneGoes) {
  TempDir dir("recovery");
  ManualClock clock(kNowMs);
  EditorTab before = dirty_tab(dir / "a.txt", "disk", " typed");
  write_recovery_files(before, dir.path(), clock);

  EditorTab reopened = load_tab(dir / "a.txt");
  // A restore leaves the tab dirty but without an undo step, so undo cannot step back to the disk
  // text. It also records the document's version, which is why the same copy is not due for
  // writing straight away.
  const RestoreResult restored = restore_recovery(reopened, dir.path(), clock);
  EXPECT_EQ(restored.outcome, RestoreOutcome::Restored);
  EXPECT_EQ(reopened.document.to_utf8(), "disk typed");
  EXPECT_TRUE(reopened.dirty());
  EXPECT_TRUE(reopened.document.undo_stack().empty());
  EXPECT_EQ(reopened.recovery_version, reopened.document.version());
  EXPECT_FALSE(recovery_write_due(reopened)) << "the same text is not written again";

  // The file now holds the same text as the copy, so there is nothing left to rescue: the copy is
  // deleted and the tab stays clean.
  write_text(dir / "a.txt", "disk typed");
  EditorTab equal = load_tab(dir / "a.txt");
  EXPECT_EQ(restore_recovery(equal, dir.path(), clock).outcome, RestoreOutcome::RemovedEqual);
  EXPECT_FALSE(equal.dirty());
  EXPECT_FALSE(stdfs::exists(recovery_file_path(dir.path(), dir / "a.txt")));
  // The second call finds no copy, which is an outcome of its own and not an error.
  EXPECT_EQ(restore_recovery(equal, dir.path(), clock).outcome, RestoreOutcome::NoCopy);
}

TEST(RecoveryRestore, ANameThatIsNotUtf8IsStoredAndRestored) {
  TempDir dir("recovery");
  ManualClock clock(kNowMs);
  // The byte E9 stands alone in the name, which Linux permits although it is not valid UTF-8.
  EditorTab tab = dirty_tab(dir / "caf\xE9.txt", "latin-1 name", " typed");
  write_recovery_files(tab, dir.path(), clock);
  ASSERT_TRUE(tab.recovery_version);
  const auto stored = parse_recovery_file(read_text(recovery_file_path(dir.path(), dir / "caf\xE9.txt")));
  ASSERT_TRUE(stored);
  // The path inside the record has to be valid JSON text and so carries U+FFFD. It cannot name the
  // file any more; the copy is found through the raw path.
  EXPECT_EQ(stored->path, (dir.path() / "caf").string() + "\xEF\xBF\xBD.txt");
  EditorTab reopened = load_tab(dir / "caf\xE9.txt");
  EXPECT_EQ(restore_recovery(reopened, dir.path(), clock).outcome, RestoreOutcome::Restored);
  EXPECT_EQ(reopened.document.to_utf8(), "latin-1 name typed");
  ASSERT_TRUE(save_tab(reopened, false, dir.path()));
  // Saving goes through the tab's own path, so the original bytes of the name survive. A
  // successful save also removes the copy, as the next check shows.
  EXPECT_EQ(read_text(dir / "caf\xE9.txt"), "latin-1 name typed");
  EXPECT_FALSE(stdfs::exists(recovery_file_path(dir.path(), dir / "caf\xE9.txt")));
}

TEST(RecoveryRestore, OnlyTextLoadedFromDiskIsRestored) {
  TempDir dir("recovery");
  ManualClock clock(kNowMs);
  // Three reasons to refuse: "new.txt" does not exist on disk, "bytes.txt" holds a byte that is
  // not UTF-8, and "p.png" is not a text tab. The copy must survive in each case, since it may be
  // the last place that holds the text.
  for (const char* name : {"new.txt", "bytes.txt", "p.png"}) {
    write_text(recovery_file_path(dir.path(), dir / name), serialize_recovery_file({"", 1, "kept text"}));
  }
  write_text(dir / "bytes.txt", "\xFF");
  for (const char* name : {"new.txt", "bytes.txt", "p.png"}) {
    EditorTab tab = load_tab(dir / name);
    EXPECT_EQ(restore_recovery(tab, dir.path(), clock).outcome, RestoreOutcome::NotApplicable) << name;
    EXPECT_FALSE(tab.dirty());
    EXPECT_TRUE(stdfs::exists(recovery_file_path(dir.path(), dir / name))) << name;
  }
}

TEST(RecoveryRestore, DamagedCopiesAreMovedAsideAndLargeOnesLeftAlone) {
  TempDir dir("recovery");
  ManualClock clock(kNowMs);
  struct Case {
    const char* name;
    std::string stored;
    RestoreOutcome outcome;
  };
  // The first five records cannot be read as valid ones. The last is well formed, but its
  // 3,000,000 bytes of text exceed the limit of 2,097,152, and it stays where it is.
  const std::vector<Case> cases = {
      {"malformed", "{\"path\":\"/p\",\"updated_unix\":1,", RestoreOutcome::MovedAside},
      {"key twice", R"({"path":"/p","updated_unix":1,"text":"a","text":"b"})", RestoreOutcome::MovedAside},
      {"key missing", R"({"path":"/p","text":"a"})", RestoreOutcome::MovedAside},
      {"wrong type", R"({"path":"/p","updated_unix":"1","text":"a"})", RestoreOutcome::MovedAside},
      {"not utf-8", "{\"path\":\"/p\",\"updated_unix\":1,\"text\":\"\xFF\"}", RestoreOutcome::MovedAside},
      {"three megabytes", serialize_recovery_file({"/p", 1, std::string(3'000'000, 't')}), RestoreOutcome::TooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate document for each case gives it a separate copy, so a file left by one case
    // cannot affect the next.
    const stdfs::path doc = dir / (std::string(c.name) + ".txt");
    write_text(doc, "disk");
    const stdfs::path copy = recovery_file_path(dir.path(), doc);
    write_text(copy, c.stored);
    EditorTab tab = load_tab(doc);
    const RestoreResult r = restore_recovery(tab, dir.path(), clock);
    EXPECT_EQ(r.outcome, c.outcome);
    // Whatever the reason for the refusal, the tab keeps the disk text and stays clean.
    EXPECT_EQ(tab.document.to_utf8(), "disk");
    EXPECT_FALSE(tab.dirty());
    if (c.outcome == RestoreOutcome::MovedAside) {
      // Ends the test if no new path was given, because the lines below dereference it.
      ASSERT_TRUE(r.moved_to);
      EXPECT_FALSE(stdfs::exists(copy));
      EXPECT_EQ(read_text(*r.moved_to), c.stored) << "what it held is kept";
      // The damaged record stays in the same folder under another name, which frees the original
      // name for the next copy of this document.
      EXPECT_EQ(r.moved_to->parent_path(), copy.parent_path());
      EXPECT_FALSE(r.problem.empty());
    } else {
      EXPECT_EQ(read_text(copy), c.stored);
    }
  }
}

}  // namespace recovery_test
}  // namespace vessarin::editor
