// The hand-off of finished isolated mission runs on real git: a completed
// mission's worktree is committed and merged into the campaign's
// integration worktree and its worker chat retires; a merge that conflicts
// blocks the mission and keeps its work; a run that ends without finishing
// the mission resumes it twice and then blocks it; the idle gate holds
// finished runs while the shown chat is busy; a commit git refuses keeps
// the work where it is; a mission whose owner cannot edit files goes to an
// agent that can; a campaign a relaunch interrupted becomes the
// conductor's again.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/agent_panel_pass.hpp"
#include "agent_panel/hosts/panel_campaign_host.hpp"
#include "chat_text/text_helpers.hpp"
#include "campaign_scheduler/campaign_conductor.hpp"
#include "campaign_scheduler/mission_handoff.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "agent/roster/roster.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/quest_board.hpp"
#include "git/worktree/worktree.hpp"
#include "sessions/session_store.hpp"
#include "settings/settings.hpp"
#include "support/conductor_fixture.hpp"
#include "support/foreign_lock.hpp"
#include "support/wait.hpp"

namespace vessarin::agent_panel {
namespace {

namespace camp = brain::campaign;
namespace gw = git::worktree;
namespace stdfs = std::filesystem;
using brain::rpg::QuestStatus;
using sessions::EntryRole;

// Puts a running campaign, its integration worktree and a panel together, then plays the part of
// finished runs: tests queue ship_requests by hand, set the mission's state and run idle frames.
// What they check is the note in the chat, the quest file, the conductor's records and the state
// in git.
class MissionHandoff : public app::testing::ConductorRepoTest {
 protected:
  void SetUp() override {
    ConductorRepoTest::SetUp();
    // The same question as in the base fixture is needed at each level, because a skip or fatal
    // failure ends only the SetUp it happened in.
    if (IsSkipped() || HasFatalFailure()) return;
    auto services = install_run_services();
    // The run services receive a pointer to the fixture's own settings, so a test can change a
    // value there and have it seen without installing anything again.
    services->settings = &settings;
    // Runs the conductor starts are held at the task and counted.
    services->run_task = [this](agent::run_start::RunStartRequest) { ++runs_started; };
    panel.visible().session_key = "ses-focus-1";
    // These go into the mirror, which is separate from the settings object above. The restart
    // tests change mission_concurrency in that object, and it is that value which makes their
    // admission wait.
    panel.services.settings_mirror.worktree_isolation = true;
    panel.services.settings_mirror.mission_concurrency = 2;
    panel.services.settings_mirror.agent_handles_campaigns = false;
    camp::Campaign c{.id = "qst_c1", .title = "Release", .goal = "Ship it", .status = camp::CampaignState::Running};
    ASSERT_TRUE(camp::save_campaigns(repo, {c}, clock, sink));
    // Mission worktrees branch off from this one and are merged back into it, so nearly every test
    // compares its head or its files before and after a hand-off.
    auto made = gw::create_campaign_worktree(repo, "campaign-qst_c1", std::nullopt, clock);
    ASSERT_TRUE(made) << made.error().message;
    integration = *made;
  }

  // The mission's worktree from the integration branch, its worker chat
  // (with `reply` as its last assistant turn when given) and its finished
  // run queued for hand-off.
  gw::CampaignWorktree finish_run(const std::string& id, const std::optional<std::string>& reply = std::nullopt) {
    // The mission starts from the integration branch and not from main, so merging it back brings
    // in just what was added in its own worktree.
    auto made = gw::create_campaign_worktree(repo, id + "-Mission " + id, integration.branch, clock);
    EXPECT_TRUE(made) << made.error().message;
    // Creation failures are recorded by the EXPECT above; the empty tree returned here keeps the
    // code below from using a result that is not there.
    if (!made) return {};
    ChatChannel chat = panel.new_chat();
    chat.session_key = "ses-worker-" + id;
    chat.project_folder = repo;
    chat.isolated = true;
    chat.worktree_folder = made->path;
    // The mission focus is what ties a chat to its mission; has_worker looks for exactly this to
    // tell whether the worker chat has retired.
    chat.mission_focus = MissionFocus{id, "Mission " + id, std::string(kMissionInProgress)};
    chat.transcript.entries.push_back(new_transcript_entry(EntryRole::User, "Work it"));
    if (reply) chat.transcript.entries.push_back(new_transcript_entry(EntryRole::Assistant, *reply));
    panel.shown().channels.push_back(std::move(chat));
    // Requests are handed off in the order they are pushed. The mission is not marked as in flight
    // here, and its status is left alone: a test that wants to see either change has to set it
    // first.
    panel.services.conductor.ship_requests.push_back({id, "Mission " + id, made->path, integration.path, made->branch, repo});
    return *made;
  }
  void write(const stdfs::path& dir, const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
  }
  // One idle frame, then (when it started a hand-off) frames until its
  // result has been applied.
  void idle_frame() {
    // Runs at most one hand-off per call. The idle step is taken once, and the frames after it
    // only drain results, so a second queued request stays where it is until the next call.
    ui_.frame([&](ui::Context& ctx) {
      PanelCampaignHost host(panel);
      (void)run_campaign_idle_step(host, repo, ctx);
    });
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      // When the idle step started nothing, because the chat is busy or the queue is empty, the
      // wait ends here at once. That lets tests of the idle gate use the same helper.
      if (!panel.services.conductor.mission_handoff_running) return true;
      ui_.frame([&](ui::Context&) {
        PanelCampaignHost host(panel);
        (void)drain_mission_handoffs(host);
      });
      return !panel.services.conductor.mission_handoff_running;
    }));
  }
  std::string last_shown() const { return last_text(); }
  bool has_worker(std::string_view id) const {
    for (const ChatChannel& c : panel.shown().channels) {
      if (c.mission_focus && c.mission_focus->mission_id == id) return true;
    }
    return false;
  }

  // The roster: each agent's id and class word.
  void write_roster(std::initializer_list<std::pair<const char*, agent::roster::AgentClass>> agents) {
    std::vector<agent::roster::Agent> list;
    for (const auto& [id, cls] : agents) {
      // An agent is built from its class alone, so whether it can edit files follows from the
      // class word the test chose.
      list.push_back(agent::roster::Agent::from_class(std::string("Agent ") + id, cls, {}).with_id(id));
    }
    // The folder need not exist yet, and writing through a stream would not create it.
    stdfs::create_directories(repo / ".vessarin" / "brain");
    write(repo / ".vessarin" / "brain", "agents.json", agent::roster::agents_file_text(list));
  }
  // The mission blocked with `reason`, owned by `owner` (none: no owner).
  void block_owned(const std::string& id, const std::optional<std::string>& owner, const std::string& reason,
                   const std::string& description = "") {
    // The owner is stored before the mission is blocked. The other way round, this copy, taken
    // before the block, would be written over the blocked mission and undo it.
    brain::rpg::Quest q = mission(id);
    q.assigned_agent = owner;
    q.description = description;
    ASSERT_TRUE(store->upsert(repo, q));
    ASSERT_TRUE(missions->block_mission(repo, id, reason, std::nullopt));
  }
  // For a run that was resumed: the same worktree and branch are queued again, without a new chat.
  // Unlike finish_run, this also marks the mission as in flight, as a relaunch would have done.
  void queue_again(const gw::CampaignWorktree& tree, const std::string& id) {
    panel.services.conductor.missions_in_flight.insert(id);
    panel.services.conductor.ship_requests.push_back({id, "Mission " + id, tree.path, integration.path, tree.branch, repo});
  }
  // No entry and a count are different answers: the entry is gone once a mission has been given
  // up, so tests compare against an empty optional there and not against 0.
  std::optional<std::uint64_t> retries(const std::string& id) const {
    const auto it = panel.services.conductor.mission_retries.find(id);
    return it == panel.services.conductor.mission_retries.end() ? std::nullopt : std::optional<std::uint64_t>(it->second);
  }
  bool logged(const std::string& id, std::string_view text) {
    for (const auto& e : mission(id).event_log) {
      if (e.summary.find(text) != std::string::npos) return true;
    }
    return false;
  }

  settings::Settings settings;
  // Atomic, so the count is right whichever thread the run task is called on.
  std::atomic<int> runs_started{0};
  gw::CampaignWorktree integration;
};

