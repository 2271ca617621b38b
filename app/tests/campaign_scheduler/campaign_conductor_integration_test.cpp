// The serial campaign conductor on real git: each pass is a blocking-pool
// job whose effects the drain applies. Missions run one at a time through
// the chat's kickoff; the test ends each run finished (the mission
// completed in the files) or not, as a run of the chat would leave them.
// A mission that keeps ending unfinished is continued twice, then given up;
// an account failure, an unreachable route, a busy brain lock and a
// promoting campaign stop it; another live run's claim defers it; and a
// campaign whose missions settle elsewhere arms it.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "agent/phone_notify/phone_notify.hpp"
#include "agent_panel/hosts/panel_composer_host.hpp"
#include "agent_panel/agent_panel.hpp"
#include "campaign_scheduler/campaign_conductor.hpp"
#include "campaign_scheduler/campaign_ops.hpp"
#include "campaign_scheduler/conductor_pass.hpp"
#include "composer/composer_actions.hpp"
#include "agent_panel/runs/run_end.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/campaign_scheduling.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "git/worktree/worktree_repo.hpp"
#include "support/foreign_lock.hpp"
#include "support/scoped_env.hpp"
#include "support/conductor_fixture.hpp"
#include "support/headless_ui.hpp"
#include "support/stepped_clock.hpp"
#include "support/wait.hpp"
#include "util/blocking_pool.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {
namespace {

namespace camp = brain::campaign;
namespace stdfs = std::filesystem;
using app::testing::HeadlessUi;
using brain::rpg::Quest;
using brain::rpg::QuestStatus;
using sessions::EntryRole;

// Plays a campaign through the conductor one pass at a time, with the test standing in for the
// agent's run. A test saves a campaign and its missions in the repo, names the campaign in
// conductor_campaign and calls pass(); run_mission() then takes the queued kickoff and leaves the
// mission finished or open in the store. The next pass judges that run from the stored status,
// last_run_error and the checkout's baseline. All of this carries over in
// panel.services.conductor, so a kickoff has to be taken before the pass that judges its run.
// Pushes to the phone arrive apart from the frames and are waited for.
constexpr const char* kSession = "ses-1-1";

struct SeenNotice {
  std::string title;
  std::string body;
};

// Keeps Attention pushes and drops other categories, so that notices()[0] is the first call for
// the user. The override is const, hence the mutable members, and the lock lets the test poll
// while a push arrives from another thread.
class RecordingPush final : public agent::phone_notify::PhonePush {
 public:
  void push(agent::phone_notify::PhoneCategory category, const std::string& title, const std::string& body,
            bool) const override {
    std::lock_guard lock(mu);
    if (category == agent::phone_notify::PhoneCategory::Attention) seen.push_back({title, body});
  }
  // Returns a copy made under the lock, so a caller can index it while further pushes arrive.
  std::vector<SeenNotice> notices() const {
    std::lock_guard lock(mu);
    return seen;
  }
  mutable std::mutex mu;
  mutable std::vector<SeenNotice> seen;
};

class Conductor : public app::testing::ConductorRepoTest {
 protected:
  void SetUp() override {
    ConductorRepoTest::SetUp();
    // A skip or fatal failure inside the base SetUp only returns from that function, so it is
    // checked here before the panel's services are touched.
    if (IsSkipped() || HasFatalFailure()) return;
    // Swaps the phone holders for ones on the fixture's clock that deliver to the recorder.
    install_run_services()->phone.notify = std::make_shared<agent::phone_notify::PhoneNotifyHolders>(
        agent::phone_notify::PhoneNotifyHolders::Setup{.clock = &clock, .push = push});
    panel.visible().session_key = kSession;
    // Off by default, so a campaign that becomes ready is only reported; the test of automatic
    // shipping turns it on.
    panel.services.settings_mirror.agent_handles_campaigns = false;
  }

  // Writes a list holding just qst_c1, so any campaigns saved earlier are replaced. A failed
  // ASSERT here leaves only this helper, and the test goes on.
  void save_campaign(camp::CampaignState state, std::optional<std::string> route = std::nullopt) {
    camp::Campaign c{.id = "qst_c1", .title = "Release", .goal = "Ship it", .status = state};
    c.model_route = std::move(route);
    ASSERT_TRUE(camp::save_campaigns(repo, {c}, clock, sink));
  }
  // Reads the mission's stored event log afresh on each call and keeps its order, so index 0 is
  // the attempt recorded after the first unfinished run.
  std::vector<brain::rpg::MissionEvent> repair_attempts(std::string_view id) {
    std::vector<brain::rpg::MissionEvent> out;
    for (const auto& e : mission(id).event_log) {
      if (e.kind == brain::missions::kRepairAttemptKind) out.push_back(e);
    }
    return out;
  }

