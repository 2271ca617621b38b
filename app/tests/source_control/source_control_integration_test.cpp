// The source-control state over real git and inotify, its jobs on the
// blocking pool and the test's thread standing in for the frame loop: the
// watcher follows edits, commits and checkouts made outside the program (in
// a workspace inside its repository too), a burst of edits or a checkout of
// 10,000 files keeps one status job running, and a workspace that is no
// repository or that is deleted while watched ends in a settled state.
#include "source_control/source_control.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "git/base/git_test_repo.hpp"
#include "support/fake_source_control_backend.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace vessarin::source_control {
namespace {

using git::testing::commit_file;
using git::testing::git_ok;
using vessarin::testing::Signal;
using vessarin::testing::wait_until;
using vessarin::testing::write_text;

// As touch(1) does to a file that exists: new times and nothing else, one
// change for the watcher (an open for writing also closes written, a second
// change a loaded machine could report apart from the first).
void touch(const stdfs::path& p) { ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), nullptr, 0), 0) << p; }

std::vector<std::string> paths_of(const std::vector<git::GitFileChange>& list) {
  std::vector<std::string> out;
  for (const git::GitFileChange& c : list) out.push_back(c.path);
  return out;
}

class ScmLive : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("git");
    git::testing::isolate_git_config();
    git_ok(tmp.path(), {"init", "-q", repo.string()});
    commit_file(repo, "a.txt", "one\n", "first");
    commit_file(repo, "b.txt", "two\n", "second");
  }
  void TearDown() override {
    sc.reset();
    // What the state let go of is freed on the pool; wait for the jobs that
    // still hold the test's folders.
    (void)wait_until([&] { return reads_running->load() == 0; });
  }

  // The window's services, with the status reads counted (how many at once)
  // and, while `hold` is armed, the next read held until it is released.
  SourceControlServices counted_services() {
    SourceControlServices s = window_source_control_services();
    auto fake = std::make_shared<app::testing::FakeSourceControlBackend>(s.backend);
    s.backend = fake;
    fake->on_read_status = [real = fake->under(), reads = reads, running = reads_running, most = most_at_once,
                     hold = hold](const stdfs::path& folder) {
      ++*reads;
      const int now = ++*running;
      int seen = most->load();
      while (seen < now && !most->compare_exchange_weak(seen, now)) {
      }
      if (hold->armed.exchange(false)) {
        hold->entered.set();
        (void)hold->release.wait();
      }
      git::GitStatusSnapshot out = real->read_status(folder);
      --*running;
      return out;
    };
    return s;
  }
  void open(const stdfs::path& root) {
    sc.emplace(ctx, counted_services());
    sc->open_workspace(root);
    ASSERT_TRUE(pump_until([&] { return settled() && sc->watcher(); }));
  }
  // Drains as the frame loop would until `done`.
  template <class Done>
  bool pump_until(Done&& done) {
    return wait_until([&] {
      (void)sc->drain();
      return done();
    });
  }
  bool settled() const {
    return !sc->watcher_starting() && !sc->status_in_flight() && !sc->status_refresh_pending() && sc->status();
  }
  std::uint64_t jobs() const { return sc->counters().status_jobs; }
  std::uint64_t reports() const { return sc->counters().watcher_reports; }

  struct Hold {
    std::atomic<bool> armed{false};
    Signal entered;
    Signal release;
  };

  vessarin::testing::TempDir tmp{"scm-live", vessarin::testing::TempDir::memory_base()};
  stdfs::path repo = tmp.path() / "repo";
  ui::Context ctx;
  std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> reads_running = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> most_at_once = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<Hold> hold = std::make_shared<Hold>();
  std::optional<SourceControl> sc;
};

TEST_F(ScmLive, TouchingATrackedFileGivesOneFilesChangedAndOneStatusJob) {
  open(repo);
  const std::uint64_t jobs0 = jobs(), reports0 = reports();
  touch(repo / "a.txt");
  ASSERT_TRUE(pump_until([&] { return reports() == reports0 + 1 && settled(); }));
  EXPECT_TRUE(sc->take_files_changed());
  // A second edit marks the end of whatever the first one caused.
  touch(repo / "b.txt");
  ASSERT_TRUE(pump_until([&] { return reports() == reports0 + 2 && settled(); }));
  EXPECT_EQ(reports(), reports0 + 2);
  EXPECT_EQ(jobs(), jobs0 + 2);
  EXPECT_EQ(sc->counters().reference_changes, 0u);
  EXPECT_FALSE(sc->error_banner());
}

TEST_F(ScmLive, ThreeRequestsDuringARunningStatusJobGiveOneMoreJob) {
  open(repo);
  const std::uint64_t jobs0 = jobs();
  const std::uint64_t folded0 = sc->counters().requests_folded;
  hold->armed = true;
  sc->invalidate();
  ASSERT_TRUE(hold->entered.wait());
  sc->invalidate();
  sc->invalidate();
  sc->invalidate();
  EXPECT_EQ(sc->counters().requests_folded, folded0 + 3);
  hold->release.set();
  ASSERT_TRUE(pump_until([&] { return settled(); }));
  EXPECT_EQ(jobs(), jobs0 + 2);
  EXPECT_EQ(most_at_once->load(), 1);
}