TEST_F(MissionHandoff, ACompletedMissionIsCommittedMergedIntoTheIntegrationBranchAndItsChatRetires) {
  save_missions({"qst_m0"});
  const gw::CampaignWorktree tree = finish_run("qst_m0", "Wrote the notes.\nAnd more detail.");
  write(tree.path, "notes.md", "the notes\n");
  set_status("qst_m0", QuestStatus::Completed);
  // Marked by hand so that the check after the frame can show the hand-off removing it.
  panel.services.conductor.missions_in_flight.insert("qst_m0");

  idle_frame();

  EXPECT_TRUE(panel.services.conductor.ship_requests.empty());
  EXPECT_TRUE(panel.services.conductor.missions_in_flight.empty());
  // The note takes the first line of the worker's last reply. The ellipsis at its end stands for
  // the second line, which was left out.
  EXPECT_EQ(last_shown(), "\u2192 Mission qst_m0 \u2014 Wrote the notes.\u2026");
  // The mission's work is on the integration branch, in a merge commit.
  EXPECT_EQ(git_text(integration.path, {"show", "HEAD:notes.md"}), "the notes");
  // The newest commit is the merge itself. Its second parent, asked for below, is the tip of the
  // mission's branch. The test left notes.md uncommitted, so that commit can only have been made
  // by the hand-off.
  EXPECT_EQ(git_text(integration.path, {"log", "-1", "--format=%s"}), "campaign: merge mission \"Mission qst_m0\"");
  EXPECT_EQ(git_text(integration.path, {"log", "-1", "--format=%s", "HEAD^2"}), "campaign mission: Mission qst_m0");
  // The mission's worktree and branch are gone; its chat left the rail and
  // was kept as a session.
  EXPECT_FALSE(stdfs::exists(tree.path));
  EXPECT_FALSE(branch_exists(tree.branch));
  EXPECT_FALSE(has_worker("qst_m0"));
  // The retired chat is saved in the background, so its file may come some frames later. The reply
  // is searched for in every session file, as the test does not know which name the file gets.
  EXPECT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    // With an error code, a sessions folder that does not exist yet gives an empty loop and
    // another try, where the plain iterator would throw.
    std::error_code ec;
    for (const auto& f : stdfs::directory_iterator(sessions::sessions_dir(repo), ec)) {
      std::ifstream in(f.path());
      const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (body.find("Wrote the notes.") != std::string::npos) return true;
    }
    return false;
  }));
}

TEST_F(MissionHandoff, AMergedMissionWithoutAReplySaysItWasMerged) {
  save_missions({"qst_m0"});
  const gw::CampaignWorktree tree = finish_run("qst_m0");
  write(tree.path, "a.txt", "a\n");
  set_status("qst_m0", QuestStatus::Completed);
  idle_frame();
  // Without an assistant turn there is no line to quote, so the note falls back to naming the
  // mission and where its work went.
  EXPECT_EQ(last_shown(), "\u2192 Merged \"Mission qst_m0\" into the campaign integration branch.");
  EXPECT_EQ(git_text(integration.path, {"show", "HEAD:a.txt"}), "a");
}

