/*
 * Checks the file helpers on a fresh temporary folder for each test: whole-file reads, atomic
 * writes, appended lines, folder listings, JSON state files and a path containment check. An
 * atomic write goes to a temporary file that is renamed over the target, so the tests look both at
 * the target's contents and at the names left in the folder. A JSON state that cannot be parsed or
 * accepted is moved aside under a name with the clock's time, and the fixed clock makes that name
 * predictable.
 */
#include "util/fs.hpp"
#include "util/folder_listing.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/time.hpp"
#include "support/temp_dir.hpp"
#include "support/files.hpp"
#include "support/unprivileged_user.hpp"

namespace vessarin::fs {
namespace {

class FsTest : public ::testing::Test {
 protected:
  // The test's folder; anything a test locked down is opened up again
  // before it is removed.
  vessarin::testing::TempDir temp_{"vessarin-fs-test"};

  static std::string slurp(const stdfs::path& p) { return vessarin::testing::read_text(p); }
  static void spit(const stdfs::path& p, const std::string& s) { vessarin::testing::write_text(p, s); }
  // Sorted, because a directory iterator promises no order. Comparing the full list is how the
  // tests prove that no temporary file stayed behind.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : stdfs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Initialised from temp_, and members are built in the order they are declared, so it has to
  // stay below it.
  stdfs::path dir_ = temp_.path();
  ManualClock clock_{1'700'000'000'123};
};

TEST_F(FsTest, AChosenTemporaryNameIsCreatedExclusively) {
  WriteOptions options;
  options.temp_name = "target.chosen.tmp";
  ASSERT_TRUE(write_file_atomic(dir_ / "target", "one", options));
  EXPECT_EQ(slurp(dir_ / "target"), "one");
  EXPECT_EQ(names(), std::vector<std::string>{"target"});
  // The first write used up its temporary name by renaming it, so the name was free again. Now a
  // foreign file holds it: the write must fail with EEXIST, and the clean-up must not delete a
  // file the write did not create.
  spit(dir_ / "target.chosen.tmp", "someone else's");
  auto st = write_file_atomic(dir_ / "target", "two", options);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().os_code, EEXIST);
  EXPECT_EQ(slurp(dir_ / "target"), "one");
  EXPECT_EQ(slurp(dir_ / "target.chosen.tmp"), "someone else's");
}

TEST_F(FsTest, ReadFileReturnsBytesAndNotFoundForMissing) {
  // The length is given because the text holds a zero byte, where a plain literal would end; the
  // five bytes are "a", 0, "b", 0xff and a line break.
  std::string bytes("a\0b\xff\n", 5);
  spit(dir_ / "f", bytes);
  auto r = read_file(dir_ / "f");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, bytes);

  auto missing = read_file(dir_ / "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  EXPECT_NE(missing.error().message.find("nope"), std::string::npos);

  auto folder = read_file(dir_);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().os_code, EISDIR);
}

TEST_F(FsTest, ModifiedTicksTellAChangeAndNothingForAMissingFile) {
  EXPECT_EQ(modified_ticks(dir_ / "nope"), std::nullopt);
  spit(dir_ / "f", "one");
  const stdfs::path f = dir_ / "f";
  // The times are set by hand one second apart, so the result depends neither on how fast the test
  // runs nor on how fine the file system's time stamps are.
  stdfs::last_write_time(f, stdfs::file_time_type(std::chrono::seconds(1'000'000)));
  const std::optional<std::uint64_t> before = modified_ticks(f);
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(modified_ticks(f), before);  // the same reading twice
  stdfs::last_write_time(f, stdfs::file_time_type(std::chrono::seconds(1'000'001)));
  const std::optional<std::uint64_t> after = modified_ticks(f);
  ASSERT_TRUE(after.has_value());
  EXPECT_GT(*after, *before);
}

