// The isolated campaign conductor on real git: a pass admits the campaign's
// ready missions up to the concurrency limit and the traffic check, makes
// each one's worktree from the campaign's integration branch in the pass
// job, and the drain starts its run in a worker chat of its own. The runs
// themselves are held at the task (the test records their requests), so
// the operator's focused chat can be compared before and after.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "agent_panel/agent_panel.hpp"
#include "campaign_scheduler/campaign_conductor.hpp"
#include "campaign_scheduler/conductor_pass.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "git/worktree/worktree.hpp"
#include "settings/settings.hpp"
#include "support/conductor_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/wait.hpp"

namespace vessarin::agent_panel {
namespace {

namespace camp = brain::campaign;
namespace stdfs = std::filesystem;
using brain::rpg::Quest;
using brain::rpg::QuestStatus;
using sessions::EntryRole;

// The session of the chat the operator has open. No worker chat may end up with it.
constexpr const char* kFocusedSession = "ses-focus-1";
// A transcript as what it shows: each entry's role and text.
std::vector<std::pair<EntryRole, std::string>> isolated_shown(const std::vector<sessions::TranscriptEntry>& t) {
  std::vector<std::pair<EntryRole, std::string>> out;
  for (const auto& e : t) out.emplace_back(e.role, e.text);
  return out;
}

// Compared as a whole string by notes_equal() and in the notices list, so it has to match the
// conductor's note exactly.
constexpr const char* kSlotsNote = "campaign conductor deferred: isolated worktree slots exhausted";

// Sets up one Running campaign with two slots and isolation on, and replaces the run task with one
// that only records. A test saves its missions, names the campaign as the conductor's current one,
// and calls pass(); then it reads the worker chats, the notices and the recorded requests.
class IsolatedConductor : public app::testing::ConductorRepoTest {
 protected:
  using ConductorRepoTest::save_missions;
  void SetUp() override {
    ConductorRepoTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so without this
    // check the code below would go on with a repository that may not be set up.
    if (IsSkipped() || HasFatalFailure()) return;
    auto services = install_run_services();
    services->settings = &settings;
    // The callback captures the fixture and may be called off the test's thread, so the list is
    // written under the same mutex that requests() reads it with.
    services->run_task = [this](agent::run_start::RunStartRequest req) {
      std::lock_guard lock(mu);
      started.push_back(std::move(req));
    };
    panel.visible().session_key = kFocusedSession;
    panel.visible().transcript.entries.push_back(new_transcript_entry(EntryRole::User, "hello"));
    // Defaults for the whole fixture. Tests that need more slots, or the agent handling campaigns,
    // change these before their first pass().
    panel.services.settings_mirror.agent_handles_campaigns = false;
    panel.services.settings_mirror.worktree_isolation = true;
    panel.services.settings_mirror.mission_concurrency = 2;
    camp::Campaign c{.id = "qst_c1", .title = "Release", .goal = "Ship it", .status = camp::CampaignState::Running};
    ASSERT_TRUE(camp::save_campaigns(repo, {c}, clock, sink));
  }
  void TearDown() override {
    // Runs are stopped before the base takes down what they were started with.
    stop_panel_runs(panel.services, panel.open_sessions());
    ConductorRepoTest::TearDown();
  }

  // The campaign's missions with these names, all active, in campaign order.
  void save_missions(std::vector<std::pair<std::string, std::string>> missions_named) {
    brain::rpg::QuestStoreFile file;
    for (auto& [id, name] : missions_named) {
      Quest q;
      q.id = id;
      q.name = name;
      // Must be the id of the campaign saved in SetUp, since this is what ties the missions to it.
      q.campaign_id = "qst_c1";
      q.status = QuestStatus::Active;
      file.quests.push_back(q);
    }
    ASSERT_TRUE(store->save(repo, file));
  }
  // Waits for at least n requests and returns a copy of the list, which may hold more. A timeout
  // is reported as a failure but does not end the test, so the caller still gets what arrived.
  // With n = 0 it returns at once.
  std::vector<agent::run_start::RunStartRequest> requests(std::size_t n) {
    EXPECT_TRUE(testing::wait_until([&] {
      std::lock_guard lock(mu);
      return started.size() >= n;
    }));
    std::lock_guard lock(mu);
    return started;
  }
  // The worker chats the conductor made, in launch order.
  std::vector<const ChatChannel*> workers() const {
    // The pointers go into the shown project's channels and are good only until that list changes,
    // so the tests call this again after a pass. A chat counts as a worker's by having a mission
    // focus, which keeps out isolated chats the operator opened.
    std::vector<const ChatChannel*> out;
    for (const ChatChannel& c : panel.shown().channels) {
      if (c.mission_focus) out.push_back(&c);
    }
    return out;
  }
  std::size_t notes_equal(std::string_view text) const {
    std::size_t n = 0;
    for (const std::string& s : panel.services.deferred_notices) n += s == text ? 1 : 0;
    return n;
  }
  // The repository path is normalized first so that the result compares equal to the parent of the
  // worktree paths stored in the chats.
  stdfs::path worktrees_folder() const { return git::worktree::normalize_repo_path(repo) / ".vessarin" / "worktrees"; }