TEST_F(MissionHandoff, AConflictingMergeBlocksTheMissionNamesTheFilesAndKeepsItsWork) {
  save_missions({"qst_m0"});
  const gw::CampaignWorktree tree = finish_run("qst_m0", "Done.");
  // Both sides add a.txt and b.txt with different contents and no common earlier version, which
  // git cannot settle by itself. Two files are used so that the count and the list in the log can
  // be checked.
  write(tree.path, "a.txt", "mission a\n");
  write(tree.path, "b.txt", "mission b\n");
  set_status("qst_m0", QuestStatus::Completed);
  // The integration branch moved on with other contents of the same files.
  write(integration.path, "a.txt", "other a\n");
  write(integration.path, "b.txt", "other b\n");
  git_ok(integration.path, {"add", "-A"});
  git_ok(integration.path, {"commit", "-q", "-m", "other work"});
  // Taken after the other work was committed, so any commit the failed merge left behind would
  // show as a different head.
  const std::string integration_head = git_text(integration.path, {"rev-parse", "HEAD"});

  idle_frame();

  EXPECT_EQ(last_shown(), "Campaign paused \u2014 merging \"Mission qst_m0\" hit conflicts; blocked for review.");
  EXPECT_EQ(mission("qst_m0").status, QuestStatus::Blocked);
  bool named = false;
  // The log may hold other entries, so each is searched. The text has to give the number of files,
  // their names and the path of the worktree, which is what the operator needs to resolve the
  // conflict.
  for (const auto& e : mission("qst_m0").event_log) {
    named = named || e.summary.find("merging into the campaign integration branch conflicted in 2 file(s): a.txt, "
                                    "b.txt. Resolve in the mission worktree (" +
                                    tree.path.string() + "), then resume the campaign.") != std::string::npos;
  }
  EXPECT_TRUE(named);
  // Nothing is lost: the integration worktree is back where it was and
  // clean, the mission's work is committed on its branch in its worktree.
  EXPECT_EQ(git_text(integration.path, {"rev-parse", "HEAD"}), integration_head);
  // Empty output means no conflict markers, no staged files and no stray ones: the merge was
  // undone and not just left uncommitted. The next mission's merge needs that.
  EXPECT_EQ(git_text(integration.path, {"status", "--porcelain"}), "");
  EXPECT_TRUE(stdfs::exists(tree.path));
  // The file was uncommitted when the hand-off began. Finding it on the branch shows that the
  // commit comes before the merge, so a merge that fails does not cost the work.
  EXPECT_EQ(git_text(tree.path, {"show", tree.branch + ":a.txt"}), "mission a");
  EXPECT_TRUE(has_worker("qst_m0"));
  EXPECT_TRUE(panel.services.conductor.missions_in_flight.empty());
}

TEST_F(MissionHandoff, AMergeGitRefusesBlocksTheMissionWithGitsError) {
  save_missions({"qst_m0"});
  finish_run("qst_m0");
  set_status("qst_m0", QuestStatus::Completed);
  // Only the branch name in the request is changed. The worktree is real and has nothing to
  // commit, so the hand-off gets past the commit and fails in the merge itself, for a reason other
  // than a conflict.
  panel.services.conductor.ship_requests.front().branch = "halvicor/no-such-branch";
  idle_frame();
  const std::string head = "Campaign paused \u2014 merging \"Mission qst_m0\" failed: ";
  // The wording after the head is git's own and may differ between installations, so the test asks
  // only that some text follows it.
  EXPECT_TRUE(last_shown().starts_with(head) && last_shown().size() > head.size()) << last_shown();
  EXPECT_EQ(panel.visible().transcript.entries.back().role, EntryRole::Error);
  EXPECT_EQ(mission("qst_m0").status, QuestStatus::Blocked);
  bool recorded = false;
  // Comparing with 0 asks that the entry begins with this text and does not merely contain it.
  for (const auto& e : mission("qst_m0").event_log) recorded = recorded || e.summary.find("the merge-back failed: ") == 0;
  EXPECT_TRUE(recorded);
}

TEST_F(MissionHandoff, ARunEndingUnfinishedResumesTheMissionTwiceThenBlocksIt) {
  save_missions({"qst_m0"});
  // The count grows by one for each run that ends unfinished. The first gives 1 and attempt 1/2,
  // the second gives 2 and attempt 2/2. The third finds both resumes used up, blocks the mission
  // and drops the count, so the text speaks of 3 attempts and no entry is left.
  const struct {
    std::string text;
    std::optional<std::uint32_t> retries_after;
  } rounds[] = {
      {"Mission \"Mission qst_m0\" didn't finalize its run \u2014 resuming it (attempt 1/2).", 1},
      {"Mission \"Mission qst_m0\" didn't finalize its run \u2014 resuming it (attempt 2/2).", 2},
      {"Campaign paused \u2014 \"Mission qst_m0\" didn't complete after 3 attempts; blocked for review.", std::nullopt},
  };
  // Stays empty until the first round has made the worktree. Later rounds queue the same one
  // again, as a resumed mission goes on where it stopped.
  gw::CampaignWorktree tree;
  for (const auto& round : rounds) {
    panel.services.conductor.missions_in_flight.insert("qst_m0");
    if (tree.path.empty()) {
      tree = finish_run("qst_m0");
    } else {
      panel.services.conductor.ship_requests.push_back({"qst_m0", "Mission qst_m0", tree.path, integration.path, tree.branch});
    }
    idle_frame();
    EXPECT_EQ(last_shown(), round.text);
    // Cleared in each round, also when the mission is to be resumed: a mission still counted as in
    // flight could not be seen as waiting for its next launch.
    EXPECT_TRUE(panel.services.conductor.missions_in_flight.empty());
    const auto retries = panel.services.conductor.mission_retries.find("qst_m0");
    EXPECT_EQ(retries == panel.services.conductor.mission_retries.end() ? std::nullopt : std::optional(retries->second),
              round.retries_after);
  }
  EXPECT_EQ(mission("qst_m0").status, QuestStatus::Blocked);
  // Nothing was merged and the worktree stays for the operator.
  EXPECT_TRUE(stdfs::exists(tree.path));
  // The newest commit of the integration branch is not one of the hand-off's merges, so the
  // unfinished work did not slip in when the mission was given up.
  EXPECT_EQ(git_text(integration.path, {"log", "-1", "--format=%s"}).find("campaign: merge"), std::string::npos);
}

