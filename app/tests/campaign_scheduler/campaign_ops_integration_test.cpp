// The panel's campaign operations on real git: a draft pull request from the
// integration branch pushed to a local bare origin with a fake GitHub CLI,
// shipping a campaign into main on the blocking pool (one ship per campaign,
// queued while a run works, the checkout's writer lane held meanwhile), the
// abort, the campaign cards' lookups, and the route a campaign mission's run
// takes.
#include <gtest/gtest.h>

#include "agent/run_start/run_admission.hpp"
#include "agent_panel/agent_panel.hpp"
#include "campaign_scheduler/campaign_card_lookup.hpp"
#include "campaign_scheduler/campaign_ops.hpp"
#include "campaign_scheduler/campaign_shipping.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "chat_text/notice_records.hpp"
#include "git/worktree/worktree.hpp"
#include "git/worktree/worktree_repo.hpp"
#include "support/fake_gh.hpp"
#include "support/headless_ui.hpp"
#include "support/wait.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {
namespace {

namespace camp = brain::campaign;
namespace rs = agent::run_start;
namespace stdfs = std::filesystem;
using git::testing::git_ok;
using app::testing::HeadlessUi;
using sessions::EntryRole;

// The fake GitHub CLI prints this as the last line of its answer and the success note has to end
// with it, so both sides of that check share one constant.
constexpr const char* kPrUrl = "https://github.com/o/r/pull/12";

// Members are built in the order they are declared, and that order matters: the store takes the
// clock, the mission engine takes the store, and the panel is created from the context of ui_. A
// new member that one of these needs has to stand above it.
class CampaignOps : public git::worktree::testing::CampaignRepoTest {
 protected:
  void SetUp() override {
    CampaignRepoTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from the base function, so it has to
    // be asked about here. Without this check the lines below would go on to write campaigns and
    // quests into a repository that was not set up.
    if (IsSkipped() || HasFatalFailure()) return;
    // The starting point is a campaign that can ship: ready for review, with both of its missions
    // completed below. Tests that need another state overwrite the campaign, the quests or both.
    save_campaign(camp::CampaignState::ReadyForReview);
    brain::rpg::QuestStoreFile file;
    // Tests rely on these two by position and by number: quests[0] is qst_m0, quests[1] is qst_m1,
    // and the cards must report a mission count of 2.
    for (const char* id : {"qst_m0", "qst_m1"}) {
      brain::rpg::Quest q;
      q.id = id;
      q.name = id;
      q.campaign_id = "qst_c1";
      q.status = brain::rpg::QuestStatus::Completed;
      file.quests.push_back(q);
    }
    ASSERT_TRUE(store->save(repo, file));
    // Only the mission engine is filled in here; everything else in the run services keeps its
    // default. The test that needs its own pool sets start.pool itself and takes it out again
    // before it ends.
    auto services = std::make_shared<PanelRunServices>();
    services->missions = missions;
    panel.services.run_services = services;
    // The project is named in two places, the session's folder and the visible chat's project
    // folder. The label test has to clear both to reach the fallback name, while the dropped abort
    // moves only the session's folder.
    panel.shown().folder = repo;
    panel.visible().project_folder = repo;
  }
  // Saves a list holding just this campaign, so a second call replaces what is on disk, including
  // an approach that a label lookup recorded in between. Without a route the campaign's
  // model_route stays unset, which is how the route test reaches its last case.
  void save_campaign(camp::CampaignState state, std::optional<std::string> route = std::nullopt) {
    camp::Campaign c{.id = "qst_c1", .title = "Release", .goal = "Ship it", .status = state};
    c.model_route = std::move(route);
    ASSERT_TRUE(camp::save_campaigns(repo, {c}, clock, sink));
  }
  // Gives the campaign the worktree that makes it an isolated one, named after its id. The commit
  // puts feature.txt on that branch and not on main, so a ship has something to merge and the
  // tests can tell by that file whether main received it.
  git::worktree::CampaignWorktree integration_worktree() {
    auto made = git::worktree::create_campaign_worktree(repo, "campaign-qst_c1", std::nullopt, clock);
    EXPECT_TRUE(made) << made.error().message;
    git::worktree::testing::commit_file(made->path, "feature.txt", "shipped\n", "campaign work");
    return *made;
  }
  // Drains the panel until `done` holds.
  void drain_until(const std::function<bool()>& done) {
    // The condition is looked at after the frame's drain, so a call runs a frame even when the
    // condition already holds. An ASSERT that fails in here leaves only this helper; the calling
    // test goes on, which is why results are checked again after the wait.
    ASSERT_TRUE(testing::wait_until([&] {
      ui_.frame([&](ui::Context& ctx) { panel.drain_events(ctx, repo); });
      return done();
    }));
  }
  // Needs a transcript with at least one entry, since back() on an empty vector is undefined.
  // Callers first wait for an entry or assert that there is one.
  const std::string& last_text() const { return panel.visible().transcript.entries.back().text; }

