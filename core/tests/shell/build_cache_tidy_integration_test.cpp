// The build caches' tidy over fixture caches on disk: files aged with
// `touch -d`, sparse files made with `truncate -s`, and what was reclaimed
// checked against `du -sb` and `find | wc -l`.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "shell/build_cache_tidy.hpp"
#include "shell/build_isolation.hpp"
#include "shell/shell_test_support.hpp"
#include "support/peers.hpp"
#include "support/unprivileged_user.hpp"

namespace vessarin::shell {
namespace {

using testing::TempDir;
using testing::write_text;
namespace stdfs = std::filesystem;
using Clock = std::chrono::system_clock;

// 2026-06-01 00:00:00 UTC: the present of these tests.
constexpr std::int64_t kNow = 1'780'272'000;
constexpr const char* kTag = "Signature: 8a477f597d28d172789f06886806bc55\n";

Clock::time_point at(std::int64_t secs) { return Clock::time_point(std::chrono::seconds(secs)); }
PruneControl fixed_now() { return PruneControl{[] { return at(kNow); }, {}}; }

std::string sh(const std::string& script) {
  platform::ProcessSpec spec;
  spec.argv = {"/bin/sh", "-c", script};
  spec.timeout = std::chrono::seconds(60);
  auto r = platform::run_process(spec);
  EXPECT_TRUE(r.ok() && r->success()) << script << (r.ok() ? "\n" + r->stderr_text : "");
  return r.ok() ? r->stdout_text : "";
}
std::string q(const stdfs::path& p) { return "'" + p.string() + "'"; }

// A file of `size` bytes (sparse) dated `secs` since the epoch.
void make_file(const stdfs::path& p, std::uint64_t size, std::int64_t secs) {
  stdfs::create_directories(p.parent_path());
  sh("truncate -s " + std::to_string(size) + " " + q(p) + " && touch -d @" + std::to_string(secs) + " " + q(p));
}
void tag(const stdfs::path& folder) { write_text(folder / "CACHEDIR.TAG", kTag); }
std::uint64_t tag_size() { return std::string(kTag).size(); }

std::uint64_t du_bytes(const stdfs::path& p) { return std::stoull(sh("du -sb " + q(p) + " | cut -f1")); }
std::uint64_t find_count(const stdfs::path& p) { return std::stoull(sh("find " + q(p) + " | wc -l")); }

bool has_marker(const stdfs::path& folder) {
  struct stat st {};
  return ::lstat((folder / ".vessarin-last-prune").c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}
std::int64_t mtime_of(const stdfs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_mtim.tv_sec) : -1;
}

class BuildCacheTidy : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("truncate");
    REQUIRE_PEER("touch");
    REQUIRE_PEER("du");
    REQUIRE_PEER("find");
  }
  stdfs::path state() const { return root_.path() / ".vessarin"; }
  stdfs::path cache() const { return state() / "swarm-target"; }
  TempDir root_;
};

