// The history side of the source-control state over real git on the
// blocking pool, the test's thread standing in for the frame loop: a
// commit's statistics and files asked once and dropped after a workspace
// switch, a repository without commits that a counting git wrapper sees
// logged once until a refresh, and the author pictures from a loopback
// server (opt-in, once per e-mail, at most four downloads at a time, 404 and
// non-images as initials).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "git/base/git_test_repo.hpp"
#include "source_control/jobs.hpp"
#include "source_control/source_control.hpp"
#include "support/fake_source_control_backend.hpp"
#include "support/scoped_env.hpp"
#include "support/script_server.hpp"
#include "support/wait.hpp"
#include "ui/image.hpp"
#include "util/encoding.hpp"

namespace vessarin::source_control {
namespace {

using git::testing::commit_file;
using git::testing::git_ok;
using vessarin::testing::read_text;
using vessarin::testing::ScopedEnv;
using vessarin::testing::wait_until;
using vessarin::testing::write_text;

// Tests act on `sc` from their own thread and apply replies by draining. Posted jobs are counted
// in `jobs_running`, so a test or the teardown can wait until the pool holds none of them.
class HistoryState : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("git");
    // The git configuration is isolated before the first git call, so `init` and later commits
    // don't depend on the machine's own settings.
    git::testing::isolate_git_config();
    git_ok(tmp.path(), {"init", "-q", repo.string()});
  }
  void TearDown() override {
    // The state goes first, then the wait. The fixture's temporary directory is destroyed only
    // after this, so jobs still running git in it can end while it exists.
    sc.reset();
    (void)wait_until([&] { return jobs_running->load() == 0; });
  }
  // Also sets `fake`, so a test must call this before it installs hooks such as `on_fetch_avatar`,
  // and install them before `open`.
  SourceControlServices services() {
    SourceControlServices s = window_source_control_services();
    fake = std::make_shared<app::testing::FakeSourceControlBackend>(s.backend);
    fake->withheld.insert(ScmOffer::Avatars);  // no picture leaves the machine in a test
    s.backend = fake;
    // The counter rises on the posting thread before the job is queued and falls after the job
    // returns, so zero means none is queued or running. The lambdas hold the counter by shared
    // pointer and can outlive the fixture's own copy.
    fake->on_post = [real = fake->under(), running = jobs_running](std::function<void()> job) {
      ++*running;
      real->post([job = std::move(job), running] {
        job();
        --*running;
      });
    };
    return s;
  }
  void open(const stdfs::path& root, SourceControlServices s) {
    sc.emplace(ctx, std::move(s));
    sc->open_workspace(root);
    // The first status must have arrived as well: the two flags alone could be down before any
    // snapshot exists.
    ASSERT_TRUE(pump_until([&] { return !sc->watcher_starting() && !sc->status_in_flight() && sc->status(); }));
  }
  template <class Done>
  bool pump_until(Done&& done) {
    // Draining comes before each check because this thread is what applies the replies; without it
    // a condition on `sc` would just wait out the limit.
    return wait_until([&] {
      (void)sc->drain();
      return done();
    });
  }
  void load_history() {
    sc->spawn_git_history_worker();
    // On a reload `history()` still holds the earlier list, so the in-flight flag is what tells
    // that the new one has arrived.
    ASSERT_TRUE(pump_until([&] { return sc->history() && !sc->history_in_flight(); }));
  }

  // Git reads these variables itself, so commits have a known author although the configuration is
  // isolated.
  ScopedEnv author_name{"GIT_AUTHOR_NAME", "Test"};
  ScopedEnv author_email{"GIT_AUTHOR_EMAIL", "test@example.invalid"};
  ScopedEnv committer_name{"GIT_COMMITTER_NAME", "Test"};
  ScopedEnv committer_email{"GIT_COMMITTER_EMAIL", "test@example.invalid"};
  vessarin::testing::TempDir tmp;
  // Initialised from `tmp`, so it must stay declared after it.
  stdfs::path repo = tmp.path() / "repo";
  ui::Context ctx;
  std::shared_ptr<std::atomic<int>> jobs_running = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<app::testing::FakeSourceControlBackend> fake;
  std::optional<SourceControl> sc;
};