  SystemClock clock;
  // The engine below shares this store, so quests a test saves through it are the ones the ship,
  // the abort and the cards work from. Notices the store raises are dropped.
  std::shared_ptr<brain::rpg::QuestStore> store = std::make_shared<brain::rpg::QuestStore>(
      brain::rpg::real_quest_files(clock), clock, NoticeSink([](const std::string&) {}));
  std::shared_ptr<brain::missions::MissionEngine> missions = std::make_shared<brain::missions::MissionEngine>(
      brain::missions::MissionEngineServices{store, {}, nullptr, nullptr});
  // Declared before the panel because the panel is created from its context; being destroyed in
  // reverse order, the panel also goes first.
  HeadlessUi ui_{400, 300};
  AgentPanel panel = AgentPanel::create(ui_.ctx());
};

// Covers the whole path in two answers: finding the integration branch brings the opening note,
// and the push followed by the GitHub CLI brings the result. Each arrives through a drain, so the
// test waits twice.
TEST_F(CampaignOps, DraftPullRequestPushesTheIntegrationBranch) {
  testing::FakeGh gh;
  gh.ready();
  // The answer has a heading, an empty line and a final newline around the address. The expected
  // note ends in the bare address, so the code has to pick it out of the output and not quote the
  // output whole.
  gh.answer("pr_create", "out", std::string("Creating draft pull request\n\n") + kPrUrl + "\n");
  const stdfs::path origin = tmp.path() / "origin.git";
  // A bare repository on disk stands as the remote, so the push is a real one that needs no
  // network.
  git_ok(tmp.path(), {"init", "-q", "--bare", origin.string()});
  git_ok(repo, {"remote", "add", "origin", origin.string()});
  const git::worktree::CampaignWorktree wt = integration_worktree();

  open_campaign_draft_pr(panel.services, panel.shown(), repo, "qst_c1");
  drain_until([&] { return !panel.visible().transcript.entries.empty(); });
  EXPECT_EQ(last_text(), "Opening a draft PR from `" + wt.branch + "`\u2026");
  // The opening note begins with another word, so this prefix can only match the result. A failure
  // text would not match either and would end the wait as a failed one.
  drain_until([&] { return last_text().starts_with("Draft PR"); });
  EXPECT_EQ(last_text(), "Draft PR opened for campaign \"Release\" from `" + wt.branch + "`: " + kPrUrl);
  // The note alone would only show what the fake tool printed. Asking the origin for its refs
  // shows that the branch was really pushed there.
  EXPECT_NE(git_text(tmp.path(), {"ls-remote", origin.string()}).find("refs/heads/" + wt.branch), std::string::npos);
}

TEST_F(CampaignOps, DraftPullRequestNeedsAnIntegrationWorktree) {
  open_campaign_draft_pr(panel.services, panel.shown(), repo, "qst_c1");
  EXPECT_TRUE(panel.visible().transcript.entries.empty()) << "git answers at a later frame";
  drain_until([&] { return !panel.visible().transcript.entries.empty(); });
  // Exactly one entry: the opening note is not posted before the branch has been found. The role
  // is Assistant and not Error, so a campaign without a branch is given an explanation and not
  // reported as a failed operation.
  ASSERT_EQ(panel.visible().transcript.entries.size(), 1u);
  EXPECT_EQ(panel.visible().transcript.entries[0].role, EntryRole::Assistant);
  EXPECT_TRUE(last_text().starts_with(
      "No campaign integration worktree/branch found to open a draft PR from. This campaign edited local main"));
}

// The origin and the worktree are in place as in the successful case, so the GitHub CLI is the one
// thing that is lacking and the failure can only come from there.
TEST_F(CampaignOps, DraftPullRequestWithoutTheGithubToolReportsTheFailure) {
  const stdfs::path origin = tmp.path() / "origin.git";
  git_ok(tmp.path(), {"init", "-q", "--bare", origin.string()});
  git_ok(repo, {"remote", "add", "origin", origin.string()});
  const git::worktree::CampaignWorktree wt = integration_worktree();
  {
    // PATH holds git only: no gh.
    const stdfs::path bin = tmp.path() / "git-only";
    stdfs::create_directories(bin);
    stdfs::create_symlink("/usr/bin/git", bin / "git");
    // The value is copied into a string because the pointer getenv returns may no longer be valid
    // after setenv. PATH belongs to the whole process, so it has to be put back for the tests that
    // follow.
    const std::string old = std::getenv("PATH");
    ::setenv("PATH", bin.c_str(), 1);
    open_campaign_draft_pr(panel.services, panel.shown(), repo, "qst_c1");
    // PATH stays reduced until the result is in, as the job looks for the tools while it runs. The
    // condition also accepts a success text: an unexpected success then ends the wait at once and
    // fails below with its text shown.
    drain_until([&] {
      return !panel.visible().transcript.entries.empty() &&
             (last_text().starts_with("Could not open") || last_text().starts_with("Draft PR"));
    });
    ::setenv("PATH", old.c_str(), 1);
  }
  EXPECT_TRUE(last_text().starts_with("Could not open a draft PR for campaign \"Release\" from `" + wt.branch + "`: "))
      << last_text();
}

// Follows one campaign through its stages: the id is first in ship_lookups while the campaign is
// read, then in shipping_campaigns while the job merges, then in neither. A press is tried in each
// stage, and only the first one ships.
TEST_F(CampaignOps, ShippingMergesTheCampaignIntoMainOnce) {
  integration_worktree();
  start_campaign_shipping(panel.services, panel.shipping, panel.open_sessions(), repo, "qst_c1", false);
  // The campaign is read on the pool first; from the ask on, the checkout's
  // writer lane is taken: a prompt waits.
  EXPECT_TRUE(panel.shipping.ship_lookups.contains("qst_c1"));
  EXPECT_TRUE(panel.visible().transcript.entries.empty());
  // No frame has been drained yet, so this shows that the writer lane is taken by the press itself
  // and not by the later answer. Otherwise a prompt could start writing in the checkout between
  // the two.
  const rs::TrafficSnapshot snap = admission_snapshot(panel.services, panel.shown(), panel.visible());
  EXPECT_EQ(snap.writers, 1u);
  EXPECT_EQ(rs::check_run_admission(snap, rs::RunAdmissionKind::OperatorPrompt, false),
            (rs::Admission{true, rs::DeferralReason::WriterBusy}));
  // A second press starts nothing.
  start_campaign_shipping(panel.services, panel.shipping, panel.open_sessions(), repo, "qst_c1", false);
  drain_until([&] { return panel.shipping.ship_lookups.empty(); });
  ASSERT_FALSE(panel.visible().transcript.entries.empty());
  // The first entry is compared and not the last, so a result note that arrives in the meantime
  // does not disturb the check.
  EXPECT_EQ(panel.visible().transcript.entries.front().text,
            "Shipping campaign \"Release\". The board card shows Shipping\u2026 until it finishes.");
  // Unlike the press during the lookup, this one meets an id in shipping_campaigns. No drain has
  // run since the last check, so an empty ship_lookups shows it was turned away before any read
  // was started.
  start_campaign_shipping(panel.services, panel.shipping, panel.open_sessions(), repo, "qst_c1", false);
  EXPECT_TRUE(panel.shipping.ship_lookups.empty()) << "nor a press while it ships";

  drain_until([&] { return panel.shipping.shipping_campaigns.empty(); });
  EXPECT_EQ(panel.visible().transcript.entries.back().role, EntryRole::Assistant) << last_text();
  // Both views of the lane are checked: the conductor's record of ships and the writer count
  // admission works from. An entry left in the first would keep later prompts waiting.
  EXPECT_TRUE(panel.services.conductor.ships_in_flight.empty());
  EXPECT_EQ(admission_snapshot(panel.services, panel.shown(), panel.visible()).writers, 0u);
  EXPECT_EQ(camp::find_campaign(repo, "qst_c1", clock)->status, camp::CampaignState::Done);
  // The format prints the parents of the newest commit separated by spaces. A fast-forward would
  // leave a commit with one parent and no space, so finding a space proves a merge commit.
  EXPECT_NE(git_text(repo, {"log", "-1", "--format=%P"}).find(' '), std::string::npos);  // a merge commit
  EXPECT_EQ(git::worktree::testing::read_text(repo / "feature.txt"), "shipped\n");
  // A done campaign does not ship again.
  const std::size_t entries = panel.visible().transcript.entries.size();
  // This press does get as far as reading the campaign, since only the file says that it is done.
  // The lookup then ends without a ship, without a hold on the checkout and without a note, hence
  // the unchanged entry count.
  start_campaign_shipping(panel.services, panel.shipping, panel.open_sessions(), repo, "qst_c1", false);
  drain_until([&] { return panel.shipping.ship_lookups.empty(); });
  EXPECT_TRUE(panel.shipping.shipping_campaigns.empty());
  EXPECT_TRUE(panel.services.conductor.ships_in_flight.empty());
  EXPECT_EQ(panel.visible().transcript.entries.size(), entries);
}

TEST_F(CampaignOps, AShipAskedDuringARunIsQueuedOnce) {
  // Set by hand with no run behind it, which is enough for the ship to be queued; it is lowered
  // again before the panel is destroyed.
  panel.visible().run.running = true;
  start_campaign_shipping(panel.services, panel.shipping, panel.open_sessions(), repo, "qst_c1", true);
  start_campaign_shipping(panel.services, panel.shipping, panel.open_sessions(), repo, "qst_c1", true);
  ASSERT_EQ(panel.shipping.ship_queue.size(), 1u);
  // The flag given with the press travels with the queued entry. The second identical press adds
  // neither a queue entry nor another note, so both counts stay at 1.
  EXPECT_EQ(panel.shipping.ship_queue.front(), (QueuedShip{"qst_c1", true}));
  ASSERT_EQ(panel.visible().transcript.entries.size(), 1u);
  EXPECT_EQ(last_text(), kShipQueuedNote);
  EXPECT_TRUE(panel.shipping.shipping_campaigns.empty());
  panel.visible().run.running = false;
}

TEST_F(CampaignOps, AnUnfinishedOrMissingCampaignIsNotShipped) {
  // Changes both things that made the campaign shippable in SetUp: qst_m1 goes back to active and
  // the campaign to running.
  brain::rpg::QuestStoreFile file = store->load(repo);
  file.quests[1].status = brain::rpg::QuestStatus::Active;
  ASSERT_TRUE(store->save(repo, file));
  save_campaign(camp::CampaignState::Running);
  start_campaign_shipping(panel.services, panel.shipping, panel.open_sessions(), repo, "qst_c1", false);
  // Waits for both sets to be empty, so the check holds whether the refusal comes from the lookup
  // or from the ship job that follows it.
  drain_until([&] { return panel.shipping.ship_lookups.empty() && panel.shipping.shipping_campaigns.empty(); });
  ASSERT_FALSE(panel.visible().transcript.entries.empty());
  EXPECT_EQ(panel.visible().transcript.entries.back().role, EntryRole::Error);
  EXPECT_EQ(last_text(), std::string("Could not ship campaign \"Release\" (qst_c1): ") + std::string(kShipNotComplete));

  // With no campaign to read there is no title to show, so the text names the id. Waiting for the
  // lookup is enough here: a campaign that is not found does not become a ship job.
  start_campaign_shipping(panel.services, panel.shipping, panel.open_sessions(), repo, "qst_gone", false);
  drain_until([&] { return panel.shipping.ship_lookups.empty(); });
  EXPECT_EQ(last_text(), "Campaign `qst_gone` no longer exists.");
  EXPECT_TRUE(panel.services.conductor.ships_in_flight.empty()) << "the checkout is free again";
  EXPECT_EQ(panel.visible().transcript.entries.back().role, EntryRole::Error);
}

// Arranges a fixed order on a single worker: the lookup, the blocker, then the ship job. The
// campaign is deleted while the ship job waits, so the job has to notice for itself that what the
// lookup read no longer holds.
TEST_F(CampaignOps, ACampaignDeletedBeforeItsShipJobRunsFailsTheShip) {
  integration_worktree();
  // A one-worker pool kept busy once the campaign was read: the ship job
  // waits behind the blocker.
  BlockingPool pool(1);
  testing::Signal go;
  // The panel gets a pointer to a pool that lives only as long as this test body, while the panel
  // belongs to the fixture and outlives it. The pointer is therefore cleared on the last line.
  panel.services.run_services->start.pool = &pool;
  start_campaign_shipping(panel.services, panel.shipping, panel.open_sessions(), repo, "qst_c1", false);
  // Waits for the answer without draining a frame. A drain would take the answer and post the ship
  // job ahead of the blocker, and the job could then finish before the campaign is deleted.
  // Posting the blocker before the lookup would instead hold up the lookup.
  ASSERT_TRUE(testing::wait_until([&] { return panel.services.jobs.campaign_ship_lookup->size() > 0; }));
  pool.post([&go] { (void)go.wait(); });
  drain_until([&] { return panel.shipping.ship_lookups.empty(); });
  ASSERT_TRUE(panel.shipping.shipping_campaigns.contains("qst_c1"));
  ASSERT_TRUE(camp::save_campaigns(repo, {}, clock, sink));
  go.set();
  drain_until([&] { return panel.shipping.shipping_campaigns.empty(); });
  EXPECT_EQ(panel.visible().transcript.entries.back().role, EntryRole::Error) << last_text();
  // The title still appears although the file no longer holds the campaign, so it has to come from
  // what the lookup read earlier.
  EXPECT_TRUE(last_text().starts_with("Could not ship campaign \"Release\" (qst_c1): ")) << last_text();
  // The failed ship must leave main as it was: the old file unchanged and the campaign's file
  // absent.
  EXPECT_EQ(git::worktree::testing::read_text(repo / "README.md"), "hello\n");
  EXPECT_FALSE(stdfs::exists(repo / "feature.txt"));
  panel.services.run_services->start.pool = nullptr;
}

TEST_F(CampaignOps, AbortTidiesTheWorktrees) {
  integration_worktree();
  // The abort answers at a later frame's drain: its note comes then.
  auto abort = [&](std::string_view id) {
    // The note is recognised by the transcript growing past this count and not by its text, so the
    // helper serves both the abort that works and the one that fails.
    const std::size_t before = panel.visible().transcript.entries.size();
    abort_campaign_from_panel(panel.services, panel.visible(), repo, id);
    drain_until([&] { return panel.visible().transcript.entries.size() > before; });
  };
  abort("qst_c1");
  EXPECT_EQ(last_text(), "Campaign aborted. Worktree tidy: removed 1 campaign worktree(s).");
  EXPECT_EQ(camp::find_campaign(repo, "qst_c1", clock)->status, camp::CampaignState::Aborted);
  abort("qst_gone");
  EXPECT_EQ(last_text(), "Couldn't abort the campaign: Campaign not found.");
  EXPECT_EQ(panel.visible().transcript.entries.back().role, EntryRole::Error);
}

// Splits the abort into its parts by holding the project's brain lane: first the ask, with nothing
// changed yet, then the job once the lane is released, then an answer that finds no open session
// for its project.
TEST_F(CampaignOps, AnAbortAnswersAtALaterFrameAndOneWhoseProjectClosedIsDropped) {
  integration_worktree();
  // Another brain write of the project runs first: the abort waits behind
  // it while frames go on.
  auto started = std::make_shared<testing::Signal>(), go = std::make_shared<testing::Signal>();
  // Releases the lane on every way out of the test, including an ASSERT that returns early; the
  // job would otherwise be left waiting. On the normal path the signal is simply set a second
  // time.
  struct Release {
    std::shared_ptr<testing::Signal> go;
    ~Release() { go->set(); }
  } release{go};
  // The signals are captured as shared pointers by value, so they stay alive for the job even if
  // the test body has already returned.
  panel.services.jobs.brain_lanes->post(repo, [started, go] {
    started->set();
    (void)go->wait();
  });
  // The abort may only be asked once the blocker is really running, or the frames below would not
  // show an abort that is held back.
  ASSERT_TRUE(started->wait());
  const std::size_t before = panel.visible().transcript.entries.size();
  ui_.frame([&](ui::Context&) { abort_campaign_from_panel(panel.services, panel.visible(), repo, "qst_c1"); });
  for (int i = 0; i < 3; ++i) ui_.frame([&](ui::Context& ctx) { panel.drain_events(ctx, repo); });
  EXPECT_EQ(panel.visible().transcript.entries.size(), before);
  // Its Abort controls wait for the answer; a second ask meanwhile starts
  // nothing.
  EXPECT_TRUE(panel.services.campaign_aborts_in_flight.contains("qst_c1"));
  ui_.frame([&](ui::Context&) { abort_campaign_from_panel(panel.services, panel.visible(), repo, "qst_c1"); });
  // The stored status shows that the abort itself has not run, and not merely that its note is
  // late.
  EXPECT_EQ(camp::find_campaign(repo, "qst_c1", clock)->status, camp::CampaignState::ReadyForReview);
  // The project is closed before the answer: the abort is done, its note
  // has no chat to go to.
  panel.shown().folder = repo / "elsewhere";
  go->set();
  // Waits on the lane without drawing a frame, so the answer is still untaken when the single
  // drain below runs against the changed folder.
  ASSERT_TRUE(testing::wait_until([&] { return !panel.services.jobs.brain_lanes->busy(repo); }));
  ui_.frame([&](ui::Context&) { (void)drain_campaign_aborts(panel.services, panel.open_sessions()); });
  EXPECT_EQ(panel.visible().transcript.entries.size(), before);
  EXPECT_EQ(camp::find_campaign(repo, "qst_c1", clock)->status, camp::CampaignState::Aborted);
  EXPECT_TRUE(panel.services.campaign_aborts_in_flight.empty()) << "answered, even with no chat to tell";
  EXPECT_EQ(panel.services.jobs.campaign_abort->size(), 0u) << "one abort job ran";
}

// A card's facts come from a job on the project's brain lane (held here by
// another write): nothing in the asking frame, the answer at a later one,
// then kept, without another job, until the campaign's file changes.
TEST_F(CampaignOps, ACardsFactsAnswerAtALaterFrameAndAreKeptUntilTheCampaignChanges) {
  integration_worktree();
  auto started = std::make_shared<testing::Signal>(), go = std::make_shared<testing::Signal>();
  struct Release {
    std::shared_ptr<testing::Signal> go;
    ~Release() { go->set(); }
  } release{go};
  panel.services.jobs.brain_lanes->post(repo, [started, go] {
    started->set();
    (void)go->wait();
  });
  ASSERT_TRUE(started->wait());
  CampaignCardLookups& lookups = panel.campaign_views.facts;
  // The stamp is taken anew at each ask, so a campaign file saved between two asks is noticed by
  // the second one.
  const auto ask = [&] { return lookups.facts(panel.services, repo, campaign_files_stamp(repo), "qst_c1"); };
  EXPECT_EQ(ask().facts, nullptr);
  for (int i = 0; i < 3; ++i) ui_.frame([&](ui::Context&) { (void)lookups.drain(); });
  EXPECT_EQ(ask().facts, nullptr);
  EXPECT_TRUE(lookups.busy());
  go->set();
  // Waits without draining, so the drain that follows can be checked for having taken an answer.
  ASSERT_TRUE(testing::wait_until([&] { return lookups.all_answered(); }));
  ASSERT_TRUE(lookups.drain());
  CampaignCardLookups::Seen seen = ask();
  ASSERT_NE(seen.facts, nullptr);
  EXPECT_TRUE(seen.fresh);
  EXPECT_EQ(seen.facts->info.title, "Release");
  EXPECT_EQ(seen.facts->info.mission_count, 2u);
  EXPECT_EQ(seen.facts->labels.long_label, "Merge to main");
  EXPECT_EQ(camp::find_campaign(repo, "qst_c1", clock)->approach, camp::CampaignApproach::Isolated)
      << "the lookup records the approach";
  // The lookup wrote the approach into the campaign's file and so moved its stamp. If that write
  // counted as a change, the ask above would have started another lookup, and each answer would
  // bring on the next.
  EXPECT_FALSE(lookups.busy()) << "its own record asks for no second lookup";

  // Another title: the old facts meanwhile, the new ones once answered.
  camp::Campaign c = *camp::find_campaign(repo, "qst_c1", clock);
  // The copy was read after the approach was recorded, so the title is the only thing that changes
  // in the file.
  c.title = "Release two";
  ASSERT_TRUE(camp::save_campaigns(repo, {c}, clock, sink));
  seen = ask();
  ASSERT_NE(seen.facts, nullptr);
  // Facts can be present and still not fresh: a card keeps showing the old title while this ask
  // has the new lookup started.
  EXPECT_FALSE(seen.fresh);
  EXPECT_EQ(seen.facts->info.title, "Release");
  ASSERT_TRUE(testing::wait_until([&] { return lookups.all_answered(); }));
  ASSERT_TRUE(lookups.drain());
  EXPECT_EQ(ask().facts->info.title, "Release two");
  EXPECT_TRUE(ask().fresh);
}

// The order is the mission's route, then the campaign's, then the agent as given. The answer has
// three forms: an error, an agent carrying the chosen route, or an empty optional when no route is
// set and no agent was passed in.
TEST_F(CampaignOps, TheFirstRouteThatIsSetDecides) {
  save_campaign(camp::CampaignState::Running, "grok");
  // A local copy: the routes and efforts set on it below are never saved, as the function takes
  // the mission as an argument. The campaign's route, in contrast, is read from disk and has to be
  // saved.
  brain::rpg::Quest mission = store->load(repo).quests[0];
  agent::roster::Agent agent;
  agent.id = "ada";
  agent.model = "copilot";

  // The campaign's route (a provider without model) is always usable.
  panel.services.reasoning_effort = agent::ReasoningEffort::High;
  auto resolved = resolve_mission_run_route(panel.services, panel.visible(), repo, "qst_c1", mission, agent);
  ASSERT_TRUE(resolved) << resolved.error().message;
  ASSERT_TRUE(resolved->has_value());
  // The agent came in with a model of its own, so this value shows the campaign's route replacing
  // it.
  EXPECT_EQ((*resolved)->model, "grok");
  EXPECT_EQ(panel.visible().prompts.next_run_effort, static_cast<std::uint8_t>(agent::ReasoningEffort::High));

  // The mission's own route wins, and is not connected: no fallback.
  mission.model_route = "codex:o3";
  mission.reasoning_effort = brain::rpg::ReasoningEffort::Low;
  // Planted so that a write on the failing path would show. The mission now asks for low effort,
  // which would land here if the effort were set before the route had been checked.
  panel.visible().prompts.next_run_effort = 255;
  resolved = resolve_mission_run_route(panel.services, panel.visible(), repo, "qst_c1", mission, agent);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().message,
            "mission model route \"codex:o3\" is unavailable: the provider, account, or model is not connected. "
            "Connect that route or clear the override.");
  EXPECT_EQ(panel.visible().prompts.next_run_effort, 255);  // untouched on failure