TEST_F(ScmLive, AnOutsideCheckoutMovesTheReferencesAndObjectWritesDoNothing) {
  open(repo);
  const std::uint64_t reports0 = reports();
  git_ok(repo, {"checkout", "-q", "-b", "x"});
  ASSERT_TRUE(pump_until([&] { return sc->counters().reference_changes == 1 && settled(); }));
  EXPECT_EQ(sc->status()->git().branch, std::make_optional<std::string>("x"));

  // Objects alone (git's store is not watched), then an edit that marks the end.
  ASSERT_TRUE(pump_until([&] { return settled(); }));
  const std::uint64_t reports1 = reports();
  write_text(tmp.path() / "loose.txt", "a loose object\n");
  git_ok(repo, {"hash-object", "-w", (tmp.path() / "loose.txt").string()});
  touch(repo / "a.txt");
  ASSERT_TRUE(pump_until([&] { return reports() > reports1 && settled(); }));
  EXPECT_EQ(reports(), reports1 + 1);
  EXPECT_EQ(sc->counters().reference_changes, 1u);
  EXPECT_GT(reports1, reports0);
}

TEST_F(ScmLive, AWorkspaceInsideItsRepositoryFollowsAnOutsideCommitAndDiffsItsFiles) {
  commit_file(repo, "sub/f.txt", "one\n", "sub");
  commit_file(repo, "other/g.txt", "two\n", "other");
  write_text(repo / "other" / "g.txt", "changed outside the workspace\n");
  const stdfs::path ws = repo / "sub";
  open(ws);
  EXPECT_EQ(paths_of(sc->status()->git().unstaged), (std::vector<std::string>{"other/g.txt"}));
  // A commit made at the top touches nothing inside the workspace.
  git_ok(repo, {"commit", "-q", "-am", "outside"});
  ASSERT_TRUE(pump_until([&] { return settled() && sc->status()->git().unstaged.empty(); }));
  EXPECT_GE(sc->counters().reference_changes, 1u);

  write_text(ws / "f.txt", "one\ntwo\n");
  ASSERT_TRUE(pump_until([&] { return settled() && !sc->status()->git().unstaged.empty(); }));
  EXPECT_EQ(paths_of(sc->status()->git().unstaged), (std::vector<std::string>{"sub/f.txt"}));
  sc->select_change("sub/f.txt", false);
  ASSERT_TRUE(pump_until([&] { return sc->diff_body() != nullptr || sc->diff_message().has_value(); }));
  ASSERT_TRUE(sc->diff_body()) << *sc->diff_message();
  const std::vector<git::DiffRow>& rows = sc->diff_body()->rows;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].kind, git::DiffRow::Kind::Added);
  EXPECT_EQ(rows[2].text, "two");
  EXPECT_EQ(sc->change_anchors(), (std::vector<ChangeAnchor>{{2, 3}}));
}