TEST_F(HistoryState, AnExpandedCommitGetsItsStatisticsAndFilesOnce) {
  commit_file(repo, "a.txt", "one\ntwo\nthree\n", "first");
  git_ok(repo, {"mv", "a.txt", "b.txt"});
  write_text(repo / "sub/c.txt", "c\n");
  git_ok(repo, {"add", "-A"});
  git_ok(repo, {"commit", "-q", "-m", "rename and add"});
  // The workspace is a subdirectory, so paths relative to it would differ from the ones expected
  // below.
  open(repo / "sub", services());
  load_history();
  ASSERT_EQ(sc->history()->size(), 2u);
  // The newest commit is at the front, here the rename.
  const std::string head = sc->history()->front().commit.hash;

  sc->toggle_commit(head);
  EXPECT_EQ(sc->expanded_commit(), head);
  // No drain has run since the toggle, so the loading entries are made by the call itself and a
  // card can show them in the same frame.
  EXPECT_TRUE(sc->commit_stats().at(head).loading);
  EXPECT_EQ(sc->commit_files().at(head).state, CommitFilesState::Loading);
  ASSERT_TRUE(pump_until([&] {
    return !sc->commit_stats().at(head).loading && sc->commit_files().at(head).state != CommitFilesState::Loading;
  }));
  const git::CommitStats stats = sc->commit_stats().at(head).stats;
  EXPECT_TRUE(stats.found);
  EXPECT_EQ(stats.files, 2u);
  // The rename leaves the text unchanged and adds no lines; the single insertion is the one line
  // of `sub/c.txt`.
  EXPECT_EQ(stats.insertions, 1u);
  const auto& files = sc->commit_files().at(head).files;
  ASSERT_EQ(files.size(), 2u);
  // Paths as git prints them: from the repository's top, whatever the workspace.
  EXPECT_TRUE(files[0].status.starts_with("R"));
  EXPECT_EQ(files[0].old_path, "a.txt");
  EXPECT_EQ(files[0].path, "b.txt");
  EXPECT_EQ(files[1].status, "A");
  EXPECT_EQ(files[1].path, "sub/c.txt");

  // Asked again (the card shown again): nothing new starts.
  const int before = jobs_running->load();
  sc->request_commit_stats(head);
  sc->request_commit_files(head);
  EXPECT_EQ(jobs_running->load(), before);
  sc->toggle_commit(head);
  EXPECT_FALSE(sc->expanded_commit());
}

TEST_F(HistoryState, DetailsAndHistoryOfTheWorkspaceLeftAreDropped) {
  commit_file(repo, "a.txt", "a\n", "first");
  const stdfs::path other = tmp.path() / "other";
  git_ok(tmp.path(), {"init", "-q", other.string()});
  commit_file(other, "b.txt", "b\n", "other first");
  open(repo, services());
  load_history();
  const std::string hash = sc->history()->front().commit.hash;
  // A history reload and the details are both started, then the workspace changes with no drain
  // between, so their replies come back to a state that has moved on.
  sc->spawn_git_history_worker();
  sc->toggle_commit(hash);
  sc->open_workspace(other);
  EXPECT_FALSE(sc->expanded_commit());
  EXPECT_TRUE(sc->commit_stats().empty());
  // A reply can arrive between the last drain and the counter reaching zero. The further drain
  // below applies it, so the checks see every late reply.
  ASSERT_TRUE(pump_until([&] { return jobs_running->load() == 0 && !sc->status_in_flight(); }));
  (void)sc->drain();
  EXPECT_FALSE(sc->history());
  EXPECT_TRUE(sc->commit_stats().empty());
  EXPECT_TRUE(sc->commit_files().empty());
  // Dropping the old replies must not block the new workspace: its own load still arrives, with
  // its own commit.
  load_history();
  EXPECT_EQ(sc->history()->front().commit.subject, "other first");
}