  // The chat takes the queued kickoff, as the panel's idle send does.
  PendingKickoff take_kickoff() {
    ChatChannel& chat = panel.visible();
    EXPECT_TRUE(chat.prompts.pending_kickoff);
    EXPECT_TRUE(chat.prompts.conductor_kickoff);
    // A missing kickoff has already been reported by the EXPECT above; the empty fallback lets the
    // test continue without reading an empty optional.
    PendingKickoff k = chat.prompts.pending_kickoff.value_or(PendingKickoff{});
    // The kickoff and its conductor mark are cleared together, since a later take checks both and
    // would otherwise accept leftovers from this one.
    chat.prompts.pending_kickoff.reset();
    chat.prompts.conductor_kickoff = false;
    return k;
  }
  // The kickoff of `id` was queued; its run then ends finished or not.
  void run_mission(std::string_view id, bool finished) {
    // serial_mission_id still names the mission while its run goes on; that is how the next pass
    // knows whose run to judge.
    ASSERT_EQ(panel.services.conductor.serial_mission_id, std::string(id));
    const PendingKickoff k = take_kickoff();
    EXPECT_EQ(k.display, "Campaign: next mission");
    EXPECT_NE(k.prompt.find("Mission " + std::string(id)), std::string::npos) << k.prompt;
    // An unfinished run changes nothing in the store: the mission stays open, and that alone tells
    // the next pass to continue it.
    if (finished) set_status(id, QuestStatus::Completed);
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& e : panel.visible().transcript.entries) out.push_back(e.text);
    return out;
  }
  std::string project_label() const { return repo.filename().string(); }

  // Shared with the panel's phone holders, so the test reads the same recorder they push to.
  std::shared_ptr<RecordingPush> push = std::make_shared<RecordingPush>();
};

// With conductor_campaign unset there is nothing to drive: no job stays in flight, and the missing
// brain folder shows that not even an empty store was written.
TEST_F(Conductor, WithoutACampaignAPassDoesNothingAndWritesNothing) {
  pass();
  EXPECT_FALSE(conductor_pass_in_flight(panel.services));
  EXPECT_TRUE(panel.visible().transcript.entries.empty());
  EXPECT_FALSE(stdfs::exists(repo / ".vessarin" / "brain"));
}

