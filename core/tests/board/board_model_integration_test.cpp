// The board model over real brain files and real git: when the change check
// rebuilds, what a rebuild keeps and replaces, the actions' texts, and the
// model following other writers without a frame waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "board/board_tab.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/mission_engine_fixture.hpp"
#include "git/base/git_test_repo.hpp"
#include "git/worktree/worktree.hpp"
#include "platform/process.hpp"
#include "support/foreign_lock.hpp"
#include "support/scoped_env.hpp"
#include "support/wait.hpp"
#include "util/blocking_pool.hpp"
#include "util/fs.hpp"

namespace vessarin::board {
namespace {

using brain::missions::MissionEngine;
using brain::rpg::QuestStatus;
using brain::rpg::TodoItem;
using brain::rpg::TodoStatus;
using git::testing::git_ok;
using vessarin::testing::write_text;

constexpr std::int64_t kHour = 3600;

class BoardModel : public brain::missions::engine_test::EngineFixture {
 protected:
  // The base setup has to come first, since the services the engine is built from belong to that
  // fixture. board_services_ keeps only a plain pointer to pool_, so the pool must live as long as
  // the services are used.
  void SetUp() override {
    EngineFixture::SetUp();
    shared_ = std::make_shared<MissionEngine>(services());
    board_services_.engine = shared_;
    board_services_.pool = &pool_;
  }

  // The ASSERT ends only this helper when saving fails; the calling test runs on with the failure
  // recorded. The list replaces the stored one, so leaving a campaign out removes it.
  void store_campaigns(std::vector<Campaign> all) {
    ASSERT_TRUE(brain::campaign::save_campaigns(ws_, all, clock_, NoticeSink([](const std::string&) {})));
  }
  static Campaign campaign(std::string id, CampaignState status, std::string created = "2026-01-01T00:00:00Z") {
    Campaign c;
    c.id = std::move(id);
    c.title = c.id;
    c.status = status;
    c.created_at = std::move(created);
    return c;
  }
  // A repository in the workspace and a `git` on PATH that counts its runs.
  bool counting_git() {
    // Checked before anything is written, so on a machine without git the caller can stop with the
    // workspace untouched.
    if (!platform_has_git()) return false;
    git::testing::isolate_git_config();
    git_ok(ws_, {"init", "-q"});
    write_text(ws_ / ".gitignore", ".vessarin/\n");
    // A worktree needs a commit to start from, and a freshly initialised repository has none.
    git::testing::commit_file(ws_, "README.md", "hello\n", "first");
    const stdfs::path bin = dir_.path() / "bin";
    // The wrapper appends one line per run and then hands over to the real git. The absolute path
    // matters: a plain `git` would find this script again through PATH and never end.
    write_text(bin / "git", "#!/bin/sh\necho run >> '" + (dir_.path() / "git-runs").string() +
                                "'\nexec /usr/bin/git \"$@\"\n");
    stdfs::permissions(bin / "git", stdfs::perms::owner_all);
    const char* old = std::getenv("PATH");
    // The wrapper's directory goes in front so that it wins the lookup. It is installed last, so
    // the setup commands above are not counted, and path_ holds the change beyond this function
    // for the rest of the test.
    path_ = std::make_unique<::vessarin::testing::ScopedEnv>("PATH", bin.string() + ":" + (old ? old : ""));
    return true;
  }
  static bool platform_has_git() { return stdfs::exists("/usr/bin/git"); }
  std::size_t git_runs() const {
    // The wrapper creates the file on its first run, so a file that cannot be read means zero
    // runs; otherwise the number of newlines is the number of runs.
    auto text = fs::read_file(dir_.path() / "git-runs");
    return text ? static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n')) : 0;
  }