  // A provider and a colon with nothing after it is refused with its own reason, although the same
  // provider without the colon is accepted as the agent's model above.
  mission.model_route = "copilot:";
  resolved = resolve_mission_run_route(panel.services, panel.visible(), repo, "qst_c1", mission, std::nullopt);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().message,
            "mission model route \"copilot:\" is unavailable: copilot bindings need a model after ':'. Connect that "
            "route or clear the override.");

  // No route anywhere: the agent as given, the mission's effort.
  mission.model_route.reset();
  save_campaign(camp::CampaignState::Running);
  resolved = resolve_mission_run_route(panel.services, panel.visible(), repo, "qst_c1", mission, std::nullopt);
  ASSERT_TRUE(resolved);
  EXPECT_FALSE(resolved->has_value());
  // The panel's setting is still high from the first case, so low shows that the mission's own
  // effort goes before it.
  EXPECT_EQ(panel.visible().prompts.next_run_effort, static_cast<std::uint8_t>(agent::ReasoningEffort::Low));

  resolved = resolve_mission_run_route(panel.services, panel.visible(), repo, "qst_gone", mission, std::nullopt);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().message, "campaign qst_gone no longer exists");
}

TEST_F(CampaignOps, LabelsAndCards) {
  // Not recorded and no integration worktree: recorded serial.
  EXPECT_EQ(campaign_finish_action(panel.services, repo, "qst_c1").long_label, "Commit / finalize");
  // Asking for the label is not a pure read: it writes the approach it worked out into the
  // campaign's file.
  EXPECT_EQ(camp::find_campaign(repo, "qst_c1", clock)->approach, camp::CampaignApproach::Serial);
  EXPECT_EQ(campaign_finish_action(panel.services, std::nullopt, "qst_c1").location, "bytes on: main");
  EXPECT_EQ(notification_project_label(panel.shown()), repo.filename().string());
  // With neither a project folder nor a session folder left, the label falls back to the fixed
  // application name.
  panel.visible().project_folder.reset();
  panel.shown().folder.clear();
  EXPECT_EQ(notification_project_label(panel.shown()), "Vessarin");

  const CampaignCardInfo info{"qst_c1", "Release", "Ship it", 2, true};
  const agent::ev::CampaignCard card = campaign_card_event(info, "review", "bytes on: main \u00b7 serial", false);
  // The kind is worked out by the function, as no argument holds that word, while the status is
  // the text passed in. The last argument comes back as promote_is_merge.
  EXPECT_EQ(card.kind, "ready_for_review");
  EXPECT_EQ(card.status, "review");
  EXPECT_EQ(card.mission_count, 2u);
  EXPECT_EQ(card.promote_is_merge, false);
}