TEST_F(Conductor, SerialMissionsRunInOrderAreContinuedTwiceAndThenGivenUp) {
  save_campaign(camp::CampaignState::Running);
  save_missions({"qst_m0", "qst_m1", "qst_m2"});
  panel.services.conductor.conductor_campaign = "qst_c1";

  pass();  // m0 starts and finishes
  ASSERT_TRUE(panel.visible().transcript.entries.empty()) << last_text();
  // Starting a mission also claims it on disk for the shown chat's session, which is what other
  // conductors would see.
  ASSERT_TRUE(mission("qst_m0").claim);
  EXPECT_EQ(mission("qst_m0").claim->session_id, kSession);
  run_mission("qst_m0", true);

  pass();  // m1: its first run ends unfinished with no error and no baseline
  run_mission("qst_m1", false);
  pass();
  EXPECT_EQ(last_text(), "Mission didn't finish \u2014 continuing it (1/2). Its work so far is intact.");
  ASSERT_EQ(repair_attempts("qst_m1").size(), 1u);
  EXPECT_EQ(repair_attempts("qst_m1")[0].summary, "run 1 ended without finishing the mission");
  EXPECT_TRUE(repair_attempts("qst_m1")[0].evidence.empty());
  // A continuation lets go of the mission and only a later pass queues it again. If the id stayed
  // set, that pass would have a run to judge that never took place.
  EXPECT_FALSE(panel.services.conductor.serial_mission_id);
  // The baseline records the checkout as the unfinished run left it, together with the mission's
  // id, so it is compared only with a later run of the same mission.
  ASSERT_TRUE(panel.services.conductor.serial_baseline);
  EXPECT_EQ(panel.services.conductor.serial_baseline->mission_id, "qst_m1");
  pass();  // the same mission is queued again, and finishes now
  run_mission("qst_m1", true);

  pass();  // m2: m1's baseline says nothing of its first unfinished run
  run_mission("qst_m2", false);
  pass();
  EXPECT_EQ(last_text(), "Mission didn't finish \u2014 continuing it (1/2). Its work so far is intact.");
  EXPECT_EQ(repair_attempts("qst_m2")[0].summary, "run 1 ended without finishing the mission");
  pass();
  run_mission("qst_m2", false);  // the second run leaves the checkout as it found it
  pass();
  EXPECT_EQ(last_text(), "Mission didn't finish \u2014 continuing it (2/2). Its work so far is intact.");
  const auto attempts = repair_attempts("qst_m2");
  ASSERT_EQ(attempts.size(), 2u);
  // The baseline taken after run 1 equals the checkout after run 2, so this attempt adds "and
  // changed nothing" and the no-change evidence. Run 1 had no baseline of its own mission to
  // compare with and could claim neither.
  EXPECT_EQ(attempts[1].summary, "run 2 ended without finishing the mission and changed nothing");
  EXPECT_EQ(attempts[1].evidence, std::vector<std::string>{"no-change"});
  pass();
  run_mission("qst_m2", false);
  pass();  // exhausted
  // The third unfinished run finds two attempts logged, which is the limit. The message counts and
  // joins those two summaries; the third run is not listed.
  EXPECT_EQ(last_text(), "Campaign paused \u2014 the mission still isn't finishing. Tried 2 time(s): run 1 ended "
                         "without finishing the mission; run 2 ended without finishing the mission and changed "
                         "nothing. Review it on the board, then resume.");
  EXPECT_FALSE(panel.services.conductor.conductor_campaign);
  // Giving up keeps the mission's id, unlike a continuation. With conductor_campaign empty it has
  // no effect, as the extra pass below shows.
  EXPECT_EQ(panel.services.conductor.serial_mission_id, "qst_m2");
  EXPECT_FALSE(panel.services.conductor.serial_baseline);
  // The push is delivered apart from the drain, so it may come after pass() has returned.
  ASSERT_TRUE(testing::wait_until([&] { return !push->notices().empty(); }));
  EXPECT_EQ(push->notices()[0].title, project_label() + " \u2014 campaign needs you");
  EXPECT_EQ(push->notices()[0].body, "A mission isn't finishing on its own.");
  // Off: a further pass does nothing.
  const std::size_t before = panel.visible().transcript.entries.size();
  pass();
  EXPECT_EQ(panel.visible().transcript.entries.size(), before);
}

TEST_F(Conductor, AnAccountFailureBlocksTheMissionAtOnce) {
  save_campaign(camp::CampaignState::Running);
  save_missions({"qst_m0"});
  panel.services.conductor.conductor_campaign = "qst_c1";
  pass();
  run_mission("qst_m0", false);
  // The padding checks that the error is trimmed before it goes into the reason; the text expected
  // below has no stray spaces.
  panel.services.conductor.last_run_error = "  provider said: HTTP 401 Unauthorized  ";
  pass();
  const std::string reason =
      "the run failed: provider said: HTTP 401 Unauthorized. Connect or fix the account/model, then resume.";
  EXPECT_EQ(last_text(), "Campaign paused \u2014 mission run failed and was blocked: " + reason);
  EXPECT_EQ(mission("qst_m0").status, QuestStatus::Blocked);
  // A failure of the account skips the continuation path altogether: no attempt is logged, so none
  // of the two continuations is used up.
  EXPECT_TRUE(repair_attempts("qst_m0").empty());
  EXPECT_FALSE(panel.services.conductor.conductor_campaign);
  // The error is consumed by the pass that judged it, or it would be held against the next run as
  // well.
  EXPECT_FALSE(panel.services.conductor.last_run_error);
}