TEST_F(BuildCacheTidy, AFolderWithoutARegularTagIsLeftWholeAndUnmarked) {
  struct Case {
    const char* name;
    void (*make_tag)(const stdfs::path& folder, const stdfs::path& outside);
  };
  const Case cases[] = {
      {"no tag", [](const stdfs::path&, const stdfs::path&) {}},
      {"tag is a folder", [](const stdfs::path& f, const stdfs::path&) { stdfs::create_directories(f / "CACHEDIR.TAG"); }},
      {"tag is a link", [](const stdfs::path& f, const stdfs::path& outside) {
         write_text(outside / "real.tag", kTag);
         stdfs::create_symlink(outside / "real.tag", f / "CACHEDIR.TAG");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const stdfs::path folder = dir.path() / "cache";
    stdfs::create_directories(dir.path() / "outside");
    make_file(folder / "debug" / "incremental" / "s1" / "work.bin", 4096, kNow);
    make_file(folder / "release" / "deps" / "old.rlib", 1000, kNow - 90 * 86'400);
    c.make_tag(folder, dir.path() / "outside");
    const std::uint64_t bytes = du_bytes(folder);
    const std::uint64_t entries = find_count(folder);
    EXPECT_TRUE(prune_cache_folders({folder}, fixed_now()).empty());
    EXPECT_EQ(du_bytes(folder), bytes);
    EXPECT_EQ(find_count(folder), entries);
    EXPECT_FALSE(stdfs::exists(folder / ".vessarin-last-prune"));
  }
}

TEST_F(BuildCacheTidy, IncrementalStateGoesOnlyWhenItHoldsBytes) {
  tag(cache());
  make_file(cache() / "debug" / "incremental" / "crate-1" / "s-a" / "query.bin", 3 * 1024, kNow);
  make_file(cache() / "debug" / "incremental" / "crate-1" / "dep-graph.bin", 1024, kNow);
  // Zero-sized state is not worth a line and stays.
  make_file(cache() / "release" / "incremental" / "crate-2" / "empty.bin", 0, kNow);

  const auto reports = prune_build_cache(root_.path(), fixed_now());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].target, cache());
  EXPECT_EQ(reports[0].files, 2u);
  EXPECT_EQ(reports[0].bytes, 4096u);
  EXPECT_EQ(reports[0].lines,
            std::vector<std::string>{"dropped debug/incremental (4.00 KB) \u2014 edit-cycle state, no value across worktrees"});
  EXPECT_FALSE(stdfs::exists(cache() / "debug" / "incremental"));
  EXPECT_TRUE(stdfs::exists(cache() / "release" / "incremental" / "crate-2" / "empty.bin"));
  EXPECT_TRUE(has_marker(cache()));
}

TEST_F(BuildCacheTidy, TheSweepKeepsAFileAtTheCutOffAndTakesOneASecondOlder) {
  tag(cache());
  const std::int64_t cutoff = kNow - kSweepAgeSeconds;
  make_file(cache() / "release" / "deps" / "at-cutoff.rlib", 700, cutoff);
  make_file(cache() / "release" / "deps" / "nested" / "older.rlib", 1536, cutoff - 1);
  make_file(cache() / "debug" / "build" / "script" / "out.o", 512, cutoff - 86'400);
  make_file(cache() / "debug" / ".fingerprint" / "lib-x" / "hash", 512, cutoff - 86'400);
  // Outside the artifact folders nothing goes, however old.
  make_file(cache() / "debug" / "examples" / "old-example", 900, cutoff - 86'400);
  make_file(cache() / "release" / "old-binary", 900, cutoff - 86'400);
  make_file(cache() / "notes.txt", 900, cutoff - 86'400);

  const std::uint64_t bytes_before = du_bytes(cache());
  const std::uint64_t entries_before = find_count(cache());
  const auto reports = prune_cache_folders({cache()}, fixed_now());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].files, 3u);
  EXPECT_EQ(reports[0].bytes, 2560u);
  EXPECT_EQ(reports[0].lines, std::vector<std::string>{"swept artifacts older than 30d (2.50 KB)"});
  EXPECT_TRUE(stdfs::exists(cache() / "release" / "deps" / "at-cutoff.rlib"));
  EXPECT_FALSE(stdfs::exists(cache() / "release" / "deps" / "nested" / "older.rlib"));
  for (const char* kept : {"debug/examples/old-example", "release/old-binary", "notes.txt"}) {
    EXPECT_TRUE(stdfs::exists(cache() / kept)) << kept;
  }
  // The marker is the one new entry (0 bytes); folders stay.
  EXPECT_EQ(du_bytes(cache()), bytes_before - reports[0].bytes);
  EXPECT_EQ(find_count(cache()), entries_before - reports[0].files + 1);
}

TEST_F(BuildCacheTidy, FiveGibibytesIsNotOverTheCapOneByteMoreEvictsTheOldestOnly) {
  REQUIRE_PEER("cut");
  tag(cache());
  // Fresh artifacts, out of the sweep's reach; the tag counts toward the size.
  const std::uint64_t half = (kCacheCapBytes - tag_size()) / 2;
  const std::uint64_t rest = kCacheCapBytes - tag_size() - half;
  make_file(cache() / "debug" / "deps" / "newer.rlib", half, kNow - 100);
  make_file(cache() / "release" / "build" / "oldest.o", rest, kNow - 300);
  ASSERT_EQ(dir_size_bytes(cache()), kCacheCapBytes);

  EXPECT_TRUE(prune_cache_folders({cache()}, fixed_now()).empty());
  EXPECT_TRUE(has_marker(cache()));

  make_file(cache() / "release" / ".fingerprint" / "newest", 1, kNow - 10);
  const std::uint64_t bytes_before = du_bytes(cache());
  const std::uint64_t entries_before = find_count(cache());
  const auto reports = prune_cache_folders({cache()}, fixed_now());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].files, 1u);
  EXPECT_EQ(reports[0].bytes, rest);
  EXPECT_EQ(reports[0].lines, std::vector<std::string>{"cache was over the 5.00 GB cap \u2014 evicted the 1 oldest artifacts (" +
                                                       format_bytes(rest) + ")"});
  EXPECT_FALSE(stdfs::exists(cache() / "release" / "build" / "oldest.o"));
  EXPECT_TRUE(stdfs::exists(cache() / "debug" / "deps" / "newer.rlib"));
  EXPECT_TRUE(stdfs::exists(cache() / "release" / ".fingerprint" / "newest"));
  EXPECT_EQ(du_bytes(cache()), bytes_before - rest);
  EXPECT_EQ(find_count(cache()), entries_before - 1);
}

TEST_F(BuildCacheTidy, EqualTimesAreEvictedInTheOrderFound) {
  tag(cache());
  // Debug's deps are found before release's: of two files of one age the
  // debug one goes first, and it alone covers the excess.
  make_file(cache() / "debug" / "deps" / "first.rlib", kCacheCapBytes / 2, kNow - 50);
  make_file(cache() / "release" / "deps" / "second.rlib", kCacheCapBytes / 2, kNow - 50);
  make_file(cache() / "release" / "deps" / "young.rlib", 4096, kNow - 5);
  const auto reports = prune_cache_folders({cache()}, fixed_now());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].files, 1u);
  EXPECT_FALSE(stdfs::exists(cache() / "debug" / "deps" / "first.rlib"));
  EXPECT_TRUE(stdfs::exists(cache() / "release" / "deps" / "second.rlib"));
}