  // Members are destroyed in reverse order, so board_, declared first, outlives the pool its jobs
  // run on.
  BoardTab board_;
  BlockingPool pool_{2};
  std::shared_ptr<MissionEngine> shared_;
  BoardServices board_services_;
  std::unique_ptr<::vessarin::testing::ScopedEnv> path_;
};

TEST_F(BoardModel, WithoutAQuestFileNothingRebuildsUntilItExists) {
  // The first check rebuilds although there is no quest file, because the board has not loaded
  // this workspace yet. The missing file is remembered as an empty stamp, so the second check
  // finds the same absence and does nothing.
  EXPECT_TRUE(board_.refresh_if_changed_now(board_services_, ws_));
  EXPECT_EQ(board_.loaded_workspace, ws_);
  EXPECT_FALSE(board_.quests_stamp.has_value());
  EXPECT_FALSE(board_.refresh_if_changed_now(board_services_, ws_));
  seed("qst_a");
  // The file has come into being, so the empty stamp no longer fits and the board rebuilds once.
  // The check at the end shows that the new stamp was kept.
  EXPECT_TRUE(board_.refresh_if_changed_now(board_services_, ws_));
  ASSERT_EQ(board_.missions.size(), 1u);
  EXPECT_EQ(board_.column_groups[0].missions.size(), 1u);
  EXPECT_FALSE(board_.refresh_if_changed_now(board_services_, ws_));
}

TEST_F(BoardModel, OnlyTheCampaignFileOrAnotherWorkspaceListsTheWorktreesAgain) {
  if (!counting_git()) PEER_UNAVAILABLE("git");
  REQUIRE_PEER("git");
  board_.reload_now(board_services_, ws_);
  EXPECT_TRUE(board_.worktrees_cached);
  const std::size_t first = git_runs();
  // Guards the comparisons below: if the wrapper were never reached, the counts would be 0 and 0,
  // and "no new run" would hold without meaning anything.
  ASSERT_GT(first, 0u);
  seed("qst_a");
  EXPECT_TRUE(board_.refresh_if_changed_now(board_services_, ws_));
  EXPECT_EQ(git_runs(), first) << "quests.json alone";
  store_campaigns({campaign("qst_c", CampaignState::Running)});
  EXPECT_TRUE(board_.refresh_if_changed_now(board_services_, ws_));
  const std::size_t second = git_runs();
  EXPECT_GT(second, first) << "campaigns.json";
  // Another workspace whose files are as absent as the first's were.
  const stdfs::path other = dir_.path() / "other";
  stdfs::create_directories(other);
  BoardTab fresh;
  fresh.reload_now(board_services_, ws_ / "nowhere");
  // Neither directory has any files, so their stamps are alike and only the path can tell the
  // board to rebuild.
  EXPECT_TRUE(fresh.refresh_if_changed_now(board_services_, other));
  EXPECT_EQ(fresh.loaded_workspace, other);
  EXPECT_GT(git_runs(), second);
}

TEST_F(BoardModel, HygieneNoticeNamesWhatItChangedAndAQuietPassKeepsIt) {
  for (const char* id : {"qst_t1", "qst_t2", "qst_t3"}) {
    Quest q;
    q.id = id;
    q.name = id;
    q.created_at = in_seconds(-3 * kHour);
    q.todos = {TodoItem{"a", TodoStatus::Done}};
    save(q);
  }
  Quest finished;
  finished.id = "qst_f";
  finished.name = "f";
  finished.status = QuestStatus::Completed;
  finished.created_at = in_seconds(0);
  save(finished);
  board_.reload_now(board_services_, ws_);
  EXPECT_EQ(board_.notice, "Board hygiene: auto-completed 3 finished missions, archived 1 finished mission \u2014 "
                           "restore anytime from the Archived filter.");
  // The pass's own writes do not trigger another rebuild.
  EXPECT_FALSE(board_.refresh_if_changed_now(board_services_, ws_));
  // This pass finds nothing left to tidy. An empty report has no text, and the board then keeps
  // the notice it has instead of clearing it.
  board_.reload_now(board_services_, ws_);
  EXPECT_EQ(board_.notice, "Board hygiene: auto-completed 3 finished missions, archived 1 finished mission \u2014 "
                           "restore anytime from the Archived filter.");
}

TEST_F(BoardModel, CollapseStatesStartFromTheStatusAndSurviveRebuilds) {
  store_campaigns({campaign("qst_done", CampaignState::Done), campaign("qst_run", CampaignState::Running)});
  board_.reload_now(board_services_, ws_);
  EXPECT_TRUE(board_.is_campaign_collapsed("qst_done"));
  EXPECT_FALSE(board_.is_campaign_collapsed("qst_run"));
  // Stands for the user opening a finished campaign. The rebuild must take the status as a default
  // for new campaigns only, or it would close this one again.
  board_.collapsed_campaigns["qst_done"] = false;
  board_.reload_now(board_services_, ws_);
  EXPECT_FALSE(board_.is_campaign_collapsed("qst_done"));
  store_campaigns({campaign("qst_run", CampaignState::Running)});
  board_.reload_now(board_services_, ws_);
  // The entry goes with its campaign, so the map does not gather ids that no longer exist.
  EXPECT_FALSE(board_.collapsed_campaigns.contains("qst_done"));
  // Newest first.
  store_campaigns({campaign("qst_run", CampaignState::Running), campaign("qst_new", CampaignState::Planning)});
  board_.reload_now(board_services_, ws_);
  ASSERT_EQ(board_.campaigns.size(), 2u);
  // Both campaigns carry the same default creation time, so this also pins how a tie comes out:
  // qst_new, stored second, is listed first.
  EXPECT_EQ(board_.campaigns[0].id, "qst_new");
}

TEST_F(BoardModel, RouteAndEffortOverridesAreWrittenTrimmed) {
  seed("qst_a");
  board_.apply_action_now(board_services_, ws_, action::SetRoute{"qst_a", "  grok:fast  "});
  EXPECT_EQ(m("qst_a").model_route, "grok:fast");
  // The action ends with a rebuild, so the board's own copy has the trimmed route without a
  // refresh in between.
  EXPECT_EQ(board_.missions[0].model_route, "grok:fast");
  // A route of blanks means no override: the field is emptied, not stored as an empty text. For
  // the effort, std::nullopt does the same below.
  board_.apply_action_now(board_services_, ws_, action::SetRoute{"qst_a", "   "});
  EXPECT_FALSE(m("qst_a").model_route.has_value());
  board_.apply_action_now(board_services_, ws_, action::SetEffort{"qst_a", ReasoningEffort::High});
  EXPECT_EQ(m("qst_a").reasoning_effort, ReasoningEffort::High);
  board_.apply_action_now(board_services_, ws_, action::SetEffort{"qst_a", std::nullopt});
  EXPECT_FALSE(m("qst_a").reasoning_effort.has_value());
  board_.apply_action_now(board_services_, ws_, action::SetRoute{"qst_ghost", "x"});
  EXPECT_EQ(board_.error, "Mission not found.");
}

TEST_F(BoardModel, AssignBestWithAnEmptyRosterSaysSoAndStillRebuilds) {
  write_agents("{\"agents\": []}");
  seed("qst_a", "Write the parser");
  board_.apply_action_now(board_services_, ws_, action::AssignBest{"qst_a"});
  EXPECT_EQ(board_.error, "No agents on the roster.");
  // The board was never loaded before the action, so the workspace and the one mission can only
  // come from a rebuild that took place in spite of the error.
  EXPECT_EQ(board_.loaded_workspace, ws_);
  EXPECT_EQ(board_.missions.size(), 1u);
  EXPECT_TRUE(board_.agents.empty());
}

TEST_F(BoardModel, AssignBestNamesTheAgentThatAnswers) {
  write_agents("{\"agents\": [" + brain::missions::engine_test::agent_object("agt_a", "engineer") + "]}");
  seed("qst_a", "Write the parser");
  board_.apply_action_now(board_services_, ws_, action::AssignBest{"qst_a"});
  // Reading *board_.error here is sound because gtest evaluates the streamed message only when the
  // assertion fails, and then the error has a value.
  ASSERT_FALSE(board_.error.has_value()) << *board_.error;
  ASSERT_TRUE(board_.notice.has_value());
  // The search starts at the blank before the name and stops before the number, so neither the
  // agent's glyph nor its exact fit is pinned.
  EXPECT_NE(board_.notice->find(" agt_a answers the call (fit "), std::string::npos) << *board_.notice;
  EXPECT_EQ(m("qst_a").assigned_agent, "agt_a");
  EXPECT_TRUE(board_.agents.contains("agt_a"));
}

TEST_F(BoardModel, DuplicateAgentIdsKeepTheLaterRecord) {
  write_agents("{\"agents\": [" +
               brain::missions::engine_test::agent_object("agt_a", "engineer", ", \"model\": \"first\"") + ", " +
               brain::missions::engine_test::agent_object("agt_a", "scribe", ", \"model\": \"second\"") + "]}");
  board_.reload_now(board_services_, ws_);
  ASSERT_EQ(board_.agents.size(), 1u);
  EXPECT_EQ(board_.agents.at("agt_a").agent.model, "second");
  // The index is the position in the roster file, counted before duplicates are merged: the
  // surviving record is the second one, hence 1 although the map has a single entry.
  EXPECT_EQ(board_.agents.at("agt_a").index, 1u);
}

TEST_F(BoardModel, ArchivingNothingStillSaysHowMany) {
  seed("qst_a");
  board_.apply_action_now(board_services_, ws_, action::ArchiveFinished{});
  EXPECT_EQ(board_.notice, "Archived 0 completed missions \u2014 restore them anytime from the Archived filter.");
  EXPECT_FALSE(board_.error.has_value());
}

TEST_F(BoardModel, SelectKeepsAnErrorAndAbortClearsIt) {
  seed("qst_a");
  // Aborting an unknown mission is the way to get an error onto the board; the steps after it
  // check which actions leave that error alone.
  board_.apply_action_now(board_services_, ws_, action::Abort{"qst_ghost"});
  ASSERT_TRUE(board_.error.has_value());
  // Selecting changes only what the board shows and opens the detail, so an error the user may not
  // have read yet stays. The successful abort further down is what clears it.
  board_.apply_action_now(board_services_, ws_, action::Select{"qst_a"});
  EXPECT_TRUE(board_.error.has_value());
  EXPECT_EQ(board_.selected_mission, "qst_a");
  EXPECT_TRUE(board_.detail_open);
  board_.apply_action_now(board_services_, ws_, action::Resume{"qst_a"});
  // Resume leaves the mission's id in resume_request for whoever drives the board to pick up.
  EXPECT_EQ(board_.resume_request, "qst_a");
  board_.apply_action_now(board_services_, ws_, action::Abort{"qst_a"});
  EXPECT_FALSE(board_.error.has_value());
  EXPECT_EQ(board_.column_of(board_.missions[0]), BoardColumn::Aborted);
  board_.apply_action_now(board_services_, ws_, action::Restore{"qst_ghost"});
  EXPECT_EQ(board_.error, "Mission not found.");
}

TEST_F(BoardModel, OnlyTheFirstRebuildAsksForAFitAndAGoneSelectionIsCleared) {
  seed("qst_a");
  seed("qst_b");
  board_.reload_now(board_services_, ws_);
  EXPECT_TRUE(board_.fit_requested);
  EXPECT_EQ(board_.card_positions.size(), 2u);
  // Taken back by hand, as a caller does after fitting the view, so that a later rebuild setting
  // it again would be noticed. Refitting each time would move the user's view whenever a file
  // changes.
  board_.fit_requested = false;
  board_.selected_mission = "qst_b";
  // Another writer deletes the selected mission.
  brain::rpg::QuestStore other(brain::rpg::real_quest_files(clock_), clock_, NoticeSink([](const std::string&) {}));
  // A second store on the same file plays the other writer. It loads the whole file, drops one
  // record and saves the rest, so qst_a survives and only the selection loses its mission.
  brain::rpg::QuestStoreFile file = other.load(ws_);
  std::erase_if(file.quests, [](const Quest& q) { return q.id == "qst_b"; });
  ASSERT_TRUE(other.save(ws_, file));
  EXPECT_TRUE(board_.refresh_if_changed_now(board_services_, ws_));
  EXPECT_FALSE(board_.fit_requested);
  EXPECT_FALSE(board_.selected_mission.has_value());
  EXPECT_EQ(board_.missions.size(), 1u);
}

TEST_F(BoardModel, DamagedFilesAndOddRecordsStillGiveABoard) {
  Quest odd;
  odd.id = "qst_odd";
  odd.name = "odd";
  odd.created_at = "last tuesday";
  odd.todos = {TodoItem{"plan", TodoStatus::Pending}};
  // One dependency on itself and one on an id that does not exist, next to a creation time that is
  // no date: the layout has to end and place the card all the same.
  odd.depends_on = {"qst_odd", "qst_ghost"};
  save(odd);
  // Two records of one id: both are kept as stored, one card is laid out.
  Quest twin = odd;
  twin.name = "twin";
  brain::rpg::QuestStoreFile file = store_->load(ws_);
  file.quests.push_back(twin);
  ASSERT_TRUE(store_->save(ws_, file));
  board_.reload_now(board_services_, ws_);
  EXPECT_EQ(board_.missions.size(), 2u);
  ASSERT_EQ(board_.card_positions.size(), 1u);
  // Its self-dependency raises it once per pass, two passes for two members.
  EXPECT_EQ(board_.card_positions.begin()->second.y, 4 * 116);
  // A truncated quest file: what the salvage recovers, never a crash.
  const std::string text = quest_file();
  // Half of the text cannot hold both records whole, so at most one mission comes back. Whether it
  // is one or none is left open.
  write_text(brain::rpg::quest_file_path(ws_), text.substr(0, text.size() / 2));
  EXPECT_TRUE(board_.refresh_if_changed_now(board_services_, ws_));
  EXPECT_LE(board_.missions.size(), 1u);
}

TEST_F(BoardModel, AnUnreadableCampaignFileOffersNoWorktreeForRemoval) {
  if (!counting_git()) PEER_UNAVAILABLE("git");
  REQUIRE_PEER("git");
  store_campaigns({campaign("qst_a", CampaignState::Running), campaign("qst_b", CampaignState::Paused)});
  // The names are the campaign ids with "campaign-" in front, which is how a worktree is matched
  // to its campaign.
  for (const char* name : {"campaign-qst_a", "campaign-qst_b"}) {
    ASSERT_TRUE(git::worktree::create_campaign_worktree(ws_, name, std::nullopt, clock_));
  }
  board_.reload_now(board_services_, ws_);
  // Running and paused campaigns are both live, so neither worktree is offered, though both
  // branches are listed.
  EXPECT_TRUE(board_.campaign_worktrees.empty());
  EXPECT_EQ(board_.agent_branches.size(), 2u);
  EXPECT_FALSE(board_.error.has_value());
  // The file cut short: both campaigns are still live, only unreadable.
  const std::string text = fs::read_file(brain::campaign::campaigns_path(ws_)).value();
  // Cutting the last ten characters removes the closing brackets, so the file no longer parses
  // although most of its content is there.
  write_text(brain::campaign::campaigns_path(ws_), text.substr(0, text.size() - 10));
  EXPECT_TRUE(board_.refresh_if_changed_now(board_services_, ws_));
  // The list of campaigns is now empty, and judged by that alone both worktrees would look like
  // leftovers. Offering them would invite the removal of work still in progress, so a failed read
  // offers none.
  EXPECT_TRUE(board_.campaign_worktrees.empty());
  EXPECT_TRUE(board_.campaigns.empty());
  ASSERT_TRUE(board_.error.has_value());
  EXPECT_NE(board_.error->find("campaigns.json could not be read"), std::string::npos) << *board_.error;
  // A listing made without readable campaigns is not kept, so a later rebuild asks git again.
  EXPECT_FALSE(board_.worktrees_cached);
}

TEST_F(BoardModel, ACampaignFileLinkedToNothingOffersNoWorktreeUntilTheFileIsGone) {
  if (!counting_git()) PEER_UNAVAILABLE("git");
  REQUIRE_PEER("git");
  store_campaigns({campaign("qst_a", CampaignState::Running)});
  ASSERT_TRUE(git::worktree::create_campaign_worktree(ws_, "campaign-qst_a", std::nullopt, clock_));
  const stdfs::path file = brain::campaign::campaigns_path(ws_);
  // The file must go first, as create_symlink fails when the path is taken. A check that follows
  // the link reports no file, although an entry is there; the board has to treat this as
  // unreadable and not as absent.
  stdfs::remove(file);
  stdfs::create_symlink(file.parent_path() / "nowhere.json", file);
  board_.reload_now(board_services_, ws_);
  EXPECT_TRUE(board_.campaign_worktrees.empty());
  ASSERT_TRUE(board_.error.has_value());
  EXPECT_NE(board_.error->find("campaigns.json could not be read"), std::string::npos) << *board_.error;
  // No file at all: no campaign is live and its worktree is a leftover.
  stdfs::remove(file);
  board_.reload_now(board_services_, ws_);
  EXPECT_EQ(board_.campaign_worktrees.size(), 1u);
}

// A clock whose sleeps wait until the test opens its gate, so a job that
// meets a held brain lock stays inside its retry until the test says.
class GatedClock final : public Clock {
 public:
  std::int64_t now_ms() const override { return inner_.now_ms(); }
  std::int64_t monotonic_ms() const override { return inner_.monotonic_ms(); }
  // The requested time is ignored: a sleep lasts until open() is called, and once the gate is open
  // it returns at once. The predicate covers both that case and spurious wake-ups.
  void sleep_ms(std::int64_t) const override {
    std::unique_lock lock(mu_);
    sleeping_ = true;
    cv_.wait(lock, [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // Stays true after the first sleep, so it says that a job has reached a sleep, not that one is
  // sleeping at this moment.
  bool sleeping() const {
    std::lock_guard lock(mu_);
    return sleeping_;
  }

 private:
  ManualClock inner_{brain::missions::engine_test::kEngineNow};
  // Mutable because sleep_ms() is const in the Clock interface and still has to lock, wait and
  // record that it was called.
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable bool sleeping_ = false;
  bool open_ = false;
};

TEST_F(BoardModel, AHeadlessBoardFollowsOtherWritersAndFramesGoOnWhileTheLockIsHeld) {
  GatedClock gated;
  auto store = std::make_shared<brain::rpg::QuestStore>(brain::rpg::real_quest_files(gated), gated,
                                                        NoticeSink([](const std::string&) {}));
  brain::missions::MissionEngineServices s = services();
  // Only the store is replaced, by one that runs on the gated clock; the other services stay those
  // of the fixture.
  s.store = store;
  BoardServices board_services{std::make_shared<MissionEngine>(s), nullptr, &pool_};
  seed("qst_a");

  // Each poll is one frame: refresh_if_changed() is called again until no job is left. A job gets
  // its result onto the board through these calls, so waiting without them would not do.
  auto frames_until_idle = [&] {
    std::size_t frames = 0;
    EXPECT_TRUE(::vessarin::testing::wait_until([&] {
      ++frames;
      board_.refresh_if_changed(board_services, ws_);
      return !board_.busy();
    }));
    return frames;
  };
  board_.refresh_if_changed(board_services, ws_);
  // The first call only starts work on the pool, so the missions are not read until the board is
  // idle again.
  EXPECT_TRUE(board_.busy());
  frames_until_idle();
  ASSERT_EQ(board_.missions.size(), 1u);

  // Another process puts a quest file with a second mission in place (as
  // the stores do: a sibling renamed over it); one job later the model has it.
  brain::rpg::QuestStoreFile next = store_->load(ws_);
  Quest b;
  b.id = "qst_b";
  b.name = "From elsewhere";
  b.created_at = in_seconds(0);
  next.quests.push_back(b);
  // Next to the target, so that mv is a rename within one directory: a reader sees the old file or
  // the new one, never half of it.
  const stdfs::path sibling = brain::rpg::quest_file_path(ws_).string() + ".other";
  write_text(sibling, brain::rpg::encode_quest_store(next));
  platform::ProcessSpec mv;
  mv.argv = {"mv", sibling.string(), brain::rpg::quest_file_path(ws_).string()};
  auto moved = platform::run_process(mv);
  ASSERT_TRUE(moved.ok() && moved->success());
  board_.refresh_if_changed(board_services, ws_);
  EXPECT_TRUE(board_.busy());
  frames_until_idle();
  EXPECT_EQ(board_.missions.size(), 2u);
  EXPECT_FALSE(board_.busy());

  // The brain lock held elsewhere: the action's job waits in its retry
  // while frames go on without waiting.
  ::vessarin::testing::LockHolder holder(ws_);
  // The lock has to be held before the action starts. Otherwise the job could write straight away,
  // never sleep, and the wait for gated.sleeping() below would fail.
  ASSERT_TRUE(holder.ready());
  board_.apply_action(board_services, ws_, action::SetRoute{"qst_a", "grok:fast"});
  ASSERT_TRUE(::vessarin::testing::wait_until([&] { return gated.sleeping(); }));
  // The gate opens only after this loop, so a frame that waited for the job would hang the test
  // here. Select changes the board at once and needs no job, which is why it takes effect while
  // one is running.
  for (int frame = 0; frame < 100; ++frame) {
    board_.refresh_if_changed(board_services, ws_);
    board_.apply_action(board_services, ws_, action::Select{"qst_b"});
  }
  EXPECT_TRUE(board_.busy());
  EXPECT_EQ(board_.selected_mission, "qst_b");
  // The lock is released before the gate opens, so the next retry finds it free. The other way
  // round, retries would no longer pause and could be used up while the lock is still held.
  holder.release();
  gated.open();
  // Needed before the test ends as well: the job sleeps on gated, a local of this test, while the
  // pool belongs to the fixture and lives longer.
  frames_until_idle();
  EXPECT_FALSE(board_.error.has_value()) << board_.error.value_or("");
  EXPECT_EQ(m("qst_a").model_route, "grok:fast");
  // The action's own write is already part of the board's state, so the next frame sees no change
  // and starts nothing.
  EXPECT_FALSE(board_.refresh_if_changed(board_services, ws_));
}

}  // namespace
}  // namespace vessarin::board