TEST_F(ScmLive, ACheckoutOf10000FilesKeepsOneStatusJobAndEndsAtGitsStatus) {
  for (int i = 0; i < 10'000; ++i) write_text(repo / ("d" + std::to_string(i % 100)) / ("f" + std::to_string(i)), "a\n");
  git_ok(repo, {"add", "-A"});
  git_ok(repo, {"commit", "-q", "-m", "many"});
  git_ok(repo, {"checkout", "-q", "-b", "other"});
  for (int i = 0; i < 10'000; ++i) write_text(repo / ("d" + std::to_string(i % 100)) / ("f" + std::to_string(i)), "b\n");
  git_ok(repo, {"commit", "-q", "-am", "all changed"});
  write_text(repo / "left-over.txt", "untracked\n");
  open(repo);
  git_ok(repo, {"checkout", "-q", "main"});
  write_text(repo / "a.txt", "edited after the checkout\n");
  ASSERT_TRUE(pump_until([&] {
    if (!settled() || sc->status()->git().branch != std::make_optional<std::string>("main")) return false;
    const git::GitStatusSnapshot now = git::read_git_status(repo);
    const git::GitStatusSnapshot& shown = sc->status()->git();
    return shown.unstaged == now.unstaged && shown.staged == now.staged && shown.untracked == now.untracked;
  }));
  EXPECT_EQ(most_at_once->load(), 1);
  EXPECT_EQ(paths_of(sc->status()->git().unstaged), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(paths_of(sc->status()->git().untracked), (std::vector<std::string>{"left-over.txt"}));
  // A status started by the files' events can show the new branch before
  // the watcher hands over the batch holding HEAD (a slow build): wait for it.
  EXPECT_TRUE(pump_until([&] { return sc->counters().reference_changes >= 1; }));
}

TEST_F(ScmLive, ABurstOfWritesFoldsIntoFewReportsAndOneJobAtATime) {
  constexpr int kFiles = 1'000, kRounds = 50;
  for (int i = 0; i < kFiles; ++i) write_text(repo / "burst" / ("f" + std::to_string(i)), "0\n");
  git_ok(repo, {"add", "-A"});
  git_ok(repo, {"commit", "-q", "-m", "burst"});
  open(repo);
  const std::uint64_t jobs0 = jobs(), reports0 = reports();
  std::atomic<bool> done{false};
  // Each write is a modification and a close for the kernel: 100,000 events.
  std::jthread writer([&] {
    for (int round = 1; round <= kRounds; ++round) {
      const std::string text = std::to_string(round) + "\n";
      for (int i = 0; i < kFiles; ++i) {
        const stdfs::path file = repo / "burst" / ("f" + std::to_string(i));
        const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) continue;
        (void)!::write(fd, text.data(), text.size());
        ::close(fd);
      }
    }
    done = true;
  });
  ASSERT_TRUE(pump_until([&] { return done.load(); }));
  writer.join();
  ASSERT_TRUE(pump_until([&] { return settled() && sc->status()->git().unstaged.size() == kFiles; }));
  const std::uint64_t batches = reports() - reports0;
  EXPECT_LT(batches, static_cast<std::uint64_t>(kFiles)) << "the writes are reported in settled batches";
  EXPECT_LE(jobs() - jobs0, batches + 1);
  EXPECT_EQ(most_at_once->load(), 1);
}

TEST_F(ScmLive, AFolderThatIsNoRepositoryIsWatchedAndSaysSo) {
  const stdfs::path plain = tmp.path() / "plain";
  write_text(plain / "notes.txt", "x\n");
  open(plain);
  EXPECT_FALSE(sc->status()->git().is_repo);
  EXPECT_TRUE(sc->status()->git().error);
  const std::uint64_t jobs0 = jobs();
  touch(plain / "notes.txt");
  ASSERT_TRUE(pump_until([&] { return jobs() == jobs0 + 1 && settled(); }));
  EXPECT_FALSE(sc->status()->git().is_repo);
  EXPECT_FALSE(sc->error_banner());
}

TEST_F(ScmLive, ARepositoryDeletedWhileWatchedEndsInASettledErrorState) {
  open(repo);
  stdfs::remove_all(repo);
  ASSERT_TRUE(pump_until([&] { return settled() && !sc->status()->git().is_repo; }));
  EXPECT_TRUE(sc->status()->git().error);
  // Nothing keeps refreshing: a request still runs one job and ends. The
  // deletion's last watcher events can arrive late (a slow, instrumented
  // build) and bring one more refresh, never a stream of them.
  const std::uint64_t jobs0 = jobs();
  sc->invalidate();
  ASSERT_TRUE(pump_until([&] { return settled(); }));
  EXPECT_GE(jobs(), jobs0 + 1);
  EXPECT_LE(jobs(), jobs0 + 2);
}

// An edit made after the open's status read but before the watcher is in
// place reaches no watcher: the status read once the watcher is ready shows it.
TEST_F(ScmLive, AnEditWhileTheWatcherStartsIsInTheStatusOnceItIsReady) {
  SourceControlServices services = counted_services();
  auto fake = std::static_pointer_cast<app::testing::FakeSourceControlBackend>(services.backend);
  fake->on_start_watcher = [real = fake->under(), reads = reads, running = reads_running, file = repo / "a.txt"](
                               const stdfs::path& root, git::WatchBatchHandler handler, const git::ExtraWatches& extra) {
    // The open's read is done: the edit comes after it and before any watch.
    (void)wait_until([&] { return reads->load() >= 1 && running->load() == 0; });
    write_text(file, "edited before the watch\n");
    return real->start_watcher(root, std::move(handler), extra);
  };
  sc.emplace(ctx, std::move(services));
  sc->open_workspace(repo);
  ASSERT_TRUE(pump_until([&] { return settled() && sc->watcher() && reads->load() >= 2; }));
  EXPECT_EQ(paths_of(sc->status()->git().unstaged), std::vector<std::string>{"a.txt"});
}

TEST_F(ScmLive, AnotherWorkspaceOpenedMeanwhileDropsTheOldOnesReplies) {
  const stdfs::path other = tmp.path() / "other";
  git_ok(tmp.path(), {"init", "-q", other.string()});
  commit_file(other, "o.txt", "o\n", "o");
  sc.emplace(ctx, counted_services());
  hold->armed = true;
  sc->open_workspace(repo);
  ASSERT_TRUE(hold->entered.wait());
  sc->open_workspace(other);
  hold->release.set();
  // The old workspace's read and watcher are dropped; the new one's open
  // reads the status, and so does its watcher once it is in place.
  ASSERT_TRUE(pump_until([&] { return settled() && sc->watcher() && reads->load() == 3; }));
  EXPECT_EQ(paths_of(sc->status()->git().staged), std::vector<std::string>{});
  EXPECT_EQ(sc->status()->git().top, stdfs::weakly_canonical(other));
  EXPECT_EQ(sc->counters().snapshots_applied, 2u);
  EXPECT_EQ(sc->watcher()->root(), other);
}

}  // namespace
}  // namespace vessarin::source_control