TEST_F(FsTest, ListFolderNamesEachChildOnceWithItsOwnStatus) {
  spit(dir_ / "a.txt", "a");
  stdfs::create_directory(dir_ / "sub");
  spit(dir_ / "sub" / "deep.txt", "d");
  // Listed as a link, not as the folder it leads to; deep.txt must not show up at all.
  stdfs::create_directory_symlink(dir_ / "sub", dir_ / "link");
  const FolderListing listing = list_folder(dir_);
  EXPECT_FALSE(listing.error);
  std::map<std::string, stdfs::file_type> seen;
  for (const FolderEntry& e : listing.entries) {
    EXPECT_FALSE(e.status_error) << e.path;
    EXPECT_EQ(e.path.parent_path(), dir_);
    seen[e.path.filename().string()] = e.status.type();
  }
  const std::map<std::string, stdfs::file_type> want{{"a.txt", stdfs::file_type::regular},
                                                      {"link", stdfs::file_type::symlink},
                                                      {"sub", stdfs::file_type::directory}};
  EXPECT_EQ(seen, want) << "one level, links not followed";

  const FolderListing missing = list_folder(dir_ / "nope");
  EXPECT_TRUE(missing.entries.empty());
  EXPECT_EQ(missing.error, std::errc::no_such_file_or_directory);
  const FolderListing file = list_folder(dir_ / "a.txt");
  EXPECT_TRUE(file.entries.empty());
  EXPECT_EQ(file.error, std::errc::not_a_directory);
}

TEST_F(FsTest, OsErrorMapsKindsAndNamesTheCause) {
  struct Case {
    int err;
    ErrorKind kind;
  };
  // EROFS shares a kind with EACCES, so a caller that needs to tell them apart must look at
  // os_code.
  for (auto c : {Case{ENOENT, ErrorKind::NotFound}, Case{EACCES, ErrorKind::PermissionDenied},
                 Case{EROFS, ErrorKind::PermissionDenied}, Case{EIO, ErrorKind::Io},
                 Case{ETIMEDOUT, ErrorKind::TimedOut}}) {
    Error e = os_error(c.err, "doing it");
    EXPECT_EQ(e.kind, c.kind) << c.err;
    EXPECT_EQ(e.os_code, c.err);
    EXPECT_EQ(e.message, std::string("doing it: ") + std::strerror(c.err));
  }
}

TEST_F(FsTest, AtomicWriteCreatesParentsAndReplaces) {
  auto p = dir_ / "a" / "b" / "state.json";
  ASSERT_TRUE(write_file_atomic(p, "one").ok());
  EXPECT_EQ(slurp(p), "one");
  ASSERT_TRUE(write_file_atomic(p, "two, longer").ok());
  EXPECT_EQ(slurp(p), "two, longer");
  ASSERT_TRUE(write_file_atomic(p, "").ok());
  EXPECT_EQ(slurp(p), "");
  // No temporary files stay behind.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(p.parent_path()), {}), 1);
}

TEST_F(FsTest, AtomicWriteWithoutParentCreationFailsCleanly) {
  auto st = write_file_atomic(dir_ / "missing" / "x", "data", WriteOptions{.create_parents = false});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().kind, ErrorKind::NotFound);
  EXPECT_FALSE(stdfs::exists(dir_ / "missing"));
}

TEST_F(FsTest, AtomicWriteIntoReadOnlyFolderKeepsOldFileAndLeavesNoTemp) {
  RUN_AS_UNPRIVILEGED_USER();
  auto p = dir_ / "keep.json";
  ASSERT_TRUE(write_file_atomic(p, "old contents").ok());
  // The file itself stays writable, but a folder without write permission takes no new name, so
  // the temporary file cannot be made. Writing in place would have succeeded and lost the old
  // contents.
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);

  auto st = write_file_atomic(p, "new contents");
  ::chmod(dir_.c_str(), 0755);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().kind, ErrorKind::PermissionDenied);
  EXPECT_NE(st.error().message.find("keep.json"), std::string::npos);
  EXPECT_EQ(slurp(p), "old contents");
  EXPECT_EQ(names(), std::vector<std::string>{"keep.json"});
}

TEST_F(FsTest, AtomicWriteFailingMidwayKeepsOldFileAndLeavesNoTemp) {
  // A file size limit makes the write fail part way through (this works
  // for root too, unlike folder permissions).
  auto p = dir_ / "big.json";
  ASSERT_TRUE(write_file_atomic(p, "old").ok());
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Going over the limit raises SIGXFSZ, which ends the process by default; ignored, it lets write
  // fail with EFBIG instead.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered, since a process without privileges could not raise the hard
  // one again. 64 KiB of data then breaks off after 1 KiB.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto st = write_file_atomic(p, std::string(64 * 1024, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  // The limit and the handler hold for the whole process, so both are restored before the results
  // are asserted, where a failure would leave the test.
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().os_code, EFBIG);
  EXPECT_EQ(slurp(p), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"big.json"});
}

TEST_F(FsTest, AtomicWriteFailingAtRenameRemovesTemp) {
  // The target is a non-empty folder: the temporary file is written, the
  // rename fails, and the temporary file must go.
  ASSERT_TRUE(stdfs::create_directories(dir_ / "target" / "inside"));
  auto st = write_file_atomic(dir_ / "target", "data");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(names(), std::vector<std::string>{"target"});
}