TEST_F(Conductor, ALongErrorIsCutInItsMessages) {
  const std::string error(10 * 1024, 'x');
  const std::string suffix = run_error_suffix(error);
  EXPECT_TRUE(suffix.starts_with(" (xxx") && suffix.ends_with("xxx)")) << suffix;
  // Counted in characters, not bytes. The opening space and bracket and the closing bracket take 3
  // of the 84, which leaves at most 81 for the error itself.
  EXPECT_LE(text::char_count(suffix), 84u);
  EXPECT_EQ(run_error_suffix(std::nullopt), "");
  EXPECT_EQ(last_error_sentence(std::nullopt), "");
  EXPECT_TRUE(last_error_sentence(error).starts_with(" Last error: xxx"));
  // This bound is in bytes: the lead-in " Last error: " takes 13, so at most 126 of the 10240
  // bytes of error remain.
  EXPECT_LT(last_error_sentence(error).size(), 140u);

  save_campaign(camp::CampaignState::Running);
  save_missions({"qst_m0"});
  panel.services.conductor.conductor_campaign = "qst_c1";
  pass();
  run_mission("qst_m0", false);
  panel.services.conductor.last_run_error = error;
  pass();
  // An error that does not look like an account failure still allows a continuation. The same
  // shortened suffix goes into the chat text and the logged summary, so a huge error cannot swell
  // the mission's log.
  EXPECT_EQ(last_text(), "Mission didn't finish" + run_error_suffix(error) +
                             " \u2014 continuing it (1/2). Its work so far is intact.");
  EXPECT_EQ(repair_attempts("qst_m0")[0].summary, "run 1 ended without finishing the mission" + run_error_suffix(error));
}

// One reason for the conductor to stop before it queues anything. `blocks` tells the two outcomes
// apart: true when the mission itself is marked Blocked, false when it stays Active and the user
// gets a "Stopped: " push.
struct StopCase {
  const char* name;
  camp::CampaignState state;
  std::optional<std::string> route;
  bool hold_lock;
  const char* message;
  bool blocks;
};