TEST_F(MissionHandoff, ABlockedMissionIsResumedOnceActiveUnlessItsReasonIsAnAccountProblem) {
  save_missions({"qst_m0", "qst_m1"});
  finish_run("qst_m0");
  finish_run("qst_m1");
  // Two reasons for the same state: failing tests may pass in another run, whereas a refused login
  // would meet the next run in the same way. The text of the reason decides which path the mission
  // takes.
  ASSERT_TRUE(missions->block_mission(repo, "qst_m0", "tests keep failing", std::nullopt));
  ASSERT_TRUE(missions->block_mission(repo, "qst_m1", "HTTP 401 unauthorized", std::nullopt));

  idle_frame();
  EXPECT_EQ(last_shown(), "Mission \"Mission qst_m0\" didn't finalize its run \u2014 resuming it (attempt 1/2).");
  // Resuming turns the block back: the mission is active again and no board column is set on it.
  EXPECT_EQ(mission("qst_m0").status, QuestStatus::Active);
  EXPECT_FALSE(mission("qst_m0").column);

  idle_frame();
  EXPECT_EQ(last_shown(), "Campaign paused \u2014 \"Mission qst_m1\" was blocked by the agent; review it on the board.");
  EXPECT_EQ(mission("qst_m1").status, QuestStatus::Blocked);
  // No attempt is counted for the account problem, so once it has been dealt with the mission
  // still has both of its resumes.
  EXPECT_FALSE(panel.services.conductor.mission_retries.contains("qst_m1"));
}

TEST_F(MissionHandoff, FinishedRunsWaitWhileTheShownChatIsBusyThenGoOneAFrameInOrder) {
  save_missions({"qst_m0", "qst_m1"});
  finish_run("qst_m0");
  finish_run("qst_m1");
  // A kickoff waiting in the shown chat is enough to make it busy. The idle step then leaves both
  // requests in the queue, in their order, until it has been cleared.
  panel.visible().prompts.pending_kickoff = PendingKickoff{"Later", "later"};
  idle_frame();
  EXPECT_EQ(panel.services.conductor.ship_requests.size(), 2U);
  panel.visible().prompts.pending_kickoff.reset();

  idle_frame();
  // One request is gone and the later one is still there, which shows both the limit of one
  // hand-off a frame and the order.
  ASSERT_EQ(panel.services.conductor.ship_requests.size(), 1U);
  EXPECT_EQ(panel.services.conductor.ship_requests.front().mission_id, "qst_m1");
  EXPECT_NE(last_shown().find("Mission qst_m0"), std::string::npos);
  idle_frame();
  EXPECT_TRUE(panel.services.conductor.ship_requests.empty());
  EXPECT_NE(last_shown().find("Mission qst_m1"), std::string::npos);
}

TEST_F(MissionHandoff, TheRunsOwnStateInTheWorktreeIsNotMergedSoParallelMissionsDoNotConflictOnIt) {
  save_missions({"qst_m0", "qst_m1"});
  for (const char* id : {"qst_m0", "qst_m1"}) {
    const gw::CampaignWorktree tree = finish_run(id);
    stdfs::create_directories(tree.path / ".vessarin" / "logs");
    // Both worktrees hold the same path with different text. If these logs were committed, the
    // second merge would conflict on them just as two missions writing one source file would.
    write(tree.path / ".vessarin" / "logs", "agent.log", std::string("log of ") + id);
    write(tree.path, std::string(id) + ".txt", id);
    set_status(id, QuestStatus::Completed);
  }
  idle_frame();
  idle_frame();
  EXPECT_TRUE(panel.services.conductor.ship_requests.empty());
  // Still completed and not blocked, so the second merge met no conflict.
  EXPECT_EQ(mission("qst_m1").status, QuestStatus::Completed);
  EXPECT_EQ(git_text(integration.path, {"show", "HEAD:qst_m1.txt"}), "qst_m1");
  // Lists the tracked files under that folder; empty output shows the logs were left out of the
  // commits and not merely merged without trouble.
  EXPECT_EQ(git_text(integration.path, {"ls-files", ".vessarin"}), "");
}

// A resumed mission is launched again by the conductor's next pass, into
// the worktree it had, and counts as a retry until it merges.
TEST_F(MissionHandoff, AResumedMissionIsLaunchedAgainIntoItsWorktreeByTheNextPass) {
  save_missions({"qst_m0"});
  const gw::CampaignWorktree tree = finish_run("qst_m0");
  write(tree.path, "half.txt", "half done\n");
  // Naming the campaign makes the conductor work on it. Without this the hand-off would still
  // resume the mission, but nothing would launch it again.
  panel.services.conductor.conductor_campaign = "qst_c1";
  AgentPanel::PassInputs in;
  in.workspace = repo;
  in.draw = false;
  // Whole panel passes are run here, not single idle steps, since the hand-off and the launch come
  // from different parts of the pass. The wait also covers the conductor pass still under way, so
  // that the records below are settled.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    ui_.frame([&](ui::Context& ctx) { (void)panel.ui(ctx, in); });
    return runs_started.load() == 1 && !conductor_pass_in_flight(panel.services);
  }));
  // The status was not set to completed, so the hand-off took the run as unfinished and counted
  // attempt 1. The launch that followed keeps that count.
  EXPECT_EQ(panel.services.conductor.mission_retries.at("qst_m0"), 1U);
  EXPECT_TRUE(panel.services.conductor.missions_in_flight.contains("qst_m0"));
  const ChatChannel& relaunched = panel.shown().channels.back();
  ASSERT_TRUE(relaunched.mission_focus);
  EXPECT_EQ(relaunched.mission_focus->mission_id, "qst_m0");
  // The relaunched chat is given the earlier worktree and branch. A fresh worktree would start
  // from the integration branch and lack the uncommitted half.txt.
  EXPECT_EQ(relaunched.isolation_worktree, tree.path);
  EXPECT_EQ(relaunched.isolation_branch, tree.branch);
  // The work so far is still there for the resumed run.
  EXPECT_TRUE(stdfs::exists(tree.path / "half.txt"));
}

