/*
 * Drives the update flow step by step with no network, thread or updater process: a fake framework
 * supplies the answers and a queue holds each posted job until the test runs it. A check or
 * download goes from a trigger to a queued job, whose answer waits in the flow's channel until
 * drain_update_results moves it into the state. Applying works differently, as a later pass of
 * apply_downloaded_update picks up the answer itself. The environments, posters and hooks point
 * back at the objects that made them, so those objects must outlive every use. Tests share no
 * state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_update_framework.hpp"
#include "update/update_state.hpp"

namespace vessarin::app::updates {
namespace {

using vessarin::testing::FakeUpdateFramework;

// Builds a feed answer that offers a release. The version is passed on unchecked, so the tables
// can also offer texts that no version parser accepts.
update::CheckResult offer(const std::string& version, const std::string& package = "vessarin-next.zip") {
  update::CheckResult result;
  result.outcome = update::CheckOutcome::Available;
  update::UpdateInfo info;
  info.offer.version = version;
  info.offer.package = package;
  result.info = info;
  return result;
}

// A successful check without a release: only the outcome is set, which keeps an empty feed apart
// from one with nothing new.
update::CheckResult nothing(update::CheckOutcome outcome = update::CheckOutcome::NoUpdate) {
  update::CheckResult result;
  result.outcome = outcome;
  return result;
}

// The fake stays the test's; each job borrows it as its framework.
struct Rig {
  FakeUpdateFramework fake;
  // When set, making the framework fails with this text, before any call reaches the fake.
  std::optional<std::string> make_error;
  // Counts attempts, including those that fail through make_error, so zero proves that no
  // framework was even asked for.
  int made = 0;
  // The factory looks at the Rig when it is called, so a test may change the fake's answers after
  // taking the environment.
  UpdateEnv env() {
    UpdateEnv e;
    e.app_version = "0.2.10";
    e.configured = true;
    e.make_framework = [this]() -> Result<std::unique_ptr<update::UpdateFramework>> {
      ++made;
      if (make_error) return Error{*make_error};
      // The factory must give away a framework that its user destroys. This wrapper is what gets
      // destroyed, while the fake and its recorded calls stay for the test to inspect.
      struct Borrowed final : update::UpdateFramework {
        explicit Borrowed(FakeUpdateFramework& f) : f(f) {}
        FakeUpdateFramework& f;
        Result<update::CheckResult> check_for_updates() override { return f.check_for_updates(); }
        Result<std::string> installed_version() override { return f.installed_version(); }
        Result<std::filesystem::path> download_update(const update::UpdateInfo& i) override {
          return f.download_update(i);
        }
        Result<std::optional<update::PendingPackage>> pending_package() override { return f.pending_package(); }
        Status wait_exit_then_apply(const update::PendingPackage& p, std::uint32_t pid) override {
          return f.wait_exit_then_apply(p, pid);
        }
        const update::InstallLayout& layout() const override { return f.layout(); }
      };
      // The pointer is converted to the interface type first, so the Result is built from exactly
      // the type it holds.
      return std::unique_ptr<update::UpdateFramework>(std::make_unique<Borrowed>(fake));
    };
    return e;
  }
};

// Jobs run where the test says: queued, then run by hand.
struct Queue {
  std::vector<std::function<void()>> jobs;
  // When true the poster turns jobs away and drops them, like a pool that cannot take work.
  bool refuse = false;
  JobPoster poster() {
    return [this](std::function<void()> job) {
      if (refuse) return false;
      jobs.push_back(std::move(job));
      return true;
    };
  }
  void run_all() {
    // The list is moved out before it runs, so a job that posts another adds to the fresh list and
    // does not disturb the loop. Such a job waits for the next run_all.
    auto now = std::move(jobs);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    jobs.clear();
    for (auto& job : now) job();
  }
};

TEST(UpdateVersions, TableOfTexts) {
  struct Row {
    const char* text;
    std::optional<update::VersionTriple> triple;
  };
  // Three leading numbers are enough: a suffix and a fourth number are dropped, and padding zeros
  // do not count, so "0.02.010" reads as 0, 2, 10. A sign, a space or a letter in front makes the
  // text unreadable. 18446744073709551616 is 2 to the power of 64, one too many for 64 bits, and
  // is refused instead of wrapping to 0.
  const std::vector<Row> rows = {
      {"0.2.11-beta.1", update::VersionTriple{0, 2, 11}},
      {"0.02.010", update::VersionTriple{0, 2, 10}},
      {"1.2.3.4", update::VersionTriple{1, 2, 3}},
      {"+1.2.3", std::nullopt},
      {"0.3", std::nullopt},
      {"1.x.0", std::nullopt},
      {"18446744073709551616.0.0", std::nullopt},
      {"", std::nullopt},
      {"v1.2.3", std::nullopt},
      {" 1.2.3", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(parse_version_triple(row.text), row.triple) << row.text;
  // The suffix plays no part in comparing, so a release candidate counts as equal to its release:
  // both are 0, 2, 10.
  EXPECT_TRUE(version_at_least("0.2.10", "0.2.10-rc.1"));
  EXPECT_FALSE(version_at_least("0.2.10", "0.2.11-beta.1"));
  EXPECT_TRUE(version_at_least("0.02.010", "0.2.10"));
}

TEST(UpdateCheck, OutcomesOverTheFramework) {
  struct Row {
    std::string name;
    Result<update::CheckResult> check;
    Result<std::string> installed;
    UpdateState want;
  };
  // An offer must beat both the running 0.2.10 and the installed version. "0.02.010" equals the
  // running one, so it is no update although 0.2.9 is installed. 0.3.0 beats the running one but
  // is already installed. If the installed version cannot be read, the comparison with the running
  // one decides alone. An offered version that cannot be parsed is a failure, not "up to date".
  const std::vector<Row> rows = {
      {"no update", nothing(), std::string("0.2.10"), {UpdateStatus::UpToDate, {}}},
      {"empty feed", nothing(update::CheckOutcome::FeedEmpty), std::string("0.2.10"), {UpdateStatus::UpToDate, {}}},
      {"newer pre-release", offer("0.2.11-beta.1"), std::string("0.2.10"), {UpdateStatus::Available, {}}},
      {"older rc", offer("0.2.10-rc.1"), std::string("0.2.10"), {UpdateStatus::UpToDate, {}}},
      {"equal, padded", offer("0.02.010"), std::string("0.2.9"), {UpdateStatus::UpToDate, {}}},
      {"installed as new", offer("0.3.0"), std::string("0.3.0"), {UpdateStatus::UpToDate, {}}},
      {"installed unreadable", offer("0.3.0"), Error{"no VERSION"}, {UpdateStatus::Available, {}}},
      {"feed error", Error{"The feed could not be fetched."}, std::string("0.2.10"),
       UpdateState::failed("The feed could not be fetched.")},
      {"unreadable 0.3", offer("0.3"), std::string("0.2.10"), UpdateState::failed(unreadable_version_text("0.3"))},
      {"unreadable empty", offer(""), std::string("0.2.10"), UpdateState::failed(unreadable_version_text(""))},
      {"unreadable v", offer("v1.2.3"), std::string("0.2.10"), UpdateState::failed(unreadable_version_text("v1.2.3"))},
      {"unreadable space", offer(" 1.2.3"), std::string("0.2.10"),
       UpdateState::failed(unreadable_version_text(" 1.2.3"))},
      {"unreadable huge", offer("1.18446744073709551616.0"), std::string("0.2.10"),
       UpdateState::failed(unreadable_version_text("1.18446744073709551616.0"))},
  };
  for (const Row& row : rows) {
    Rig rig;
    rig.fake.check = row.check;
    rig.fake.installed = row.installed;
    EXPECT_EQ(check_for_update(rig.env()), row.want) << row.name;
    // Checking must never fetch the package, whatever the outcome.
    EXPECT_EQ(std::count(rig.fake.calls.begin(), rig.fake.calls.end(), "download"), 0) << row.name;
  }
  Rig rig;
  // Here the framework itself cannot be made, and its error text becomes the failed state
  // unchanged.
  rig.make_error = std::string(update::kNoFeedText);
  EXPECT_EQ(check_for_update(rig.env()), UpdateState::failed(std::string(update::kNoFeedText)));
}

TEST(UpdateDownload, GatesOnTheBuildOnly) {
  Rig rig;
  rig.fake.check = offer("0.3.0");
  rig.fake.installed = std::string("0.3.0");  // not a gate here
  // A check would answer UpToDate for this pair of versions, but the download compares the offer
  // only with the running 0.2.10.
  EXPECT_EQ(download_update(rig.env()).status, UpdateStatus::Installing);
  // The download asks the feed again instead of relying on an earlier check.
  EXPECT_EQ(rig.fake.calls, (std::vector<std::string>{"check", "download"}));

  // Cleared so that the count at the end covers only the three calls that follow.
  rig.fake.calls.clear();
  rig.fake.check = offer("0.2.10");
  // The offer equals the running version, so there is nothing to fetch and the state goes back to
  // UpToDate.
  EXPECT_EQ(download_update(rig.env()).status, UpdateStatus::UpToDate);
  rig.fake.check = offer("1.x.0");
  EXPECT_EQ(download_update(rig.env()), UpdateState::failed(unreadable_version_text("1.x.0")));
  rig.fake.check = offer("0.3.0");
  rig.fake.downloaded = Error{"The update package's SHA-256 does not match the feed."};
  EXPECT_EQ(download_update(rig.env()), UpdateState::failed("The update package's SHA-256 does not match the feed."));
  // Of the three calls only the last got as far as downloading; the equal and the unreadable
  // version stopped before it.
  EXPECT_EQ(std::count(rig.fake.calls.begin(), rig.fake.calls.end(), "download"), 1);
}

TEST(UpdateFlowTriggers, StateTable) {
  Rig rig;
  Queue queue;
  // One environment serves the whole test, as it reads the fake's current answer each time a job
  // runs.
  const UpdateEnv env = rig.env();
  ui::Context ctx;
  UpdateFlow flow;
  // The automatic check: state unchanged, once per process, also after Failed.
  rig.fake.check = Error{"offline"};
  start_update_check_once(flow, env, queue.poster(), ctx);
  // The automatic check does not announce itself, so a user who asked for nothing sees no
  // Checking.
  EXPECT_EQ(flow.state.status, UpdateStatus::Idle);
  ASSERT_EQ(queue.jobs.size(), 1u);
  queue.run_all();
  // Running the job only puts its answer in the channel; the state changes here.
  drain_update_results(flow);
  EXPECT_EQ(flow.state, UpdateState::failed("offline"));
  start_update_check_once(flow, env, queue.poster(), ctx);
  EXPECT_TRUE(queue.jobs.empty());

  // The window's check action: Checking, whatever the state.
  rig.fake.check = offer("0.3.0");
  // The manual check is not held back by the once-only rule and also leads out of Failed.
  start_manual_check(flow, env, queue.poster(), ctx);
  EXPECT_EQ(flow.state.status, UpdateStatus::Checking);
  queue.run_all();
  drain_update_results(flow);
  EXPECT_EQ(flow.state.status, UpdateStatus::Available);

  // Update & restart: Downloading; a second click finds no Available.
  start_download(flow, env, queue.poster(), ctx);
  // The first call has already left Available, so this one changes nothing and posts no job.
  start_download(flow, env, queue.poster(), ctx);
  EXPECT_EQ(flow.state.status, UpdateStatus::Downloading);
  EXPECT_EQ(queue.jobs.size(), 1u);
  queue.run_all();
  drain_update_results(flow);
  EXPECT_EQ(flow.state.status, UpdateStatus::Installing);
}

TEST(UpdateFlowTriggers, UnstartableJobFailsAndLatestResultWins) {
  Rig rig;
  Queue queue;
  // A refused job will never send an answer, so the trigger itself has to set Failed. The state is
  // read below without draining.
  queue.refuse = true;
  ui::Context ctx;
  UpdateFlow flow;
  start_manual_check(flow, rig.env(), queue.poster(), ctx);
  EXPECT_EQ(flow.state.status, UpdateStatus::Failed);
  EXPECT_FALSE(flow.state.error.empty());

  UpdateChannel::Sender sender = flow.channel.sender();
  sender.send({UpdateStatus::UpToDate, {}});
  sender.send(UpdateState::failed("first"));
  sender.send({UpdateStatus::Available, {}});
  // Three answers are waiting and one drain takes them all in order, so the last one, Available,
  // stands.
  drain_update_results(flow);
  EXPECT_EQ(flow.state.status, UpdateStatus::Available);
  drain_update_results(flow);  // an empty channel keeps the state
  EXPECT_EQ(flow.state.status, UpdateStatus::Available);

  auto gone = std::make_unique<UpdateFlow>();
  // A job may still hold a sender when its flow is gone. Sending must then report false instead of
  // reaching into the destroyed channel.
  UpdateChannel::Sender orphan = gone->channel.sender();
  gone.reset();
  EXPECT_FALSE(orphan.send({UpdateStatus::Available, {}}));
}

TEST(UpdateFlowTriggers, NoFeedOrKeyStartsNoAutomaticCheck) {
  Rig rig;
  Queue queue;
  UpdateEnv env = rig.env();
  env.configured = false;
  UpdateFlow flow;
  start_update_check_once(flow, env, queue.poster(), ui::Context{});
  EXPECT_TRUE(queue.jobs.empty());
  // The attempt counts as made even though no job was posted, so later calls in the same process
  // do not try again.
  EXPECT_TRUE(flow.startup_update_check_started);
}

// Records what the apply step does to the window, in order. The hooks read busy when they are
// called, not when they are made.
struct ApplyRecord {
  std::vector<std::string> steps;
  bool busy = false;
  ApplyHooks hooks() {
    ApplyHooks h;
    h.save_settings = [this] { steps.push_back("save"); };
    h.any_run_active = [this] { return busy; };
    h.close_window = [this] { steps.push_back("close"); };
    h.pid = 4242;
    return h;
  }
};

// Starts directly in Installing, the state a finished download leaves, so the apply tests need no
// check or download first.
UpdateFlow installing() {
  UpdateFlow flow;
  flow.state = {UpdateStatus::Installing, {}};
  return flow;
}

TEST(UpdateApply, FailuresKeepTheWindowOpen) {
  struct Row {
    std::string name;
    Result<std::optional<update::PendingPackage>> pending;
    Result<update::CheckResult> check;
    Status hand_over;
    bool busy;
    UpdateState want;
  };
  const update::PendingPackage old{"0.2.9", "/opt/vessarin/packages/old.zip"};
  const update::PendingPackage bad{"0.x.1", "/opt/vessarin/packages/bad.zip"};
  // A waiting package is looked at first, and the feed is asked only when there is none. So an
  // empty optional with no offer means nothing to apply, while one with an offer of 0.3.0 goes on
  // to the hand-over. A waiting 0.2.9 is refused because the running 0.2.10 is newer.
  const std::vector<Row> rows = {
      {"nothing waiting", std::optional<update::PendingPackage>{}, nothing(), Status{}, false,
       UpdateState::failed(std::string(kNothingToApplyText))},
      {"feed error", std::optional<update::PendingPackage>{}, Error{"offline"}, Status{}, false,
       UpdateState::failed("offline")},
      {"not newer", std::optional<update::PendingPackage>{old}, nothing(), Status{}, false,
       UpdateState::failed("Pending package 0.2.9 is not newer than running 0.2.10.")},
      {"unreadable", std::optional<update::PendingPackage>{bad}, nothing(), Status{}, false,
       UpdateState::failed(unreadable_version_text("0.x.1"))},
      {"pending error", Error{"packages unreadable"}, nothing(), Status{}, false,
       UpdateState::failed("packages unreadable")},
      {"updater fails", std::optional<update::PendingPackage>{}, offer("0.3.0"), Error{"cannot start"}, false,
       UpdateState::failed("cannot start")},
      {"run active", std::optional<update::PendingPackage>{}, offer("0.3.0"), Status{}, true,
       UpdateState::failed(std::string(kRunsActiveText))},
  };
  for (const Row& row : rows) {
    Rig rig;
    rig.fake.pending = row.pending;
    rig.fake.check = row.check;
    rig.fake.hand_over = row.hand_over;
    ApplyRecord record;
    record.busy = row.busy;
    UpdateFlow flow = installing();
    Queue queue;
    // The first pass saves the settings and posts the search for the package. With a run active it
    // fails right here instead.
    apply_downloaded_update(flow, rig.env(), record.hooks(), queue.poster(), ui::Context{});
    // The package is found on the pool: until its answer the flow waits in Installing.
    if (!row.busy) {
      EXPECT_EQ(flow.state.status, UpdateStatus::Installing) << row.name;
    }
    queue.run_all();
    // The second pass picks up the job's answer. In the busy row it finds Failed and does nothing
    // more.
    apply_downloaded_update(flow, rig.env(), record.hooks(), queue.poster(), ui::Context{});
    EXPECT_EQ(flow.state, row.want) << row.name;
    // One "save" after two passes also shows that the later pass does not save again.
    EXPECT_EQ(record.steps, std::vector<std::string>{"save"}) << row.name;  // saved first, never closed
    EXPECT_FALSE(flow.handed_over) << row.name;
    if (row.busy) {
      // An active run is noticed before the framework is asked for anything.
      EXPECT_TRUE(rig.fake.calls.empty()) << row.name;
    }
  }
}

TEST(UpdateApply, HandsOverOnceAndCloses) {
  Rig rig;
  // The type is spelled out because the value is a Result around an optional: the search succeeded
  // and found a package.
  rig.fake.pending = std::optional<update::PendingPackage>{update::PendingPackage{"0.3.0", "/p/v.zip"}};
  ApplyRecord record;
  UpdateFlow flow = installing();
  Queue queue;
  apply_downloaded_update(flow, rig.env(), record.hooks(), queue.poster(), ui::Context{});
  EXPECT_FALSE(flow.handed_over);
  EXPECT_EQ(queue.jobs.size(), 1u);
  // A pass before the answer starts no second job and hands over nothing.
  apply_downloaded_update(flow, rig.env(), record.hooks(), queue.poster(), ui::Context{});
  EXPECT_EQ(queue.jobs.size(), 1u);
  EXPECT_TRUE(rig.fake.calls.empty());
  queue.run_all();
  // The first of these passes hands over and closes. The other two stand for frames drawn while
  // the window is still closing and must not start a second updater.
  for (int i = 0; i < 3; ++i) apply_downloaded_update(flow, rig.env(), record.hooks(), queue.poster(), ui::Context{});
  EXPECT_TRUE(queue.jobs.empty());
  EXPECT_EQ(flow.state.status, UpdateStatus::Installing);
  // The status stays Installing after the hand-over, so this flag is what tells a finished
  // hand-over from one still to come.
  EXPECT_TRUE(flow.handed_over);
  EXPECT_EQ(record.steps, (std::vector<std::string>{"save", "close"}));
  EXPECT_EQ(std::count(rig.fake.calls.begin(), rig.fake.calls.end(), "apply"), 1);
  ASSERT_TRUE(rig.fake.handed_package);
  EXPECT_EQ(rig.fake.handed_package->file, "/p/v.zip");
  // The updater gets the process id from the hooks, so that it can wait for that process to exit
  // before applying.
  EXPECT_EQ(rig.fake.handed_pid, 4242u);

  // Without a pending package the feed's release names the stored file.
  Rig fresh;
  fresh.fake.check = offer("0.3.0", "next.zip");
  UpdateFlow other = installing();
  apply_downloaded_update(other, fresh.env(), record.hooks(), queue.poster(), ui::Context{});
  queue.run_all();
  apply_downloaded_update(other, fresh.env(), record.hooks(), queue.poster(), ui::Context{});
  ASSERT_TRUE(fresh.fake.handed_package);
  // The feed gives only the file name next.zip; the folder in front of it is the framework's
  // packages folder.
  EXPECT_EQ(fresh.fake.handed_package->file, std::filesystem::path("/opt/vessarin/packages/next.zip"));
}

TEST(UpdateApply, OnlyInInstalling) {
  // In each of these states the call must do nothing at all: no job, no saved settings and no
  // framework made.
  for (UpdateStatus s : {UpdateStatus::Idle, UpdateStatus::Checking, UpdateStatus::UpToDate, UpdateStatus::Available,
                         UpdateStatus::Downloading, UpdateStatus::Failed}) {
    Rig rig;
    ApplyRecord record;
    UpdateFlow flow;
    flow.state.status = s;
    Queue queue;
    apply_downloaded_update(flow, rig.env(), record.hooks(), queue.poster(), ui::Context{});
    EXPECT_TRUE(queue.jobs.empty());
    EXPECT_TRUE(record.steps.empty());
    EXPECT_EQ(rig.made, 0);
  }
}

TEST(UpdateStatusText, Rows) {
  // A default state is Idle and has no text.
  EXPECT_EQ(status_text({}), "");
  EXPECT_EQ(status_text({UpdateStatus::Checking, {}}), "Checking\u2026");
  EXPECT_EQ(status_text({UpdateStatus::UpToDate, {}}), "Up to date.");
  EXPECT_EQ(status_text({UpdateStatus::Available, {}}), "Update available.");
  EXPECT_EQ(status_text({UpdateStatus::Downloading, {}}), "Downloading\u2026");
  EXPECT_EQ(status_text({UpdateStatus::Installing, {}}), "Installing\u2026");
  // Only the failed text carries the state's error, added after a fixed beginning.
  EXPECT_EQ(status_text(UpdateState::failed("x")), "Update failed: x");
}

}  // namespace
}  // namespace vessarin::app::updates
