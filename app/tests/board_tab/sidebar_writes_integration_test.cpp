// The side bar's writes in a real workspace: the autonomy switch's file and
// log entry (jq, byte comparison), its limits kept, another process holding
// the brain lock; a leftover campaign worktree removed with real git, and
// one whose folder cannot be changed keeping its row with the failure;
// campaign writes (the route, a deletion) through the side bar's jobs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "board_fixture.hpp"
#include "board_tab/sidebar_pieces.hpp"
#include "brain/campaign/campaign.hpp"
#include "brain/missions/campaign_scheduling.hpp"
#include "brain/missions/mission_engine_fixture.hpp"
#include "brain/missions/mission_threads.hpp"
#include "brain/rpg/quest_store.hpp"
#include "support/files.hpp"
#include "support/foreign_lock.hpp"
#include "support/peers.hpp"
#include "support/shell_output.hpp"
#include "support/unprivileged_user.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::board_tab {
namespace {

namespace vt = vessarin::testing;

class SidebarWrites : public brain::missions::engine_test::EngineFixture {
 protected:
  std::string sh(const std::string& command) { return vt::shell_output("cd '" + ws_.string() + "' && " + command); }
  std::string autonomy_file() const { return brain::missions::autonomy_path(ws_).string(); }
  // The watch's flag once it answered for the files as they are now: a
  // second later than the last look, so the watch asks again.
  std::optional<bool> settled(AutonomyWatch& watch) {
    now_ += 1.0;
    std::optional<bool> paused;
    (void)vt::wait_until([&] {
      paused = watch.paused(ws_, now_);
      return paused.has_value() && !watch.reading();
    });
    return paused;
  }
  double now_ = 0;
  std::string last_log() {
    return sh("jq -r '.log[-1].kind + \" \" + .log[-1].message' '" + brain::rpg::quest_file_path(ws_).string() + "'");
  }
};

TEST_F(SidebarWrites, WithoutAFileAutonomyIsPausedAndResumeWritesTheDefaults) {
  REQUIRE_PEER("jq");
  AutonomyWatch watch;
  // The first read answers at a later frame: nothing to show before it.
  EXPECT_FALSE(watch.paused(ws_, now_).has_value());
  EXPECT_TRUE(watch.reading());
  EXPECT_EQ(settled(watch), true);
  ASSERT_TRUE(write_autonomy_switch(ws_, true, *store_));
  EXPECT_EQ(vt::read_text(autonomy_file()), "{\n  \"paused\": false,\n  \"maxOpenMissions\": 20,\n  \"maxDepth\": 3\n}\n");
  EXPECT_EQ(sh("jq -c . '" + autonomy_file() + "'"), "{\"paused\":false,\"maxOpenMissions\":20,\"maxDepth\":3}\n");
  EXPECT_EQ(last_log(), "autonomy Autonomy resumed\n");
  // The watch reads the file again once its stamp changed.
  EXPECT_EQ(settled(watch), false);
  ASSERT_TRUE(write_autonomy_switch(ws_, false, *store_));
  EXPECT_EQ(last_log(), "autonomy Autonomy paused (kill switch)\n");
  EXPECT_EQ(watch.paused(ws_, now_), false) << "the last answer until the new read's";
  EXPECT_FALSE(watch.reading()) << "within the second nothing is asked";
  EXPECT_EQ(settled(watch), true);
}

TEST_F(SidebarWrites, TheSwitchKeepsTheLimitsAndTreatsBadFilesAsPaused) {
  REQUIRE_PEER("jq");
  struct Case {
    const char* what;
    const char* text;
    const char* after;
  };
  const std::vector<Case> cases = {
      {"only paused", "{\"paused\": true}", "{\"paused\":false,\"maxOpenMissions\":20,\"maxDepth\":3}\n"},
      {"own limits", "{\"paused\": true, \"maxOpenMissions\": 7, \"maxDepth\": 1}",
       "{\"paused\":false,\"maxOpenMissions\":7,\"maxDepth\":1}\n"},
      {"not JSON", "{paused", "{\"paused\":false,\"maxOpenMissions\":20,\"maxDepth\":3}\n"},
      {"wrong types", "{\"paused\": \"no\", \"maxDepth\": -1}", "{\"paused\":false,\"maxOpenMissions\":20,\"maxDepth\":3}\n"},
  };
  for (const Case& c : cases) {
    vt::write_text(autonomy_file(), c.text);
    AutonomyWatch watch;
    EXPECT_EQ(settled(watch), true) << c.what;
    ASSERT_TRUE(write_autonomy_switch(ws_, true, *store_)) << c.what;
    EXPECT_EQ(sh("jq -c . '" + autonomy_file() + "'"), c.after) << c.what;
  }
}

TEST_F(SidebarWrites, AnotherProcessHoldingTheLockMeansNothingIsWritten) {
  vt::write_text(autonomy_file(), "{\"paused\": true}");
  vt::LockHolder holder(ws_);
  ASSERT_TRUE(holder.ready());
  BlockingPool pool(1);
  SidebarJobs jobs(&pool);
  board::BoardTab board;
  board.loaded_workspace = ws_;
  bool written = true;
  jobs.run([&] {
    written = write_autonomy_switch(ws_, true, *store_);
    return SidebarOutcome{std::nullopt, std::nullopt, true};
  });
  // The frames go on while the job waits for the lock.
  EXPECT_TRUE(jobs.busy());
  jobs.wait_idle(&board);
  EXPECT_FALSE(written);
  EXPECT_EQ(vt::read_text(autonomy_file()), "{\"paused\": true}");
  // The board reloads either way.
  EXPECT_FALSE(board.loaded_workspace.has_value());
}

TEST_F(SidebarWrites, AFileThatCannotBeReplacedWritesNothingAndLogsNothing) {
  // A folder where the file belongs: unreadable (so paused) and not replaceable.
  std::filesystem::create_directories(autonomy_file());
  AutonomyWatch watch;
  EXPECT_EQ(settled(watch), true);
  EXPECT_FALSE(write_autonomy_switch(ws_, true, *store_));
  EXPECT_TRUE(std::filesystem::is_directory(autonomy_file()));
  EXPECT_FALSE(std::filesystem::exists(brain::rpg::quest_file_path(ws_)));
}

class LeftoverWorktrees : public SidebarWrites {
 protected:
  void SetUp() override {
    SidebarWrites::SetUp();
    sh("git init -q -b main . && git -c user.email=t@t -c user.name=t commit -q --allow-empty -m init");
    wt_.path = ws_ / ".wt" / "campaign-old";
    wt_.branch = "halvicor/campaign-old";
    wt_.campaign_suffix = "old";
    sh("git worktree add -q -b halvicor/campaign-old .wt/campaign-old 2>&1");
  }
  board::CampaignWorktree wt_;
};

TEST_F(LeftoverWorktrees, RemoveTakesTheWorktreeAndItsBranch) {
  REQUIRE_PEER("git");
  ASSERT_NE(sh("git worktree list").find("campaign-old"), std::string::npos);
  const SidebarOutcome out = remove_leftover_worktree(ws_, wt_);
  ASSERT_FALSE(out.error.has_value()) << *out.error;
  EXPECT_EQ(out.notice, "Removed orphan worktree campaign-old (halvicor/campaign-old)");
  EXPECT_TRUE(out.reload);
  EXPECT_EQ(sh("git worktree list").find("campaign-old"), std::string::npos);
  EXPECT_EQ(sh("git branch --list 'halvicor/*'"), "");
}

TEST_F(LeftoverWorktrees, AFolderThatCannotChangeKeepsTheRowWithTheFailure) {
  REQUIRE_PEER("git");
  // Root ignores folder permissions: the check runs as an ordinary user.
  RUN_AS_UNPRIVILEGED_USER();
  const std::filesystem::path parent = wt_.path.parent_path();
  ASSERT_EQ(chmod(parent.c_str(), 0555), 0);
  const SidebarOutcome out = remove_leftover_worktree(ws_, wt_);
  chmod(parent.c_str(), 0755);
  ASSERT_TRUE(out.error.has_value());
  EXPECT_TRUE(out.error->starts_with("Couldn't remove orphan worktree " + wt_.path.string() + ": ")) << *out.error;
  EXPECT_FALSE(out.reload);
  // git empties the worktree and forgets it even when its folder cannot go,
  // so only the folder is left to see.
  EXPECT_TRUE(std::filesystem::is_directory(wt_.path));
  // Applied to the board: the error shows, the list is kept.
  board::BoardTab board;
  board.campaign_worktrees = {wt_};
  board.loaded_workspace = ws_;
  BlockingPool pool(1);
  SidebarJobs jobs(&pool);
  jobs.run([out] { return out; });
  jobs.wait_idle(&board);
  EXPECT_EQ(board.error, out.error);
  EXPECT_EQ(board.campaign_worktrees.size(), 1u);
  EXPECT_TRUE(board.loaded_workspace.has_value());
}

TEST_F(LeftoverWorktrees, AWorktreeLockedByAnotherProgramKeepsItsRow) {
  REQUIRE_PEER("git");
  // Another program's lock on the worktree: a single forced remove refuses it.
  sh("git worktree lock --reason 'in use' .wt/campaign-old");
  const SidebarOutcome out = remove_leftover_worktree(ws_, wt_);
  ASSERT_TRUE(out.error.has_value());
  EXPECT_TRUE(out.error->starts_with("Couldn't remove orphan worktree " + wt_.path.string() + ": ")) << *out.error;
  EXPECT_FALSE(out.notice.has_value());
  EXPECT_NE(sh("git worktree list").find("campaign-old"), std::string::npos);
}

}  // namespace
}  // namespace vessarin::board_tab