// The window's own pass reaches the hand-off and then the conductor, which
// finds every mission merged and reports the campaign ready for review.
TEST_F(MissionHandoff, ThePanelPassMergesBothMissionsAndTheConductorReportsReadyForReview) {
  save_missions({"qst_m0", "qst_m1"});
  for (const char* id : {"qst_m0", "qst_m1"}) {
    const gw::CampaignWorktree tree = finish_run(id);
    write(tree.path, std::string(id) + ".txt", id);
    set_status(id, QuestStatus::Completed);
  }
  panel.services.conductor.conductor_campaign = "qst_c1";
  AgentPanel::PassInputs in;
  in.workspace = repo;
  in.draw = false;
  const std::string ready =
      "Campaign ready for review \u2014 every mission verified Done and merged into its integration branch.";
  // All entries are searched, as others may follow the announcement in the same pass. Only the
  // beginning of the text is compared.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    ui_.frame([&](ui::Context& ctx) { (void)panel.ui(ctx, in); });
    for (const auto& e : panel.visible().transcript.entries) {
      if (e.text.starts_with(ready)) return true;
    }
    return false;
  }));
  EXPECT_TRUE(panel.services.conductor.ship_requests.empty());
  EXPECT_EQ(git_text(integration.path, {"show", "HEAD:qst_m0.txt"}), "qst_m0");
  EXPECT_EQ(git_text(integration.path, {"show", "HEAD:qst_m1.txt"}), "qst_m1");
  // Once the campaign has been reported ready the conductor lets go of it, so later passes do not
  // launch or announce anything for it.
  EXPECT_FALSE(panel.services.conductor.conductor_campaign);
}


// -- A commit of the mission worktree that fails ----------------------------

// The repository's hooks serve every worktree of it.
void install_refusing_hook(const stdfs::path& repo) {
  const stdfs::path hook = repo / ".git" / "hooks" / "pre-commit";
  stdfs::create_directories(hook.parent_path());
  std::ofstream(hook) << "#!/bin/sh\necho 'lint refused: trailing spaces' >&2\nexit 1\n";
  // Git skips a hook that is not executable, and the commit would then go through.
  stdfs::permissions(hook, stdfs::perms::owner_all);
}

TEST_F(MissionHandoff, ACommitAHookRefusesBlocksTheMissionKeepsTheWorkAndMergesNothing) {
  save_missions({"qst_m0"});
  const gw::CampaignWorktree tree = finish_run("qst_m0", "Done.");
  write(tree.path, "work.txt", "the only copy\n");
  set_status("qst_m0", QuestStatus::Completed);
  panel.services.conductor.missions_in_flight.insert("qst_m0");
  const std::string integration_head = git_text(integration.path, {"rev-parse", "HEAD"});
  // Installed last, after the worktrees have been made, so that the hand-off's own commit is the
  // one it meets.
  install_refusing_hook(repo);

  idle_frame();

  // The reason is the line the hook wrote to its error output, so the operator reads why the
  // commit was turned down and not just that it failed.
  EXPECT_EQ(last_shown(), "Campaign paused \u2014 committing \"Mission qst_m0\" failed: lint refused: trailing spaces");
  EXPECT_EQ(panel.visible().transcript.entries.back().role, EntryRole::Error);
  EXPECT_EQ(mission("qst_m0").status, QuestStatus::Blocked);
  EXPECT_TRUE(logged("qst_m0", "committing the mission worktree failed: lint refused: trailing spaces. Its work is still in " +
                                   tree.path.string() + "."));
  // No merge, the worktree and its uncommitted work are where they were.
  EXPECT_EQ(git_text(integration.path, {"rev-parse", "HEAD"}), integration_head);
  // The file was never committed, so the worktree holds the only copy. Removing the worktree after
  // a failed commit, as after a merge, would lose it.
  EXPECT_TRUE(stdfs::exists(tree.path / "work.txt"));
  EXPECT_TRUE(branch_exists(tree.branch));
  EXPECT_TRUE(has_worker("qst_m0"));
  EXPECT_TRUE(panel.services.conductor.missions_in_flight.empty());
}

// Git commit ends with an error status when there is nothing to commit. The hand-off has to tell
// that from a real failure, because an agent that committed its own work leaves exactly this
// state.
TEST_F(MissionHandoff, NothingToCommitIsNoFailureAndTheCommittedWorkIsMerged) {
  save_missions({"qst_m0"});
  const gw::CampaignWorktree tree = finish_run("qst_m0");
  write(tree.path, "done.txt", "done\n");
  git_ok(tree.path, {"add", "-A"});
  git_ok(tree.path, {"commit", "-q", "-m", "the agent's own commit"});
  set_status("qst_m0", QuestStatus::Completed);

  idle_frame();

  EXPECT_EQ(last_shown(), "\u2192 Merged \"Mission qst_m0\" into the campaign integration branch.");
  EXPECT_EQ(git_text(integration.path, {"show", "HEAD:done.txt"}), "done");
  EXPECT_FALSE(stdfs::exists(tree.path));
}

TEST_F(MissionHandoff, AMissionWorktreeDeletedByHandPausesOnTheCommitError) {
  save_missions({"qst_m0"});
  const gw::CampaignWorktree tree = finish_run("qst_m0");
  set_status("qst_m0", QuestStatus::Completed);
  const std::string integration_head = git_text(integration.path, {"rev-parse", "HEAD"});
  // Only the folder goes; the branch and git's record of the worktree remain. The commit is the
  // first step that needs the folder, so it is the one that fails and the merge is not reached.
  stdfs::remove_all(tree.path);

  idle_frame();

  const std::string head = "Campaign paused \u2014 committing \"Mission qst_m0\" failed: ";
  EXPECT_TRUE(last_shown().starts_with(head) && last_shown().size() > head.size()) << last_shown();
  EXPECT_EQ(mission("qst_m0").status, QuestStatus::Blocked);
  EXPECT_TRUE(logged("qst_m0", "committing the mission worktree failed: "));
  EXPECT_EQ(git_text(integration.path, {"rev-parse", "HEAD"}), integration_head);
  // The branch is kept, so commits made on it before the folder was deleted can still be reached.
  EXPECT_TRUE(branch_exists(tree.branch));
}