TEST_F(FsTest, AtomicWriteSetsModeAndNeverWidensAnExistingFile) {
  auto secret = dir_ / "secret";
  ASSERT_TRUE(write_file_atomic(secret, "s", WriteOptions{.mode = 0600}).ok());
  struct stat st {};
  ASSERT_EQ(::stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto plain = dir_ / "plain";
  ASSERT_TRUE(write_file_atomic(plain, "p").ok());
  ASSERT_EQ(::stat(plain.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  ASSERT_EQ(::chmod(plain.c_str(), 0600), 0);
  // The rename puts a new file in place, so the old mode has to be carried over; the default would
  // bring 0600 back to 0644.
  ASSERT_TRUE(write_file_atomic(plain, "p2").ok());
  ASSERT_EQ(::stat(plain.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FsTest, AtomicWriteReplacesASymlinkInsteadOfWritingThroughIt) {
  auto outside = dir_ / "outside";
  spit(outside, "untouched");
  auto link = dir_ / "state.json";
  stdfs::create_symlink(outside, link);
  // Rename acts on the name, not on what it points to: the link is replaced and the file outside
  // is left alone.
  ASSERT_TRUE(write_file_atomic(link, "new").ok());
  EXPECT_FALSE(stdfs::is_symlink(link));
  EXPECT_EQ(slurp(link), "new");
  EXPECT_EQ(slurp(outside), "untouched");
}

TEST_F(FsTest, ConcurrentAtomicWritersLeaveOneWholeVersion) {
  auto p = dir_ / "race";
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Letter and length both name the writer: thread 3 writes 4099 times "d". A mix of two
      // versions then shows as a foreign letter or as a length that does not fit the first letter.
      // t is copied, as the loop goes on changing it.
      std::string body(4096 + t, static_cast<char>('a' + t));
      for (int i = 0; i < 20; ++i) EXPECT_TRUE(write_file_atomic(p, body).ok());
    });
  }
  for (auto& t : threads) t.join();
  std::string got = slurp(p);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.size(), 4096u + static_cast<unsigned>(got[0] - 'a'));
  EXPECT_EQ(got.find_first_not_of(got[0]), std::string::npos);
  EXPECT_EQ(names(), std::vector<std::string>{"race"});
}

TEST_F(FsTest, TwoConcurrentAtomicWritersOfOneFileEachLeaveAWholeFile) {
  // Syncing concerns what survives a crash, not what others see, so both settings must give whole
  // files.
  for (const bool sync : {true, false}) {
    SCOPED_TRACE(sync ? "synced" : "not synced");
    const stdfs::path p = dir_ / (sync ? "synced" : "cache");
    const std::string contents[2] = {std::string(64 * 1024, 'x'), std::string(96 * 1024, 'y')};
    std::atomic<bool> go{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
      writers.emplace_back([&, w] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 50; ++i) {
          EXPECT_TRUE(write_file_atomic(p, contents[w], WriteOptions{.sync = sync}).ok());
          // Read while the other thread may be writing. The two contents differ in letter and
          // size, 64 and 96 KiB, so a truncated file or a leftover tail matches neither.
          const std::string seen = slurp(p);
          EXPECT_TRUE(seen == contents[0] || seen == contents[1]) << "a torn file of " << seen.size() << " bytes";
        }
      });
    }
    go = true;
    for (auto& t : writers) t.join();
    const std::string last = slurp(p);
    EXPECT_TRUE(last == contents[0] || last == contents[1]) << last.size();
  }
  // No temporary file is left behind.
  EXPECT_EQ(names(), (std::vector<std::string>{"cache", "synced"}));
}

TEST_F(FsTest, UniqueTempNamesNeverRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = unique_temp_name("state.json");
    EXPECT_TRUE(name.starts_with(".state.json.tmp-")) << name;
    EXPECT_TRUE(seen.insert(name).second) << name;
  }
}