// A git on PATH that writes its first argument to a log, then runs the real one.
struct CountingGit {
  explicit CountingGit(const stdfs::path& dir) : log(dir / "calls.log") {
    const char* path = std::getenv("PATH");
    std::string real;
    std::stringstream dirs(path ? path : "");
    // The real git is looked up before PATH changes. The script then runs it by absolute path; by
    // bare name it would find itself and never end.
    for (std::string d; std::getline(dirs, d, ':');)
      if (!d.empty() && stdfs::exists(stdfs::path(d) / "git")) {
        real = (stdfs::path(d) / "git").string();
        break;
      }
    stdfs::create_directories(dir / "bin");
    // Arguments starting with a dash are skipped and the first other one is logged: `--no-pager
    // log -1` writes `log`. The final `exec` hands over all arguments and gives the caller git's
    // own output and exit status.
    write_text(dir / "bin/git", "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in -*) ;; *) echo \"$a\" >> '" +
                                    log.string() + "'; break;; esac; done\nexec '" + real + "' \"$@\"\n");
    stdfs::permissions(dir / "bin/git", stdfs::perms::owner_all);
    env.emplace("PATH", (dir / "bin").string() + ":" + (path ? path : ""));
  }
  // Whole lines are compared, so `log` doesn't match a longer word. Without a log file the count
  // is 0.
  int count(const std::string& word) const {
    std::ifstream in(log);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line == word;
    return n;
  }
  stdfs::path log;
  std::optional<ScopedEnv> env;
};

TEST_F(HistoryState, ARepositoryWithoutCommitsLogsOnceUntilRefresh) {
  // Made before `open`, so git calls of the state go through the wrapper from the start.
  CountingGit git(tmp.path());
  open(repo, services());
  // The side bar asks every frame while no history is loaded and none loads.
  for (int frame = 0; frame < 30; ++frame) {
    // An empty history is still a present one. Once it arrives this condition is false, which is
    // what keeps the frames from starting git again.
    if (!sc->history() && !sc->history_in_flight()) sc->spawn_git_history_worker();
    (void)sc->drain();
  }
  ASSERT_TRUE(pump_until([&] { return sc->history() && !sc->history_in_flight(); }));
  for (int frame = 0; frame < 30; ++frame) {
    if (!sc->history() && !sc->history_in_flight()) sc->spawn_git_history_worker();
    (void)sc->drain();
  }
  EXPECT_TRUE(sc->history()->empty());
  EXPECT_FALSE(sc->error_banner());  // no commit yet is a state, not a failure
  EXPECT_EQ(git.count("log"), 1);
  // A refresh asks again even though an empty history is held, which brings the count from 1 to 2.
  sc->refresh();
  ASSERT_TRUE(pump_until([&] { return !sc->history_in_flight() && !sc->status_in_flight(); }));
  EXPECT_EQ(git.count("log"), 2);
}

std::string png_bytes(const stdfs::path& dir) {
  // Two by two pixels of four bytes make the 16 bytes; the width of 2 is checked again after the
  // download.
  ui::RgbaImage image{2, 2, std::vector<std::uint8_t>(16, 200)};
  EXPECT_TRUE(ui::write_image_file(dir / "a.png", image).ok());
  return read_text(dir / "a.png");
}

std::string avatar_path(const std::string& email) { return "/avatar/" + encoding::md5_hex(email); }