// -- A mission its owner cannot finish for want of file edits ----------------

TEST_F(MissionHandoff, AReadOnlyOwnersMissionIsReassignedTwiceThenPaused) {
  save_missions({"qst_m0"});
  write_roster({{"agt_aud", agent::roster::AgentClass::Auditor}, {"agt_eng", agent::roster::AgentClass::Engineer}});
  const gw::CampaignWorktree tree = finish_run("qst_m0");
  // Each round gives the mission back to the auditor and blocks it again. Rounds one and two move
  // it to the engineer with counts 1 and 2. The third has no attempt left, so the mission stays
  // blocked and the count is dropped.
  const struct {
    std::string text;
    std::optional<std::uint64_t> retries_after;
    QuestStatus status;
  } rounds[] = {
      {"Mission \"Mission qst_m0\" blocked on a read-only owner \u2014 reassigned to a write-capable agent and "
       "re-dispatching (attempt 1/2).",
       1, QuestStatus::Active},
      {"Mission \"Mission qst_m0\" blocked on a read-only owner \u2014 reassigned to a write-capable agent and "
       "re-dispatching (attempt 2/2).",
       2, QuestStatus::Active},
      {"Campaign paused \u2014 \"Mission qst_m0\" was blocked by the agent; review it on the board.", std::nullopt,
       QuestStatus::Blocked},
  };
  bool first = true;
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.text);
    // The first round's request was already queued by finish_run, so only the later rounds queue
    // the mission again.
    if (!first) queue_again(tree, "qst_m0");
    first = false;
    panel.services.conductor.missions_in_flight.insert("qst_m0");
    block_owned("qst_m0", "agt_aud", "cannot edit files with this posture");
    idle_frame();
    EXPECT_EQ(last_shown(), round.text);
    EXPECT_EQ(retries("qst_m0"), round.retries_after);
    EXPECT_EQ(mission("qst_m0").status, round.status);
    EXPECT_TRUE(panel.services.conductor.missions_in_flight.empty());
    if (round.status == QuestStatus::Active) {
      EXPECT_EQ(mission("qst_m0").assigned_agent, std::optional<std::string>("agt_eng"));
      EXPECT_FALSE(mission("qst_m0").column);
    }
  }
}

TEST_F(MissionHandoff, AnAccountProblemPausesAtOnceUnlessTheOwnerIsReadOnly) {
  write_roster({{"agt_aud", agent::roster::AgentClass::Auditor}, {"agt_eng", agent::roster::AgentClass::Engineer}});
  // The reason is the same in all cases and only the owner differs. An owner that can edit, none
  // at all or one the roster lacks pauses the campaign. The auditor leads to a reassignment, so
  // the read-only owner is looked at before the account problem.
  const struct {
    std::optional<std::string> owner;
    std::string text;
  } cases[] = {
      {"agt_eng", "Campaign paused \u2014 \"Mission qst_m0\" was blocked by the agent; review it on the board."},
      {std::nullopt, "Campaign paused \u2014 \"Mission qst_m0\" was blocked by the agent; review it on the board."},
      {"agt_gone", "Campaign paused \u2014 \"Mission qst_m0\" was blocked by the agent; review it on the board."},
      {"agt_aud",
       "Mission \"Mission qst_m0\" blocked on a read-only owner \u2014 reassigned to a write-capable agent and "
       "re-dispatching (attempt 1/2)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner.value_or("no owner"));
    // The cases share one mission id, so a count left from an earlier case would change the
    // attempt number in the text.
    panel.services.conductor.mission_retries.clear();
    save_missions({"qst_m0"});
    const gw::CampaignWorktree tree = finish_run("qst_m0");
    block_owned("qst_m0", c.owner, "HTTP 401 unauthorized");
    idle_frame();
    EXPECT_EQ(last_shown(), c.text);
    // The next case creates a worktree and branch of the same names. The worktree goes first
    // because git refuses to delete a branch that is checked out in one.
    git_ok(repo, {"worktree", "remove", "--force", tree.path.string()});
    git_ok(repo, {"branch", "-D", tree.branch});
  }
}

// Roster entries without tools of their own (an empty loadout) are judged
// by their class; a file whose entries lack the roster's keys reads as no
// roster, so the owner is unknown and the mission is retried as before.
TEST_F(MissionHandoff, RosterEntriesWithoutToolsAreJudgedByTheirClassAndAnUnreadableRosterRetries) {
  // Builds an entry with all the keys the roster reader expects. The second case writes entries
  // with just an id and a class to get the opposite result.
  auto entry = [](const char* id, const char* cls) {
    return std::string(R"({"id": ")") + id + R"(", "displayName": ")" + id + R"(", "class": ")" + cls +
           R"(", "color": "#ffffff", "sigil": "*", "expertise": "", "loadout": [], "model": null, "runs": 0, )"
           R"("postureOverride": null})";
  };
  const struct {
    std::string roster;
    std::string text;
    std::string owner_after;
  } cases[] = {
      {R"({"schemaVersion": 1, "agents": [)" + entry("agt_bare", "auditor") + ", " + entry("agt_hands", "engineer") + "]}",
       "Mission \"Mission qst_m0\" blocked on a read-only owner \u2014 reassigned to a write-capable agent and "
       "re-dispatching (attempt 1/2).",
       "agt_hands"},
      {R"({"agents": [{"id": "agt_bare", "class": "auditor"}, {"id": "agt_hands", "class": "engineer"}]})",
       "Mission \"Mission qst_m0\" didn't finalize its run \u2014 resuming it (attempt 1/2).", "agt_bare"},
  };
  stdfs::create_directories(repo / ".vessarin" / "brain");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner_after);
    panel.services.conductor.mission_retries.clear();
    save_missions({"qst_m0"});
    write(repo / ".vessarin" / "brain", "agents.json", c.roster);
    const gw::CampaignWorktree tree = finish_run("qst_m0");
    block_owned("qst_m0", "agt_bare", "cannot edit");
    idle_frame();
    EXPECT_EQ(last_shown(), c.text);
    // In the first case the mission moves to the engineer. In the second the roster cannot be
    // read, so nobody is known to be read-only, the owner stays and the ordinary resume applies.
    EXPECT_EQ(mission("qst_m0").assigned_agent, std::optional<std::string>(c.owner_after));
    git_ok(repo, {"worktree", "remove", "--force", tree.path.string()});
    git_ok(repo, {"branch", "-D", tree.branch});
  }
}