TEST_F(BuildCacheTidy, LinksStayAndAreNotFollowed) {
  TempDir outside;
  make_file(outside.path() / "precious" / "old.rlib", 2048, kNow - 90 * 86'400);
  make_file(outside.path() / "state.bin", 2048, kNow - 90 * 86'400);
  tag(cache());
  stdfs::create_directories(cache() / "release" / "deps");
  stdfs::create_directory_symlink(outside.path() / "precious", cache() / "release" / "deps" / "linked");
  stdfs::create_symlink(outside.path() / "state.bin", cache() / "release" / "deps" / "file-link");
  sh("touch -h -d @" + std::to_string(kNow - 90 * 86'400) + " " + q(cache() / "release" / "deps" / "file-link"));
  make_file(cache() / "debug" / "incremental" / "s" / "q.bin", 1024, kNow);
  stdfs::create_symlink(outside.path() / "state.bin", cache() / "debug" / "incremental" / "s" / "link");
  // The artifact folder itself a link: not entered.
  stdfs::create_directories(cache() / "debug");
  stdfs::create_directory_symlink(outside.path() / "precious", cache() / "debug" / "deps");

  const auto reports = prune_cache_folders({cache()}, fixed_now());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].files, 1u);
  EXPECT_EQ(reports[0].bytes, 1024u);
  EXPECT_TRUE(stdfs::is_symlink(cache() / "release" / "deps" / "linked"));
  EXPECT_TRUE(stdfs::is_symlink(cache() / "release" / "deps" / "file-link"));
  EXPECT_TRUE(stdfs::is_symlink(cache() / "debug" / "incremental" / "s" / "link"));
  EXPECT_TRUE(stdfs::is_symlink(cache() / "debug" / "deps"));
  EXPECT_TRUE(stdfs::exists(outside.path() / "precious" / "old.rlib"));
  EXPECT_TRUE(stdfs::exists(outside.path() / "state.bin"));
}

TEST_F(BuildCacheTidy, ACacheFolderThatIsALinkIsSkipped) {
  TempDir outside;
  tag(outside.path());
  make_file(outside.path() / "release" / "deps" / "old.rlib", 100, kNow - 90 * 86'400);
  stdfs::create_directories(state());
  stdfs::create_directory_symlink(outside.path(), cache());
  EXPECT_TRUE(prune_build_cache(root_.path(), fixed_now()).empty());
  EXPECT_TRUE(stdfs::exists(outside.path() / "release" / "deps" / "old.rlib"));
  EXPECT_FALSE(stdfs::exists(outside.path() / ".vessarin-last-prune"));
}

TEST_F(BuildCacheTidy, AFolderWhereNothingWentGetsAFreshMarkerAndNoReport) {
  tag(cache());
  make_file(cache() / "release" / "deps" / "fresh.rlib", 100, kNow - 60);
  // An old marker is renewed: dated now, emptied.
  write_text(cache() / ".vessarin-last-prune", "left over");
  sh("touch -d @" + std::to_string(kNow - 30 * 86'400) + " " + q(cache() / ".vessarin-last-prune"));
  const std::int64_t before = std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
  EXPECT_TRUE(prune_cache_folders({cache()}, fixed_now()).empty());
  EXPECT_TRUE(has_marker(cache()));
  EXPECT_GE(mtime_of(cache() / ".vessarin-last-prune"), before);
}

TEST_F(BuildCacheTidy, BadEntriesAreSkippedAndTheRestIsTidied) {
  // A swarm-targets entry that is a file is not a cache folder; a marker
  // path that is a folder stays a folder; a ccache folder over the cap has
  // no artifact folders and is left whole.
  tag(state() / "swarm-targets" / "ccache");
  make_file(state() / "swarm-targets" / "ccache" / "a" / "big.o", kCacheCapBytes + 4096, kNow - 90 * 86'400);
  write_text(state() / "swarm-targets" / "stray-file", "x");
  tag(state() / "swarm-targets" / "marker-folder");
  stdfs::create_directories(state() / "swarm-targets" / "marker-folder" / ".vessarin-last-prune");
  make_file(state() / "swarm-targets" / "marker-folder" / "debug" / "deps" / "old.rlib", 10, kNow - 90 * 86'400);

  const std::vector<stdfs::path> listed = list_swarm_targets(root_.path());
  EXPECT_EQ(listed.size(), 2u);
  const auto reports = prune_build_cache(root_.path(), fixed_now());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].target, state() / "swarm-targets" / "marker-folder");
  EXPECT_EQ(reports[0].files, 1u);
  EXPECT_TRUE(stdfs::is_directory(state() / "swarm-targets" / "marker-folder" / ".vessarin-last-prune"));
  EXPECT_TRUE(stdfs::exists(state() / "swarm-targets" / "ccache" / "a" / "big.o"));
  EXPECT_TRUE(has_marker(state() / "swarm-targets" / "ccache"));
  EXPECT_TRUE(stdfs::exists(state() / "swarm-targets" / "stray-file"));
  // The folder whose marker cannot be written stays due.
  EXPECT_TRUE(build_cache_tidy_due(listed, Clock::now()));
}

TEST_F(BuildCacheTidy, AFileThatCannotBeRemovedIsLeftAndNotCounted) {
  RUN_AS_UNPRIVILEGED_USER();
  tag(cache());
  make_file(cache() / "release" / "deps" / "locked" / "stuck.rlib", 4000, kNow - 90 * 86'400);
  make_file(cache() / "release" / "deps" / "free.rlib", 1000, kNow - 90 * 86'400);
  stdfs::permissions(cache() / "release" / "deps" / "locked", stdfs::perms::owner_read | stdfs::perms::owner_exec);
  const auto reports = prune_cache_folders({cache()}, fixed_now());
  stdfs::permissions(cache() / "release" / "deps" / "locked", stdfs::perms::owner_all);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].files, 1u);
  EXPECT_EQ(reports[0].bytes, 1000u);
  EXPECT_TRUE(stdfs::exists(cache() / "release" / "deps" / "locked" / "stuck.rlib"));
  EXPECT_TRUE(has_marker(cache()));
}

TEST_F(BuildCacheTidy, ARunStartingMidwayStopsTheJobBeforeTheNextRemoval) {
  const stdfs::path first = state() / "swarm-targets" / "a-first";
  const stdfs::path second = state() / "swarm-targets" / "b-second";
  for (const stdfs::path& folder : {first, second}) {
    tag(folder);
    make_file(folder / "release" / "deps" / "old.rlib", 100, kNow - 90 * 86'400);
    make_file(folder / "debug" / "incremental" / "s" / "q.bin", 100, kNow);
  }
  // The run starts once the first folder is done (its marker written).
  PruneControl control = fixed_now();
  control.stop = [&] { return stdfs::exists(first / ".vessarin-last-prune"); };
  const auto reports = prune_cache_folders({first, second}, control);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].target, first);
  EXPECT_EQ(reports[0].files, 2u);
  EXPECT_TRUE(has_marker(first));
  EXPECT_FALSE(stdfs::exists(second / ".vessarin-last-prune"));
  EXPECT_TRUE(stdfs::exists(second / "release" / "deps" / "old.rlib"));
  EXPECT_TRUE(stdfs::exists(second / "debug" / "incremental" / "s" / "q.bin"));

  // Raised inside a folder: what went is reported, the folder stays due.
  int removals_allowed = 1;
  control.stop = [&] { return removals_allowed-- <= 0; };
  const auto partial = prune_cache_folders({second}, control);
  ASSERT_EQ(partial.size(), 1u);
  EXPECT_EQ(partial[0].files, 1u);
  EXPECT_FALSE(stdfs::exists(second / ".vessarin-last-prune"));
  EXPECT_TRUE(stdfs::exists(second / "release" / "deps" / "old.rlib"));
}

TEST_F(BuildCacheTidy, ADeepTreeIsWalkedWithoutRecursion) {
  tag(cache());
  stdfs::path deep = cache() / "release" / "deps";
  for (int i = 0; i < 1000; ++i) deep /= "d";
  sh("mkdir -p " + q(deep));
  make_file(deep / "old.rlib", 64, kNow - 90 * 86'400);
  make_file(deep / "fresh.rlib", 64, kNow);
  const auto reports = prune_cache_folders({cache()}, fixed_now());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].files, 1u);
  EXPECT_FALSE(stdfs::exists(deep / "old.rlib"));
  EXPECT_TRUE(stdfs::exists(deep / "fresh.rlib"));
}

TEST(BuildCacheTidyDue, TheFirstFolderWithoutAFreshMarkerMakesItDue) {
  REQUIRE_PEER("touch");
  TempDir dir;
  const stdfs::path fresh = dir.path() / "fresh";
  const stdfs::path other = dir.path() / "other";
  const auto marker_at = [](const stdfs::path& folder, std::int64_t secs) {
    write_text(folder / ".vessarin-last-prune", "");
    sh("touch -d @" + std::to_string(secs) + " " + q(folder / ".vessarin-last-prune"));
  };
  marker_at(fresh, kNow - 3600);
  EXPECT_FALSE(build_cache_tidy_due({fresh}, at(kNow)));
  EXPECT_FALSE(build_cache_tidy_due({}, at(kNow)));

  struct Case {
    const char* name;
    std::function<void()> make;
    bool due;
  };
  const Case cases[] = {
      {"missing", [&] { stdfs::create_directories(other); }, true},
      {"a folder", [&] { stdfs::create_directories(other / ".vessarin-last-prune"); }, true},
      {"in the future", [&] { marker_at(other, kNow + 60); }, true},
      {"just over 7 days", [&] { marker_at(other, kNow - kPruneMarkerFreshSeconds - 1); }, true},
      {"7 days exactly", [&] { marker_at(other, kNow - kPruneMarkerFreshSeconds); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    stdfs::remove_all(other, ec);
    c.make();
    EXPECT_EQ(build_cache_tidy_due({fresh, other}, at(kNow)), c.due);
    EXPECT_EQ(build_cache_tidy_due({other, fresh}, at(kNow)), c.due);
  }
}

TEST(BuildCacheNotice, ZeroBytesGiveNoneAndLinesAreJoined) {
  EXPECT_EQ(build_cache_notice({}), std::nullopt);
  EXPECT_EQ(build_cache_notice({PruneReport{"/c", {"swept artifacts older than 30d (0 B)"}, 3, 0}}), std::nullopt);
  const std::vector<PruneReport> two{
      {"/w/.vessarin/swarm-target",
       {"dropped debug/incremental (1.50 KB) \u2014 edit-cycle state, no value across worktrees",
        "swept artifacts older than 30d (512.00 B)"},
       4,
       2048},
      {"/w/.vessarin/swarm-targets/t2", {"cache was over the 5.00 GB cap \u2014 evicted the 1 oldest artifacts (1.00 MB)"},
       1, 1048576}};
  EXPECT_EQ(build_cache_notice(two),
            "Tidied the build cache \u2014 reclaimed 1.00 MB across 5 files. dropped debug/incremental (1.50 KB) "
            "\u2014 edit-cycle state, no value across worktrees; swept artifacts older than 30d (512.00 B); cache was "
            "over the 5.00 GB cap \u2014 evicted the 1 oldest artifacts (1.00 MB). Nothing was lost: cargo rebuilds "
            "anything it still needs.");
}

}  // namespace
}  // namespace vessarin::shell