TEST_F(HistoryState, AvatarsAreOptInOncePerAddressAndInitialsWithoutAPicture) {
  write_text(repo / "a.txt", "a\n");
  git_ok(repo, {"add", "-A"});
  // The second `-m` becomes the last paragraph, where git trailers stand.
  git_ok(repo, {"commit", "-q", "-m", "first",
                "-m", "Co-authored-by: Pat <pat@example.invalid>\nco-authored-by: Low <low@example.invalid>"});
  {
    ScopedEnv other_author{"GIT_AUTHOR_EMAIL", "Noimage@Example.invalid"};
    commit_file(repo, "b.txt", "b\n", "second");
  }
  vessarin::testing::ScriptServer server;
  vessarin::testing::ScriptedResponse picture;
  picture.path = avatar_path("test@example.invalid");
  picture.pieces = {png_bytes(tmp.path())};
  server.add(picture);
  vessarin::testing::ScriptedResponse text;
  text.path = avatar_path("noimage@example.invalid");
  text.pieces = {"<html>not a picture</html>"};
  server.add(text);

  SourceControlServices s = services();
  // The hook calls the real download function against the loopback server, so the request's path
  // and query are tested too.
  fake->on_fetch_avatar = [base = server.base_url()](const std::string& email) {
    return fetch_commit_avatar(base, email);
  };
  open(repo, std::move(s));
  load_history();
  EXPECT_TRUE(sc->avatars().empty());  // off by default

  sc->set_show_commit_avatars(true);
  for (int frame = 0; frame < 5; ++frame) (void)sc->drain();
  EXPECT_TRUE(sc->avatars().empty());  // switching on fetches nothing until a load
  EXPECT_EQ(server.request_count(), 0u);

  load_history();
  // Two authors and Pat make three; the entries exist as soon as the history is loaded, before
  // their downloads end.
  ASSERT_EQ(sc->avatars().size(), 3u);  // the lower-case trailer names nobody
  ASSERT_TRUE(pump_until([&] {
    return std::all_of(sc->avatars().begin(), sc->avatars().end(),
                       [](const auto& a) { return a.second.state != AvatarState::Requested; });
  }));
  EXPECT_EQ(sc->avatars().at("test@example.invalid").state, AvatarState::Ready);
  EXPECT_EQ(sc->avatars().at("test@example.invalid").width, 2);
  EXPECT_EQ(sc->avatars().at("Noimage@Example.invalid").state, AvatarState::Unavailable);
  EXPECT_EQ(sc->avatars().at("pat@example.invalid").state, AvatarState::Unavailable);  // 404
  EXPECT_FALSE(sc->avatars().contains("low@example.invalid"));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) EXPECT_TRUE(r.target.ends_with("?s=80&d=404")) << r.target;

  // A reload and another workspace ask for nobody again.
  load_history();
  // Unlike commit details, avatars survive a workspace switch, the failed ones included, so no
  // address is requested twice.
  sc->open_workspace(repo);
  ASSERT_TRUE(pump_until([&] { return !sc->status_in_flight(); }));
  load_history();
  ASSERT_TRUE(pump_until([&] { return jobs_running->load() == 0; }));
  EXPECT_EQ(server.request_count(), 3u);
  EXPECT_EQ(sc->avatars().size(), 3u);
}

TEST_F(HistoryState, ThreeHundredNewAddressesNeverRunMoreThanFourDownloads) {
  std::vector<git::LogCommit> commits(300);
  for (std::size_t i = 0; i < commits.size(); ++i) {
    commits[i].hash = std::to_string(i);
    commits[i].author_email = "a" + std::to_string(i) + "@example.invalid";
  }
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
  int most = 0;
  bool opened = false;  // the first downloads wait until four run together
  int done = 0;
  SourceControlServices s = services();
  // The history comes from memory, which spares the test 300 real commits.
  fake->on_read_history = [commits](const stdfs::path&) { return git::HistoryResult{true, {}, commits}; };
  fake->on_fetch_avatar = [&](const std::string&) -> std::optional<std::string> {
    std::unique_lock lock(mu);
    // Runs on pool threads, so the counts are changed under `mu`. The wait releases the lock and
    // lets further downloads enter; once the limit is reached together, `opened` stays true and
    // later ones pass straight through.
    most = std::max(most, ++running);
    if (running == static_cast<int>(kAvatarJobsAtOnce)) opened = true;
    cv.notify_all();
    // The wait is bounded: if the limit were never reached, the test would fail on `most` and not
    // hang.
    cv.wait_for(lock, vessarin::testing::kWaitLimit, [&] { return opened; });
    --running;
    ++done;
    return std::nullopt;
  };
  open(repo, std::move(s));
  sc->set_show_commit_avatars(true);
  load_history();
  EXPECT_LE(sc->avatar_jobs_running(), kAvatarJobsAtOnce);
  ASSERT_TRUE(pump_until([&] {
    EXPECT_LE(sc->avatar_jobs_running(), kAvatarJobsAtOnce);
    // Both must be zero, as a moment with nothing running could still have addresses queued.
    return sc->avatar_jobs_running() == 0 && sc->avatars_waiting() == 0;
  }));
  std::lock_guard lock(mu);
  // With 300 distinct addresses, this shows that the limit delays downloads but loses none.
  EXPECT_EQ(done, 300);
  EXPECT_EQ(most, static_cast<int>(kAvatarJobsAtOnce));
  EXPECT_EQ(sc->counters().avatar_jobs, 300u);
}

}  // namespace
}  // namespace vessarin::source_control