  settings::Settings settings;
  std::mutex mu;
  std::vector<agent::run_start::RunStartRequest> started;
};

TEST_F(IsolatedConductor, TwoMissionsLaunchIntoWorktreesFromTheIntegrationBranchEachInItsOwnChat) {
  save_missions({"qst_m0", "qst_m1"});
  panel.services.conductor.conductor_campaign = "qst_c1";
  // Taken as copies before the pass, because the comparison below is worth something only if the
  // pass cannot change them too.
  const auto focused_before = isolated_shown(panel.visible().transcript.entries);
  const std::optional<agent::roster::Agent> agent_before = panel.visible().agent;
  const std::uint64_t focused_id = panel.visible().channel_id;

  pass();

  // The operator's chat is as it was; only the worker chats were added.
  EXPECT_EQ(panel.visible().channel_id, focused_id);
  EXPECT_EQ(panel.visible().session_key, kFocusedSession);
  EXPECT_EQ(isolated_shown(panel.visible().transcript.entries), focused_before);
  EXPECT_EQ(panel.visible().agent, agent_before);
  EXPECT_FALSE(panel.visible().run.running);
  ASSERT_EQ(workers().size(), 2U);
  EXPECT_EQ(panel.services.conductor.missions_in_flight, (std::set<std::string, std::less<>>{"qst_m0", "qst_m1"}));
  EXPECT_EQ(panel.services.conductor.conductor_campaign, "qst_c1");

  // The campaign's integration worktree is found under "campaign-" plus the campaign id, here
  // "campaign-qst_c1".
  const auto integration = git::worktree::find_campaign_worktree(repo, "campaign-qst_c1");
  ASSERT_TRUE(integration);
  const std::string listing = git_text(repo, {"worktree", "list"});
  // Waits for both starts to be recorded, so the search in the loop below does not run against a
  // list that is still filling.
  const auto runs = requests(2);
  std::set<std::string> sessions;
  // Worker chats come in launch order, which follows campaign order, so index 0 must be qst_m0 and
  // index 1 qst_m1.
  for (std::size_t i = 0; i < 2; ++i) {
    const ChatChannel& w = *workers()[i];
    const std::string id = i == 0 ? "qst_m0" : "qst_m1";
    EXPECT_EQ(w.mission_focus, (MissionFocus{id, "Mission " + id, "In progress"}));
    EXPECT_TRUE(w.isolated);
    ASSERT_TRUE(w.isolation_worktree);
    EXPECT_EQ(w.isolation_worktree->parent_path(), worktrees_folder());
    EXPECT_EQ(w.worktree_folder, w.isolation_worktree);
    // The chat's return target is the integration worktree and not the operator's checkout.
    EXPECT_EQ(w.worktree_return_repo, integration->path);
    EXPECT_TRUE(w.run.running);
    ASSERT_FALSE(w.transcript.entries.empty());
    EXPECT_EQ(w.transcript.entries.front().role, EntryRole::Note);
    EXPECT_EQ(w.transcript.entries.front().text, "\u2192 Campaign mission running isolated in a worktree: Mission " + id);
    EXPECT_NE(listing.find(w.isolation_worktree->string()), std::string::npos) << listing;
    // Branched from the integration branch.
    EXPECT_EQ(git_text(*w.isolation_worktree, {"rev-parse", "HEAD"}),
              git_text(repo, {"rev-parse", integration->branch}));
    // The mission is claimed for the worker chat's session, its run starts there.
    ASSERT_TRUE(mission(id).claim);
    EXPECT_EQ(mission(id).claim->session_id, w.session_key);
    bool found = false;
    for (const auto& r : runs) {
      // Requests are matched by session id and not by position, so the test does not depend on the
      // order in which the two starts were recorded.
      if (r.identity.session_id != w.session_key) continue;
      found = true;
      EXPECT_EQ(r.workspace_root, *w.isolation_worktree);
      EXPECT_EQ(r.project_root, repo);
      EXPECT_NE(r.prompt.find("Mission " + id), std::string::npos);
    }
    EXPECT_TRUE(found) << w.session_key;
    sessions.insert(w.session_key);
  }
  // The set drops duplicates, so a size of 2 proves that the two workers do not share a session.
  EXPECT_EQ(sessions.size(), 2U);
  EXPECT_FALSE(sessions.contains(kFocusedSession));
  EXPECT_EQ(panel.services.run_services->missions->find_mission(repo, "qst_m0")->status, QuestStatus::Active);
}

// The limit is 2: qst_m0 is in flight and qst_m1, though Completed, still waits in the ship queue,
// so 1 + 1 fills both slots and the ready qst_m2 has to wait.
TEST_F(IsolatedConductor, WithOneInFlightAndOneWaitingForMergeNothingLaunchesAndTheSlotNoteIsWrittenOnce) {
  save_missions({"qst_m0", "qst_m1", "qst_m2"});
  set_status("qst_m1", QuestStatus::Completed);
  panel.services.conductor.missions_in_flight.insert("qst_m0");
  panel.services.conductor.ship_requests.push_back(WorktreeShipRequest{"qst_m1", "Mission qst_m1", repo / "m1", repo});
  panel.services.conductor.conductor_campaign = "qst_c1";
  pass();
  // The second pass meets the same full slots, which shows that a repeated deferral does not add
  // the note again.
  pass();
  EXPECT_TRUE(workers().empty());
  EXPECT_EQ(notes_equal(kSlotsNote), 1U);
  EXPECT_EQ(panel.services.conductor.conductor_campaign, "qst_c1");
  // No worktrees folder at all means that the pass stopped before making even the integration
  // worktree.
  EXPECT_FALSE(stdfs::exists(worktrees_folder()));
  EXPECT_FALSE(mission("qst_m2").claim);
}

TEST_F(IsolatedConductor, ATrafficCheckAdmittingOneLaunchesTheFirstNotesTheSecondAndTriesNoThird) {
  // No mission is in flight, so the limit of 3 alone would admit all three missions. The two
  // running isolated chats added below are what leaves 3 - 2 = 1 free slot.
  panel.services.settings_mirror.mission_concurrency = 3;
  save_missions({"qst_m0", "qst_m1", "qst_m2"});
  // Two isolated chats of the operator's hold two of the three slots.
  for (int i = 0; i < 2; ++i) {
    ChatChannel busy = panel.new_chat();
    busy.isolated = true;
    busy.run.running = true;
    panel.shown().channels.push_back(std::move(busy));
  }
  panel.services.conductor.conductor_campaign = "qst_c1";
  pass();
  ASSERT_EQ(workers().size(), 1U);
  EXPECT_EQ(workers()[0]->mission_focus->mission_id, "qst_m0");
  // The whole list is compared: one note for the refused second mission and nothing else.
  EXPECT_EQ(panel.services.deferred_notices, (std::deque<std::string>{kSlotsNote}));
  EXPECT_FALSE(mission("qst_m1").claim);
  EXPECT_FALSE(mission("qst_m2").claim);
  EXPECT_FALSE(git::worktree::find_campaign_worktree(repo, "qst_m1-Mission qst_m1"));
  EXPECT_EQ(panel.services.conductor.missions_in_flight, (std::set<std::string, std::less<>>{"qst_m0"}));
  // These chats were marked running by hand with no run behind them, so the mark is taken off
  // before TearDown stops the panel's runs.
  for (ChatChannel& c : panel.shown().channels) {
    if (!c.mission_focus) c.run.running = false;
  }
}

TEST_F(IsolatedConductor, AMissionWorktreeGitRefusesKeepsTheIntegrationWorktreeAndPausesTheCampaign) {
  save_missions({"qst_m0"});
  // The mission's branch ref is locked: git cannot create it.
  const stdfs::path lock = repo / ".git" / "refs" / "heads" / "halvicor" / "qst-m0-mission-qst-m0.lock";
  stdfs::create_directories(lock.parent_path());
  // The temporary stream creates an empty file and closes it at the end of the statement, before
  // the pass starts git.
  std::ofstream(lock) << "";
  panel.services.conductor.conductor_campaign = "qst_c1";
  pass();
  EXPECT_TRUE(workers().empty());
  EXPECT_TRUE(panel.services.conductor.missions_in_flight.empty());
  // A failed worktree clears the current campaign, unlike a full slot or a held lease, where it
  // stays set for later passes.
  EXPECT_FALSE(panel.services.conductor.conductor_campaign);
  ASSERT_FALSE(panel.visible().transcript.entries.empty());
  EXPECT_EQ(panel.visible().transcript.entries.back().role, EntryRole::Error);
  EXPECT_TRUE(last_text().starts_with("Campaign paused \u2014 couldn't create the mission worktree: ")) << last_text();
  // The integration worktree is made before any mission's, so it already exists when the mission's
  // fails and is left in place.
  EXPECT_TRUE(git::worktree::find_campaign_worktree(repo, "campaign-qst_c1"));
  EXPECT_FALSE(mission("qst_m0").claim);
  EXPECT_TRUE(requests(0).empty());
}

TEST_F(IsolatedConductor, WithoutGitTheIntegrationWorktreeFailsAndPausesTheCampaign) {
  save_missions({"qst_m0"});
  panel.services.conductor.conductor_campaign = "qst_c1";
  {
    // PATH points at a folder that does not exist, so git cannot be found. The pass has to run
    // inside this scope, since the old value comes back when it ends.
    vessarin::testing::ScopedEnv path("PATH", (repo / "no-such-bin").string());
    pass();
  }
  EXPECT_TRUE(workers().empty());
  EXPECT_TRUE(panel.services.conductor.missions_in_flight.empty());
  EXPECT_FALSE(panel.services.conductor.conductor_campaign);
  EXPECT_EQ(panel.visible().transcript.entries.back().role, EntryRole::Error);
  EXPECT_TRUE(last_text().starts_with("Campaign paused \u2014 couldn't create the integration worktree: "))
      << last_text();
}

// With both missions Completed and nothing in flight or queued to ship, the pass has no launch to
// make and ends the campaign instead: it becomes ReadyForReview and stops being the current one.
TEST_F(IsolatedConductor, AllMergedWithNothingQueuedOrRunningIsReadyForReviewWithTheIsolatedTextAndItsReport) {
  save_missions({"qst_m0", "qst_m1"});
  set_status("qst_m0", QuestStatus::Completed);
  set_status("qst_m1", QuestStatus::Completed);
  panel.services.conductor.conductor_campaign = "qst_c1";
  pass();
  bool ready = false;
  // The whole transcript is searched, so the test does not depend on the ready text being the last
  // entry. The joined text below is there to make a failure readable.
  for (const auto& e : panel.visible().transcript.entries) {
    ready |= e.text ==
             "Campaign ready for review \u2014 every mission verified Done and merged into its integration branch. "
             "The campaign report was written to artifacts. Launch/test it from the board, then Merge to main when "
             "you're satisfied.";
  }
  std::string all;
  for (const auto& e : panel.visible().transcript.entries) all += e.text + "\n";
  EXPECT_TRUE(ready) << all;
  EXPECT_FALSE(panel.services.conductor.conductor_campaign);
  EXPECT_EQ(camp::find_campaign(repo, "qst_c1", clock)->status, camp::CampaignState::ReadyForReview);
}

// Same finished state as the test before, but with the agent handling campaigns the conductor goes
// on to ship. The current campaign is already cleared when the pass ends, before the ship has
// started.
TEST_F(IsolatedConductor, AllMergedWithTheAgentHandlingCampaignsShipsInstead) {
  panel.services.settings_mirror.agent_handles_campaigns = true;
  save_missions({"qst_m0"});
  set_status("qst_m0", QuestStatus::Completed);
  panel.services.conductor.conductor_campaign = "qst_c1";
  pass();
  EXPECT_FALSE(panel.services.conductor.conductor_campaign);
  // The campaign is read on the pool before the ship starts.
  ASSERT_TRUE(testing::wait_until([&] {
    // Each poll also runs a frame, because the panel takes in finished background work there;
    // waiting alone would not empty the list.
    frame();
    return panel.shipping.ship_lookups.empty();
  }));
  // Checked between the two waits, while the start message is still the last entry; the end of the
  // ship may add more.
  EXPECT_EQ(panel.visible().transcript.entries.back().text,
            "Shipping campaign \"Release\". The board card shows Shipping\u2026 until it finishes.");
  ASSERT_TRUE(testing::wait_until([&] {
    frame();
    return panel.shipping.shipping_campaigns.empty();
  }));
}

// The claim belongs to a session that is none of this panel's chats. The lease is respected before
// any git work, the other session keeps its claim, and the campaign stays current so that a later
// pass can try again.
TEST_F(IsolatedConductor, AMissionWhoseLeaseAnotherLiveSessionHoldsLaunchesNothingAndMakesNoWorktree) {
  save_missions({"qst_m0"});
  set_claim("qst_m0", "ses-elsewhere-7", 600'000);
  panel.services.conductor.conductor_campaign = "qst_c1";
  pass();
  EXPECT_TRUE(workers().empty());
  EXPECT_TRUE(panel.services.conductor.missions_in_flight.empty());
  EXPECT_FALSE(stdfs::exists(worktrees_folder()));
  EXPECT_EQ(notes_equal("campaign conductor deferred: mission already in flight"), 1U);
  EXPECT_EQ(mission("qst_m0").claim->session_id, "ses-elsewhere-7");
  EXPECT_EQ(panel.services.conductor.conductor_campaign, "qst_c1");
}

TEST_F(IsolatedConductor, MissionNamesBecomeWorktreeSlugsInsideTheWorktreesFolder) {
  // Four slots let all four names go through in a single pass.
  panel.services.settings_mirror.mission_concurrency = 4;
  save_missions({{"qst_m0", "  Fix the   login page "},
                 {"qst_m1", "../../outside"},
                 {"qst_m2", "-rf --force"},
                 {"qst_m3", "Caf\u00e9 \u2713 r\u00e9sum\u00e9"}});
  panel.services.conductor.conductor_campaign = "qst_c1";
  pass();
  ASSERT_EQ(workers().size(), 4U) << last_text();
  // The id and name are joined and put in lower case, each run of other characters becomes one
  // dash, and dashes at the ends are dropped. "../../outside" leaves "outside", and the accented
  // letters and the check mark in the last name count as separators, giving "caf-r-sum".
  const std::vector<std::string> want = {"qst-m0-fix-the-login-page", "qst-m1-outside", "qst-m2-rf-force",
                                         "qst-m3-caf-r-sum"};
  for (std::size_t i = 0; i < want.size(); ++i) {
    const ChatChannel& w = *workers()[i];
    ASSERT_TRUE(w.isolation_worktree);
    EXPECT_EQ(*w.isolation_worktree, worktrees_folder() / want[i]);
    // In a linked worktree ".git" is normally a file that points to the main repository, so plain
    // existence is accepted as well as a directory.
    EXPECT_TRUE(stdfs::is_directory(*w.isolation_worktree / ".git") || stdfs::exists(*w.isolation_worktree / ".git"));
  }
  EXPECT_FALSE(stdfs::exists(repo.parent_path() / "outside"));
}

TEST_F(IsolatedConductor, AnIndexLockHeldInTheCheckoutDoesNotStopTheWorktrees) {
  save_missions({"qst_m0", "qst_m1"});
  // An operator's git command holds the checkout's index: each worktree has
  // an index of its own, so the launches go on.
  std::ofstream(repo / ".git" / "index.lock") << "";
  panel.services.conductor.conductor_campaign = "qst_c1";
  pass();
  EXPECT_EQ(workers().size(), 2U) << last_text();
  // The lock file is still there after the pass, so the launches neither waited for it to go nor
  // removed it. The test made it and takes it away itself.
  EXPECT_TRUE(stdfs::exists(repo / ".git" / "index.lock"));
  stdfs::remove(repo / ".git" / "index.lock");
}

TEST_F(IsolatedConductor, AnAssignedAgentMissingFromTheRosterLaunchesWithoutOne) {
  save_missions({"qst_m0"});
  // The saved mission is read back and only its agent changed, so the rest of it stays as the
  // fixture wrote it.
  Quest q = mission("qst_m0");
  q.assigned_agent = "agent-deleted";
  ASSERT_TRUE(store->upsert(repo, q));
  panel.services.conductor.conductor_campaign = "qst_c1";
  pass();
  ASSERT_EQ(workers().size(), 1U) << last_text();
  EXPECT_FALSE(workers()[0]->agent);
  // The mission is still claimed for the worker; only the agent name in the claim is empty. An
  // unknown agent therefore does not block the launch or pause the campaign.
  EXPECT_EQ(mission("qst_m0").claim->agent_name, "");
}

// Needs no repository, so it runs outside the fixture. The explicit id wins even though the chat
// at index 1 has a session of its own; without one, that chat's session key is used.
TEST(ChannelSessionId, TheExplicitIdElseTheWorkerChatsSession) {
  std::vector<ChatChannel> chats(2);
  chats[1].session_key = "ses-9-2";
  EXPECT_EQ(channel_session_id(std::optional<std::string>("ses-x"), chats, 1), "ses-x");
  EXPECT_EQ(channel_session_id(std::nullopt, chats, 1), "ses-9-2");
}

}  // namespace
}  // namespace vessarin::agent_panel