TEST_F(FsTest, AppendLinesWritesEachBatchInOneWrite) {
  // Batches from several threads: each batch's lines stay together and in
  // order, which only one write call per batch guarantees.
  const stdfs::path p = dir_ / "logs" / "batches.jsonl";
  constexpr int kThreads = 4;
  constexpr int kBatches = 50;
  constexpr int kLinesPerBatch = 5;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int b = 0; b < kBatches; ++b) {
        std::vector<std::string> batch;
        for (int l = 0; l < kLinesPerBatch; ++l) {
          // The three numbers say where a line belongs; the filler brings a batch above 1500
          // bytes, so lines written one at a time would have room to mix.
          batch.push_back(std::to_string(t) + " " + std::to_string(b) + " " + std::to_string(l) + " " +
                          std::string(300, static_cast<char>('a' + t)));
        }
        EXPECT_TRUE(append_lines(p, batch).ok());
      }
    });
  }
  for (auto& t : threads) t.join();

  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // 4 threads, 50 batches and 5 lines make 1000. It has to be an ASSERT: the loop below reads
  // lines[i + l], which stays in range only for whole batches.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kBatches * kLinesPerBatch));
  for (std::size_t i = 0; i < lines.size(); i += kLinesPerBatch) {
    int t0 = -1, b0 = -1, l0 = -1;
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "%d %d %d", &t0, &b0, &l0), 3) << lines[i];
    EXPECT_EQ(l0, 0) << "a batch starts at line " << i;
    for (int l = 1; l < kLinesPerBatch; ++l) {
      int t = -1, b = -1, n = -1;
      ASSERT_EQ(std::sscanf(lines[i + l].c_str(), "%d %d %d", &t, &b, &n), 3);
      EXPECT_EQ(t, t0);
      EXPECT_EQ(b, b0);
      EXPECT_EQ(n, l);
    }
  }
}

TEST_F(FsTest, AppendLinesOfNothingWritesNothing) {
  // An empty batch returns success and does not even make the parent folder.
  EXPECT_TRUE(append_lines(dir_ / "none" / "x.jsonl", {}).ok());
  EXPECT_FALSE(stdfs::exists(dir_ / "none"));
  const std::vector<std::string> one{"only"};
  ASSERT_TRUE(append_lines(dir_ / "x.jsonl", one).ok());
  EXPECT_EQ(slurp(dir_ / "x.jsonl"), "only\n");
}

TEST_F(FsTest, AppendLineAddsWholeLinesFromManyThreads) {
  auto p = dir_ / "logs" / "agent.log";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) EXPECT_TRUE(append_line(p, std::string(200, static_cast<char>('a' + t))).ok());
    });
  }
  for (auto& t : threads) t.join();
  std::ifstream in(p);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    ASSERT_EQ(line.size(), 200u);
    EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos);
  }
  EXPECT_EQ(count, 400);
}

TEST_F(FsTest, MoveAsideUsesClockAndNeverOverwritesEarlierCopy) {
  auto p = dir_ / "hooks.json";
  spit(p, "first");
  auto a = move_aside_corrupt(p, clock_);
  ASSERT_TRUE(a.ok()) << a.error().message;
  EXPECT_EQ(a->filename().string(), "hooks.json.corrupt-1700000000123");
  EXPECT_FALSE(stdfs::exists(p));

  spit(p, "second");  // broken again within the same millisecond
  // The clock has not moved, so the name built from it is taken already. A plain rename would
  // replace the first copy without an error; another name must be found.
  auto b = move_aside_corrupt(p, clock_);
  ASSERT_TRUE(b.ok());
  EXPECT_NE(*a, *b);
  EXPECT_EQ(slurp(*a), "first");
  EXPECT_EQ(slurp(*b), "second");

  auto missing = move_aside_corrupt(dir_ / "none", clock_);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
}

TEST_F(FsTest, LoadMissingIsEmpty) {
  // A missing file is no error: the call succeeds with no value, and the caller tells it from a
  // damaged one by moved_to and problem being empty.
  auto r = load_json_state(dir_ / "absent.json", clock_);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->value);
  EXPECT_FALSE(r->moved_to);
  EXPECT_TRUE(r->problem.empty());
}

TEST_F(FsTest, SaveThenLoadRoundTripsInPrettyForm) {
  auto p = dir_ / "s.json";
  Json v = {{"b", 1}, {"a", {{"x", true}}}};
  ASSERT_TRUE(save_json_state(p, v).ok());
  EXPECT_EQ(slurp(p), "{\n  \"b\": 1,\n  \"a\": {\n    \"x\": true\n  }\n}\n");
  auto r = load_json_state(p, clock_);
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->value);
  EXPECT_EQ(*r->value, v);
  EXPECT_EQ(r->value->begin().key(), "b");  // key order kept
}