TEST_F(CampaignOps, AnIsolatedCampaignWithoutApproachIsRecordedIsolated) {
  integration_worktree();
  // The campaign is the same as in the serial case; only the integration worktree differs. Its
  // presence alone turns the action into a merge and the recorded approach into isolated.
  const brain::missions::FinishLabel labels = campaign_finish_action(panel.services, repo, "qst_c1");
  EXPECT_EQ(labels.long_label, "Merge to main");
  EXPECT_TRUE(labels.merges);
  EXPECT_EQ(camp::find_campaign(repo, "qst_c1", clock)->approach, camp::CampaignApproach::Isolated);
}

TEST_F(CampaignOps, ReadyAnnouncementPostsTheMessageAndTheCard) {
  announce_campaign_ready(panel.services, panel.shown(), repo, "qst_c1",
                          campaign_ready_announcement(missions.get(), repo, "qst_c1", clock,
                                                      "Campaign ready for review.", "Release is ready"));
  // No frame is drained in between, so both entries are posted by the call itself, the message
  // before the card.
  ASSERT_EQ(panel.visible().transcript.entries.size(), 2u);
  EXPECT_EQ(panel.visible().transcript.entries[0].text, "Campaign ready for review.");
  EXPECT_EQ(panel.visible().transcript.entries[1].role, EntryRole::Summary);
  // An ASSERT, because the lines below reach through both pointers.
  ASSERT_TRUE(panel.visible().transcript.entries[1].notice && panel.visible().transcript.entries[1].notice->campaign);
  EXPECT_EQ(panel.visible().transcript.entries[1].notice->campaign->id, "qst_c1");
  EXPECT_TRUE(panel.visible().transcript.entries[1].notice->campaign->finished);
  EXPECT_EQ(panel.visible().transcript.entries[1].notice->campaign->title, "Release");
  EXPECT_EQ(panel.visible().transcript.entries[1].notice->campaign->mission_count, 2u);
}