TEST_F(MissionHandoff, AnOwnerTheRosterDoesNotKnowIsRetriedAsBefore) {
  save_missions({"qst_m0"});
  write_roster({{"agt_eng", agent::roster::AgentClass::Engineer}});
  finish_run("qst_m0");
  // The reason here is no account problem. With the unknown owner left in place, the mission takes
  // the ordinary resume and not the pause that a refused login brings.
  block_owned("qst_m0", "agt_gone", "tests keep failing");
  idle_frame();
  EXPECT_EQ(last_shown(), "Mission \"Mission qst_m0\" didn't finalize its run \u2014 resuming it (attempt 1/2).");
  EXPECT_EQ(mission("qst_m0").assigned_agent, std::optional<std::string>("agt_gone"));
}

TEST_F(MissionHandoff, WithoutAnotherAgentThatCanEditTheMissionWaitsOnTheBoardWithoutAnOwner) {
  save_missions({"qst_m0"});
  // The scout reads the web, the auditor reads: neither edits files.
  write_roster({{"agt_aud", agent::roster::AgentClass::Auditor}, {"agt_scout", agent::roster::AgentClass::Scout}});
  finish_run("qst_m0");
  // The long description without any words to match goes through the search for an agent as well;
  // it must end in no match and not in an error.
  block_owned("qst_m0", "agt_aud", "cannot edit", std::string(10 * 1024, 'x'));
  idle_frame();
  EXPECT_EQ(last_shown(), "Mission \"Mission qst_m0\" blocked on a read-only owner and no write-capable agent could "
                          "take it \u2014 review it on the board.");
  // The attempt is counted even though nobody took the mission, and the mission becomes active
  // without an owner, so the auditor does not get it back.
  EXPECT_EQ(retries("qst_m0"), std::optional<std::uint64_t>(1));
  EXPECT_EQ(mission("qst_m0").status, QuestStatus::Active);
  EXPECT_FALSE(mission("qst_m0").assigned_agent);
}

TEST_F(MissionHandoff, ALongDescriptionRoutesTheReassignment) {
  save_missions({"qst_m0"});
  write_roster({{"agt_aud", agent::roster::AgentClass::Auditor}, {"agt_eng", agent::roster::AgentClass::Engineer}});
  finish_run("qst_m0");
  // The phrase is 48 characters long, so the loop stops after 214 rounds at 10272 characters, just
  // above the 10240 asked for.
  std::string description;
  while (description.size() < 10 * 1024) description += "implement the parser and fix the failing build; ";
  block_owned("qst_m0", "agt_aud", "cannot edit", description);
  idle_frame();
  EXPECT_EQ(mission("qst_m0").assigned_agent, std::optional<std::string>("agt_eng"));
  // The stored description is compared whole: however the search for an agent uses it, the
  // reassignment must not shorten what is saved.
  EXPECT_EQ(mission("qst_m0").description, description);
}

TEST_F(MissionHandoff, ABrainLockHeldByAnotherProcessGivesTheReviewText) {
  save_missions({"qst_m0"});
  write_roster({{"agt_aud", agent::roster::AgentClass::Auditor}, {"agt_eng", agent::roster::AgentClass::Engineer}});
  finish_run("qst_m0");
  block_owned("qst_m0", "agt_aud", "cannot edit");
  // Taken after the arrangements, which have to write to the brain themselves. From here on the
  // hand-off's own write of the new owner cannot get through.
  vessarin::testing::LockHolder other(repo);
  ASSERT_TRUE(other.ready());
  idle_frame();
  other.release();
  // The text is that of the case without a suitable agent, but the mission is in another state:
  // still blocked and still the auditor's, because nothing could be written.
  EXPECT_EQ(last_shown(), "Mission \"Mission qst_m0\" blocked on a read-only owner and no write-capable agent could "
                          "take it \u2014 review it on the board.");
  EXPECT_EQ(mission("qst_m0").status, QuestStatus::Blocked);
  EXPECT_EQ(mission("qst_m0").assigned_agent, std::optional<std::string>("agt_aud"));
}

// -- The campaign a relaunch interrupted -------------------------------------