TEST_F(FsTest, CorruptFileIsMovedAsideAndNotOverwrittenByNextSave) {
  auto p = dir_ / "mcp.json";
  const std::string broken = "{\"servers\": [1, 2,";
  spit(p, broken);

  auto r = load_json_state(p, clock_);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_FALSE(r->value);
  ASSERT_TRUE(r->moved_to);
  EXPECT_EQ(r->moved_to->filename().string(), "mcp.json.corrupt-1700000000123");
  EXPECT_NE(r->problem.find("mcp.json"), std::string::npos);
  EXPECT_NE(r->problem.find(r->moved_to->string()), std::string::npos);

  // With the damaged file gone from its name, the save cannot overwrite it; the moved copy still
  // holds the broken text byte for byte.
  ASSERT_TRUE(save_json_state(p, Json::object()).ok());
  EXPECT_EQ(slurp(*r->moved_to), broken);
  EXPECT_EQ(slurp(p), "{}\n");
}

TEST_F(FsTest, DuplicateKeysAndEmptyFilesCountAsDamaged) {
  // The JSON library by default accepts a repeated key and keeps one value, so a plain parse would
  // drop data unnoticed; empty text is no JSON value at all.
  for (const std::string& text : {std::string("{\"a\": 1, \"a\": 2}"), std::string()}) {
    auto p = dir_ / "x.json";
    spit(p, text);
    auto r = load_json_state(p, clock_);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->moved_to) << text;
    EXPECT_FALSE(stdfs::exists(p));
    clock_.advance_ms(1);
  }
}

TEST_F(FsTest, FailedValidationMovesAsideToo) {
  auto p = dir_ / "v.json";
  spit(p, "[1]");
  // An empty Status accepts the value. "[1]" is valid JSON, so only this check can reject it, and
  // its message must come through in problem.
  auto must_be_object = [](const Json& j) -> Status {
    if (!j.is_object()) return Error(ErrorKind::InvalidData, "expected an object");
    return {};
  };
  auto r = load_json_state_checked(p, clock_, must_be_object);
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->moved_to);
  EXPECT_NE(r->problem.find("expected an object"), std::string::npos);

  spit(p, "{}");
  auto ok = load_json_state_checked(p, clock_, must_be_object);
  ASSERT_TRUE(ok.ok());
  EXPECT_TRUE(ok->value);
  EXPECT_FALSE(ok->moved_to);
}

TEST_F(FsTest, UnreadableFileIsAnErrorAndIsNotMoved) {
  RUN_AS_UNPRIVILEGED_USER();
  auto p = dir_ / "locked.json";
  // The text would count as damaged if it could be read, and the folder allows a rename. That the
  // file stays shows that a failed read is handled before any judgement of the contents.
  spit(p, "not json at all");
  ASSERT_EQ(::chmod(p.c_str(), 0000), 0);
  auto r = load_json_state(p, clock_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::PermissionDenied);
  EXPECT_TRUE(stdfs::exists(p));
  EXPECT_EQ(names(), std::vector<std::string>{"locked.json"});
}

TEST_F(FsTest, ResolvedPathWithin) {
  stdfs::create_directories(dir_ / "a" / "b" / "c");
  stdfs::create_directories(dir_ / "a" / "bc");
  stdfs::create_directories(dir_ / "elsewhere");
  stdfs::create_directory_symlink(dir_ / "elsewhere", dir_ / "a" / "b" / "escape");
  stdfs::create_directory_symlink(dir_ / "a" / "b", dir_ / "alias");
  const auto root = dir_ / "a" / "b";
  struct Case {
    stdfs::path child;
    bool within;
  };
  // Paths are compared after links and ".." are resolved, and by whole names: a/bc begins with the
  // text a/b but is outside. escape lies inside by name yet leads out, alias/c is the reverse, and
  // a path whose last parts do not exist yet still counts as inside.
  for (const auto& c : {
           Case{root, true},
           Case{root / "c", true},
           Case{root / "c" / "not-yet" / "file.txt", true},
           Case{root / "c" / ".." / "c", true},
           Case{root / "..", false},
           Case{root / ".." / "bc", false},
           Case{dir_ / "a" / "bc", false},
           Case{root / "escape" / "x", false},
           Case{dir_ / "alias" / "c", true},
       }) {
    EXPECT_EQ(resolved_path_within(root, c.child), c.within) << c.child;
  }
  // The root may itself be a link or end in a slash.
  EXPECT_TRUE(resolved_path_within(dir_ / "alias", root / "c"));
  EXPECT_TRUE(resolved_path_within(stdfs::path(root.string() + "/"), root / "c"));
}

}  // namespace
}  // namespace vessarin::fs