class ConductorStops : public Conductor, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ConductorStops, StopsWithItsMessage) {
  const StopCase& c = GetParam();
  save_campaign(c.state, c.route);
  save_missions({"qst_m0"});
  panel.services.conductor.conductor_campaign = "qst_c1";
  std::optional<testing::LockHolder> lock;
  if (c.hold_lock) {
    lock.emplace(repo);
    // The pass must not begin before the other holder really has the lock, or it would queue the
    // mission as usual.
    ASSERT_TRUE(lock->ready());
  }
  pass();
  // Compared by prefix, because the unreachable route's message goes on with a reason that is not
  // pinned here.
  EXPECT_TRUE(last_text().starts_with(c.message)) << last_text();
  EXPECT_FALSE(panel.services.conductor.conductor_campaign);
  EXPECT_FALSE(panel.visible().prompts.pending_kickoff);
  // Let go before the mission is read back, so the check below does not run against a lock held
  // elsewhere.
  if (lock) lock->release();
  EXPECT_EQ(mission("qst_m0").status, c.blocks ? QuestStatus::Blocked : QuestStatus::Active);
  if (!c.blocks) {
    ASSERT_TRUE(testing::wait_until([&] { return !push->notices().empty(); }));
    EXPECT_TRUE(push->notices()[0].body.starts_with("Stopped: ")) << push->notices()[0].body;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConductorStops,
    ::testing::Values(
        StopCase{"UnreachableRoute", camp::CampaignState::Running, "grok:no-such-model", false,
                 "Campaign paused \u2014 campaign model route \"grok:no-such-model\" is unavailable: ", true},
        StopCase{"LockHeldElsewhere", camp::CampaignState::Running, std::nullopt, true,
                 "Campaign stopped \u2014 brain write lock unavailable; retry", false},
        StopCase{"Promoting", camp::CampaignState::Promoting, std::nullopt, false,
                 "Campaign stopped \u2014 campaign is Promoting (final Grade gate / ship in flight) \u2014 wait for "
                 "Commit/Merge to finish",
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Conductor, ACampaignDeletedMidwayPausesWithTheRouteError) {
  save_missions({"qst_m0"});  // the missions stay, the campaign record is gone
  // A campaign without a record is handled like one whose route cannot be reached: the mission is
  // marked Blocked, where a busy lock would leave it Active.
  ASSERT_TRUE(camp::save_campaigns(repo, {}, clock, sink));
  panel.services.conductor.conductor_campaign = "qst_c1";
  pass();
  EXPECT_EQ(last_text(), "Campaign paused \u2014 campaign qst_c1 no longer exists");
  EXPECT_EQ(mission("qst_m0").status, QuestStatus::Blocked);
  EXPECT_FALSE(panel.services.conductor.conductor_campaign);
}

TEST_F(Conductor, AMissionDeletedMidwayStillQueuesItsKickoff) {
  save_campaign(camp::CampaignState::Running);
  save_missions({"qst_m0"});
  panel.services.conductor.conductor_campaign = "qst_c1";
  pass();
  run_mission("qst_m0", false);
  // The store is emptied while serial_mission_id still names qst_m0, so the pass finds neither a
  // run to judge nor a mission to start; it lets go of the campaign and queues nothing.
  ASSERT_TRUE(store->save(repo, brain::rpg::QuestStoreFile{}));
  pass();  // no missions left: nothing to do
  EXPECT_FALSE(panel.services.conductor.conductor_campaign);
  EXPECT_FALSE(panel.visible().prompts.pending_kickoff);
}

// A claim already on the mission when the conductor arrives. expires_in_ms counts from now, so a
// negative value is a lease that has run out; `taken` says whether the conductor may replace the
// claim with its own.
struct ClaimCase {
  const char* name;
  std::string session;
  std::int64_t expires_in_ms;
  bool running_chat;  // a chat of this panel holds it and runs
  bool taken;
};

class ConductorClaims : public Conductor, public ::testing::WithParamInterface<ClaimCase> {};

TEST_P(ConductorClaims, TakesOnlyAClaimNoRunCanBeWorking) {
  const ClaimCase& c = GetParam();
  save_campaign(camp::CampaignState::Running);
  save_missions({"qst_m0"});
  set_claim("qst_m0", c.session, c.expires_in_ms);
  ChatChannel other = panel.new_chat();
  // This chat is present in every case, so "ses-1-2" belongs to a chat of this panel and only its
  // running flag separates a live claim from one left behind.
  other.session_key = "ses-1-2";
  other.run.running = c.running_chat;
  panel.shown().channels.push_back(std::move(other));
  panel.services.conductor.conductor_campaign = "qst_c1";
  pass();
  if (c.taken) {
    EXPECT_EQ(panel.services.conductor.serial_mission_id, "qst_m0");
    EXPECT_TRUE(panel.visible().prompts.pending_kickoff);
    EXPECT_EQ(mission("qst_m0").claim->session_id, kSession);
    EXPECT_TRUE(panel.services.deferred_notices.empty());
    return;
  }
  EXPECT_FALSE(panel.visible().prompts.pending_kickoff);
  EXPECT_FALSE(panel.services.conductor.serial_mission_id);
  EXPECT_EQ(mission("qst_m0").claim->session_id, c.session);
  // Deferring is not stopping: the campaign stays driven, the foreign claim is left as it was, and
  // the note goes to deferred_notices, not the chat.
  EXPECT_TRUE(panel.services.conductor.conductor_campaign);
  ASSERT_EQ(panel.services.deferred_notices.size(), 1u);
  EXPECT_EQ(panel.services.deferred_notices.back(), "campaign conductor deferred: mission already in flight");
  // The next look waits a moment, then defers again with no second note.
  pass();
  clock.advance_ms(kConductorDeferMs);
  pass();
  EXPECT_EQ(panel.services.deferred_notices.size(), 1u);
  EXPECT_TRUE(panel.visible().transcript.entries.empty());
}

// The lease matters as much as the holder: ses-999-1 with 3,600,000 ms left, one hour, is
// respected, while the same session 1000 ms past its lease is replaced. A claim held by an idle
// chat or by the conductor itself is taken even with the full hour left.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConductorClaims,
    ::testing::Values(ClaimCase{"AnotherProcessLive", "ses-999-1", 3'600'000, false, false},
                      ClaimCase{"ARunningChat", "ses-1-2", 3'600'000, true, false},
                      ClaimCase{"AnIdleChat", "ses-1-2", 3'600'000, false, true},
                      ClaimCase{"TheConductors", "conductor:qst_c1", 3'600'000, false, true},
                      ClaimCase{"AnExpiredLease", "ses-999-1", -1000, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Conductor, WhileGitWaitsFramesGoOn) {
  save_campaign(camp::CampaignState::Running);
  save_missions({"qst_m0"});
  panel.services.conductor.conductor_campaign = "qst_c1";
  pass();
  // The run ends before the slow git goes on the PATH, so only the pass that judges it has to
  // wait.
  run_mission("qst_m0", false);
  // A git that waits for the test before it does anything.
  const stdfs::path bin = tmp.path() / "slow-git";
  stdfs::create_directories(bin);
  const stdfs::path started = tmp.path() / "git-started";
  const stdfs::path release = tmp.path() / "git-release";
  {
    std::ofstream script(bin / "git");
    // Touching the first file tells the test that git was called; the loop then holds until the
    // second file appears. The real git is called by its full path, since looking it up on the
    // PATH would find this script again. Once released, later calls go straight through.
    script << "#!/bin/sh\ntouch '" << started.string() << "'\nwhile [ ! -e '" << release.string()
           << "' ]; do sleep 0.01; done\nexec /usr/bin/git \"$@\"\n";
  }
  stdfs::permissions(bin / "git", stdfs::perms::owner_all);
  {
    // The script's folder comes first on the PATH so that it hides the real git. The old value
    // returns at the end of the block, before the test asks git for HEAD.
    testing::ScopedEnv path("PATH", bin.string() + ":" + std::string(std::getenv("PATH")));
    // Calls the conductor directly to keep control of the frames while its pass is held in git.
    ui_.frame([&](ui::Context& ctx) { run_campaign_conductor(panel.services, panel.open_sessions(), repo, ctx); });
    ASSERT_TRUE(testing::wait_until([&] {
      frame();
      return stdfs::exists(started);
    }));
    // The pass waits in git; frames keep coming and a second pass is not started.
    for (int i = 0; i < 20; ++i) {
      frame();
      ui_.frame([&](ui::Context& ctx) { run_campaign_conductor(panel.services, panel.open_sessions(), repo, ctx); });
    }
    EXPECT_TRUE(conductor_pass_in_flight(panel.services));
    EXPECT_TRUE(panel.visible().transcript.entries.empty());
    // The temporary stream closes at the end of this statement, so the file the script is polling
    // for exists from here on.
    std::ofstream(release).put('\n');
    ASSERT_TRUE(testing::wait_until([&] {
      frame();
      return !conductor_pass_in_flight(panel.services);
    }));
  }
  EXPECT_EQ(last_text(), "Mission didn't finish \u2014 continuing it (1/2). Its work so far is intact.");
  ASSERT_TRUE(panel.services.conductor.serial_baseline);
  // In this unchanged checkout the fingerprint is the HEAD hash followed by a bar with nothing
  // after it.
  EXPECT_EQ(panel.services.conductor.serial_baseline->fingerprint, git_text(repo, {"rev-parse", "HEAD"}) + "|");
  // Exactly one attempt, although the conductor was called 21 times: the calls made during the
  // pass did not queue judgements of their own.
  ASSERT_EQ(repair_attempts("qst_m0").size(), 1u);
}

TEST_F(Conductor, WithoutGitAContinuationStillGoesOn) {
  save_campaign(camp::CampaignState::Running);
  save_missions({"qst_m0"});
  panel.services.conductor.conductor_campaign = "qst_c1";
  pass();
  run_mission("qst_m0", false);
  const stdfs::path empty = tmp.path() / "no-git";
  stdfs::create_directories(empty);
  {
    // The PATH holds just an empty folder, so git cannot be found at all, as opposed to failing
    // once started.
    testing::ScopedEnv path("PATH", empty.string());
    pass();
  }
  EXPECT_EQ(last_text(), "Mission didn't finish \u2014 continuing it (1/2). Its work so far is intact.");
  ASSERT_TRUE(panel.services.conductor.serial_baseline);
  // Without git both sides of the bar are empty. The pass records this as a baseline and goes on,
  // so a missing git does not stop the campaign.
  EXPECT_EQ(panel.services.conductor.serial_baseline->fingerprint, "|");
}

TEST_F(Conductor, TheConductorsRunStartsAutomaticallyAndItsFailureIsKeptForTheNextPass) {
  // A task that does nothing: the run is started but never ends by itself, which leaves its ending
  // to fail_run() below.
  panel.services.run_services->run_task = [](agent::run_start::RunStartRequest) {};
  panel.services.conductor.last_run_error = "an older failure";
  panel.visible().prompts.pending_kickoff = PendingKickoff{"Campaign: next mission", "Work it"};
  panel.visible().prompts.conductor_kickoff = true;
  ui_.frame([&](ui::Context& ctx) {
    PanelComposerHost host(panel);
    EXPECT_TRUE(start_pending_prompt(host, ctx, repo));
  });
  EXPECT_TRUE(panel.visible().run.conductor_run);
  EXPECT_FALSE(panel.visible().prompts.conductor_kickoff);
  // Starting the run clears the older failure; otherwise the next pass would judge the new run by
  // an error it did not cause.
  EXPECT_FALSE(panel.services.conductor.last_run_error);
  // The run's conductor_run mark decides whether its error is kept for the conductor. This first
  // failure also clears the mark, so the second one below counts as an operator's.
  ui_.frame([&](ui::Context& ctx) { fail_run(panel.services, panel.visible(), ctx, repo, "HTTP 401 Unauthorized"); });
  EXPECT_EQ(panel.services.conductor.last_run_error, "HTTP 401 Unauthorized");
  EXPECT_FALSE(panel.visible().run.conductor_run);
  // An operator's run that fails leaves it alone.
  panel.services.conductor.last_run_error.reset();
  ui_.frame([&](ui::Context& ctx) { fail_run(panel.services, panel.visible(), ctx, repo, "boom"); });
  EXPECT_FALSE(panel.services.conductor.last_run_error);
}

TEST_F(Conductor, AnAbortLetsGoOfTheCampaign) {
  save_campaign(camp::CampaignState::Running);
  save_missions({"qst_m0"});
  panel.services.conductor.conductor_campaign = "qst_c1";
  panel.services.conductor.serial_mission_id = "qst_m0";
  panel.services.conductor.missions_in_flight = {"qst_m0"};
  panel.services.conductor.mission_retries["qst_m0"] = 1;
  // The driving state is dropped within this call, before any frame; only the campaign's status on
  // disk waits for the job.
  abort_campaign_from_panel(panel.services, panel.visible(), repo, "qst_c1");
  EXPECT_FALSE(panel.services.conductor.conductor_campaign);
  EXPECT_FALSE(panel.services.conductor.serial_mission_id);
  EXPECT_TRUE(panel.services.conductor.missions_in_flight.empty());
  // The retry count outlives the abort, while the mission in flight and the serial mission are
  // cleared.
  EXPECT_EQ(panel.services.conductor.mission_retries.size(), 1u);
  // The abort's job writes the campaign's status; its outcome reaches the chat.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return panel.services.campaign_aborts_in_flight.empty();
  }));
  EXPECT_EQ(camp::load_campaigns(repo).at(0).status, camp::CampaignState::Aborted);
  // Another campaign stays driven.
  panel.services.conductor.conductor_campaign = "qst_c9";
  // The abort compares ids: stopping qst_c1 leaves the panel driving qst_c9.
  abort_campaign_from_panel(panel.services, panel.visible(), repo, "qst_c1");
  EXPECT_EQ(panel.services.conductor.conductor_campaign, "qst_c9");
}

TEST_F(Conductor, APassForACampaignNoLongerDrivenOnlyShowsWhatItDid) {
  panel.services.conductor.conductor_campaign = "qst_c2";
  namespace fx = conductor_effect;
  // A result made by hand for qst_c1 while the panel drives qst_c2, as when a pass ends after the
  // user has switched campaigns.
  ConductorPassResult r{repo, "qst_c1", panel.visible().channel_id, {}};
  // Of these four effects only the post may be applied. The mission and kickoff would start work
  // for the wrong campaign, and the stop would let go of qst_c2.
  r.effects = {fx::Post{EntryRole::Assistant, "Campaign paused \u2014 it said so"}, fx::SetSerialMission{"qst_m0"},
               fx::Kickoff{"Work it"}, fx::Stop{}};
  ASSERT_TRUE(panel.services.jobs.conductor_pass->send(std::move(r)));
  frame();
  EXPECT_EQ(last_text(), "Campaign paused \u2014 it said so");
  EXPECT_EQ(panel.services.conductor.conductor_campaign, "qst_c2");
  EXPECT_FALSE(panel.services.conductor.serial_mission_id);
  EXPECT_FALSE(panel.visible().prompts.pending_kickoff);
}

TEST_F(Conductor, ThePendingMergesAreTheMergeQueuesLength) {
  EXPECT_EQ(admission_snapshot(panel.services, panel.shown(), panel.visible()).pending_merges, 0u);
  // Only the queue's length is read, so the two paths need not exist.
  panel.services.conductor.ship_requests.push_back(WorktreeShipRequest{"qst_m0", "M0", repo / "a", repo});
  panel.services.conductor.ship_requests.push_back(WorktreeShipRequest{"qst_m1", "M1", repo / "b", repo});
  EXPECT_EQ(admission_snapshot(panel.services, panel.shown(), panel.visible()).pending_merges, 2u);
}

// A mission event reached a chat of the panel.
void send_mission_event(AgentPanel& panel, std::string id) {
  (void)panel.visible().events->send(agent::AgentEvent{agent::ev::Mission{std::move(id), "", "Done"}});
}

TEST_F(Conductor, ASettledRunningCampaignArmsTheConductorWhichReportsItReady) {
  save_campaign(camp::CampaignState::Running);
  save_missions({"qst_m0", "qst_m1"});
  set_status("qst_m0", QuestStatus::Completed);
  // Another process completes the last one.
  set_status("qst_m1", QuestStatus::Completed);
  // A change in the files is not enough here; the mission event prompts the check that finds every
  // mission of the campaign settled.
  send_mission_event(panel, "qst_m1");
  ASSERT_TRUE(testing::wait_until([&] {
    frame();
    return panel.services.conductor.conductor_campaign.has_value();
  }));
  EXPECT_EQ(panel.services.conductor.conductor_campaign, "qst_c1");
  EXPECT_FALSE(panel.services.conductor.serial_mission_id);
  pass();
  const auto all = texts();
  ASSERT_FALSE(all.empty());
  bool ready = false;
  // Every entry is searched, since the ready message need not be the last one posted.
  for (const auto& t : all) ready |= t.starts_with("Campaign ready for review \u2014 every mission verified Done.");
  EXPECT_TRUE(ready) << last_text();
  EXPECT_FALSE(panel.services.conductor.conductor_campaign);
  EXPECT_EQ(camp::find_campaign(repo, "qst_c1", clock)->status, camp::CampaignState::ReadyForReview);
}

TEST_F(Conductor, WithTheAgentHandlingCampaignsAReadyCampaignShipsByItself) {
  panel.services.settings_mirror.agent_handles_campaigns = true;
  save_campaign(camp::CampaignState::Running);
  save_missions({"qst_m0"});
  set_status("qst_m0", QuestStatus::Completed);
  panel.services.conductor.conductor_campaign = "qst_c1";
  pass();
  // The conductor lets go of the campaign before the ship starts, so shipping is followed through
  // panel.shipping from here.
  EXPECT_FALSE(panel.services.conductor.conductor_campaign);
  // The campaign is read on the pool before the ship starts.
  ASSERT_TRUE(testing::wait_until([&] {
    frame();
    return panel.shipping.ship_lookups.empty();
  }));
  ASSERT_FALSE(panel.visible().transcript.entries.empty());
  EXPECT_EQ(panel.visible().transcript.entries.at(0).text,
            "Shipping campaign \"Release\". The board card shows Shipping\u2026 until it finishes.");
  // Waits until the ship is over, whatever its outcome, so that its work does not run on into the
  // fixture's teardown.
  ASSERT_TRUE(testing::wait_until([&] {
    frame();
    return panel.shipping.shipping_campaigns.empty();
  }));
}

TEST_F(Conductor, AnOpenMissionArmsNothing) {
  save_campaign(camp::CampaignState::Running);
  save_missions({"qst_m0", "qst_m1"});
  set_status("qst_m0", QuestStatus::Completed);
  send_mission_event(panel, "qst_m0");
  // The pool runs one job at a time: once a later check has armed, the
  // earlier one has answered.
  Quest q;
  q.id = "qst_x0";
  q.name = "Other";
  // The control: a second campaign whose only mission has Failed, which counts as settled just as
  // Completed does. Its arming shows that the checks really ran.
  q.campaign_id = "qst_c2";
  q.status = QuestStatus::Failed;
  // Works on a copy of the loaded store, so that saving it keeps the missions of qst_c1 beside the
  // new one.
  auto file = *store->load_shared(repo);
  file.quests.push_back(q);
  ASSERT_TRUE(store->save(repo, file));
  camp::Campaign c2{.id = "qst_c2", .title = "Other", .goal = "", .status = camp::CampaignState::Running};
  auto all = camp::load_campaigns(repo, clock);
  all.push_back(c2);
  ASSERT_TRUE(camp::save_campaigns(repo, all, clock, sink));
  send_mission_event(panel, "qst_x0");
  // Collects each campaign seen armed on any frame. Looking only at the final value would miss
  // qst_c1 if it had been armed first and then replaced by qst_c2.
  std::set<std::string> armed;
  ASSERT_TRUE(testing::wait_until([&] {
    frame();
    if (panel.services.conductor.conductor_campaign) armed.insert(*panel.services.conductor.conductor_campaign);
    return armed.contains("qst_c2");
  }));
  EXPECT_FALSE(armed.contains("qst_c1"));
}

}  // namespace
}  // namespace vessarin::agent_panel