class RestartResume : public MissionHandoff {
 protected:
  void SetUp() override {
    MissionHandoff::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    panel.services.run_services->start.board = &board;
    settings.mission_concurrency = 2;
    // The title has 104 characters, more than the 80 the admission note allows, so the test also
    // sees it shortened in the middle. Saving replaces the campaign the base SetUp stored under
    // the same id.
    camp::Campaign c{.id = "qst_c1", .title = std::string(100, 'R') + " end", .goal = "Ship it",
                     .status = camp::CampaignState::Running, .auto_run = true};
    ASSERT_TRUE(camp::save_campaigns(repo, {c}, clock, sink));
    save_missions({"qst_m0"});
    panel.restore.restart_resume_campaign = "qst_c1";
  }
  // A single idle step with nothing drained after it, so a test can look at the state between the
  // start of a check and its answer.
  void step() {
    ui_.frame([&](ui::Context& ctx) {
      PanelCampaignHost host(panel);
      (void)run_campaign_idle_step(host, repo, ctx);
    });
  }
  // Idle frames until the frames that take the answers of the campaign's
  // check and then of its launch (both made off the frame) have run.
  void answered() {
    step();
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      const auto waiting = [&] {
        return panel.services.conductor.restart_resume_checking || panel.services.conductor.restart_resume_launching;
      };
      // Asked before another step is taken. One step too many after the answer would go on to a
      // hand-off, and the test that expects none in the answering frame would fail.
      if (!waiting()) return true;
      step();
      return !waiting();
    }));
  }
  // Frames until a started hand-off's result has been applied.
  void handed_off() {
    // Drains results without taking an idle step, so no further hand-off or check is started while
    // waiting.
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      ui_.frame([&](ui::Context&) {
        PanelCampaignHost host(panel);
        (void)drain_mission_handoffs(host);
      });
      return !panel.services.conductor.mission_handoff_running;
    }));
  }
  brain::missions::QuestBoard board{store};
};

TEST_F(RestartResume, AnAdmittedCampaignIsTheConductorsAndTheRestWaitsAFrame) {
  // The queued run gives the idle step something else to do, so the test can show that both the
  // check and the answering frame hold it back.
  finish_run("qst_m0");
  // While the check runs no hand-off starts.
  step();
  EXPECT_TRUE(panel.services.conductor.restart_resume_checking);
  EXPECT_FALSE(panel.services.conductor.mission_handoff_running);
  EXPECT_EQ(panel.services.conductor.ship_requests.size(), 1U);
  answered();
  EXPECT_FALSE(panel.restore.restart_resume_campaign);
  // The request has changed hands: it is gone from the restored state and the conductor now owns
  // the campaign. Leaving it in both places would have it admitted a second time.
  EXPECT_EQ(panel.services.conductor.conductor_campaign, std::optional<std::string>("qst_c1"));
  EXPECT_EQ(last_shown(), "Restart-resume campaign \"" + chat_text::ellipsize_middle(std::string(100, 'R') + " end", 80) +
                              "\" admitted by traffic control; the conductor will start it on the next idle tick.");
  EXPECT_EQ(panel.visible().transcript.entries.back().role, EntryRole::Note);
  // No hand-off in that frame.
  EXPECT_EQ(panel.services.conductor.ship_requests.size(), 1U);
  EXPECT_FALSE(panel.services.conductor.mission_handoff_running);
}

TEST_F(RestartResume, AGoneOrRefusedCampaignDropsTheRequestSilently) {
  // Three ways in which a campaign cannot go on after a relaunch. All of them have to use up the
  // request, or the check would be repeated on every idle frame.
  const struct {
    std::string name;
    std::function<void()> arrange;
  } cases[] = {
      {"deleted", [&] { ASSERT_TRUE(camp::save_campaigns(repo, {}, clock, sink)); }},
      {"paused",
       [&] {
         camp::Campaign c{.id = "qst_c1", .title = "Release", .goal = "Ship it", .status = camp::CampaignState::Paused,
                          .auto_run = true};
         ASSERT_TRUE(camp::save_campaigns(repo, {c}, clock, sink));
       }},
      {"blocked mission", [&] { ASSERT_TRUE(missions->block_mission(repo, "qst_m0", "stuck", std::nullopt)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again for each case, as the case before has used it up.
    panel.restore.restart_resume_campaign = "qst_c1";
    c.arrange();
    const std::size_t before = panel.visible().transcript.entries.size();
    answered();
    EXPECT_FALSE(panel.restore.restart_resume_campaign);
    EXPECT_FALSE(panel.services.conductor.conductor_campaign);
    // An unchanged count shows the silence: the operator did not ask for this restart, and no note
    // tells of it.
    EXPECT_EQ(panel.visible().transcript.entries.size(), before);
  }
}

// One slot and one merge waiting for it fill the traffic, so the campaign is deferred; with 2
// slots the same backlog is admitted in the test above. Unlike a dropped request, a deferred one
// is kept, and the frame goes on to the hand-off that clears the backlog.
TEST_F(RestartResume, ARefusedAdmissionKeepsTheRequestRecordsTheDeferralAndHandsOff) {
  // One worktree slot with a merge waiting: the traffic holds mission runs.
  settings.mission_concurrency = 1;
  // A second mission is still to do, so the campaign may continue.
  save_missions({"qst_m0", "qst_m1"});
  const gw::CampaignWorktree tree = finish_run("qst_m0");
  set_status("qst_m0", QuestStatus::Completed);
  write(tree.path, "a.txt", "a\n");
  answered();
  // The frame that took the refusal has already started the hand-off, so its result only needs to
  // be drained.
  handed_off();
  EXPECT_EQ(panel.restore.restart_resume_campaign, std::optional<std::string>("qst_c1"));
  EXPECT_FALSE(panel.services.conductor.conductor_campaign);
  ASSERT_FALSE(panel.services.deferred_notices.empty());
  // The deferral goes to the notices and not into the chat, whose last entry below is the merge.
  EXPECT_TRUE(panel.services.deferred_notices.back().starts_with("restart-resume campaign deferred: "))
      << panel.services.deferred_notices.back();
  // The pass went on to the hand-off.
  EXPECT_TRUE(panel.services.conductor.ship_requests.empty());
  EXPECT_EQ(last_shown(), "\u2192 Merged \"Mission qst_m0\" into the campaign integration branch.");
  // Once the backlog is gone the next answer admits it.
  answered();
  // The merge has freed the slot and qst_m1 is still to do, so the same request now passes without
  // having been made again.
  EXPECT_FALSE(panel.restore.restart_resume_campaign);
  EXPECT_EQ(panel.services.conductor.conductor_campaign, std::optional<std::string>("qst_c1"));
}

}  // namespace
}  // namespace vessarin::agent_panel