// The announcement reads the campaign where it is made (the conductor's
// pass job): its labels and the integration branch a draft PR opens from.
TEST_F(CampaignOps, TheReadyAnnouncementCarriesTheLabelsAndTheIntegrationBranch) {
  conductor_effect::AnnounceReady serial = campaign_ready_announcement(missions.get(), repo, "qst_c1", clock, "m", "b");
  EXPECT_FALSE(serial.integration_branch);
  EXPECT_FALSE(serial.labels.merges);
  const git::worktree::CampaignWorktree made = integration_worktree();
  camp::Campaign c = *camp::find_campaign(repo, "qst_c1", clock);
  // Saving takes the whole list of campaigns, so the campaign is read back, changed in this one
  // field and stored again with the rest intact.
  c.approach = camp::CampaignApproach::Isolated;
  ASSERT_TRUE(camp::save_campaigns(repo, {c}, clock, sink));
  conductor_effect::AnnounceReady isolated = campaign_ready_announcement(missions.get(), repo, "qst_c1", clock, "m", "b");
  EXPECT_EQ(isolated.integration_branch, made.branch);
  EXPECT_TRUE(isolated.labels.merges);
  EXPECT_EQ(isolated.title, "Release");
}

}  // namespace
}  // namespace vessarin::agent_panel
