// Campaign creation over real quest, campaign and artifact files: the
// CampaignPlan tool with and without an immediate start, its refusals, the
// missions it makes (dependencies, verification steps, agents, log
// entries), a campaign that vanishes while its missions are made, reopening
// and the autonomous run's prompt.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent/model/run_context.hpp"
#include "brain/missions/campaign_fixture.hpp"
#include "brain/missions/mission_threads.hpp"
#include "recall/artifacts.hpp"
#include "util/fs.hpp"

namespace vessarin::brain::missions::campaign_test {
namespace creation_test {

// Drives campaign creation from the tool's JSON arguments down to the stored files, then reads
// campaigns, quests and artifacts back to check them. Most tests go through the plan helper, which
// writes autonomy.json before it calls the tool, because a start needs both the run context's
// campaign guard and autonomy that is not paused. Others call the engine directly with ready-made
// drafts, or swap in quest files that delete campaigns.json in the middle of a creation. Mission
// order matters throughout: dependencies are given as array positions and come back as the ids of
// the missions made at those positions.
Json planned(std::string name, Json extra = Json::object()) {
  Json m = extra;
  m["name"] = std::move(name);
  return m;
}

// The quest file's writes, with campaigns.json removed before the first one.
class CampaignsVanish final : public rpg::QuestFiles {
 public:
  // Takes the real quest files to forward to, and the path of the campaign file that is to
  // disappear.
  CampaignsVanish(std::shared_ptr<rpg::QuestFiles> real, stdfs::path campaigns)
      : real_(std::move(real)), campaigns_(std::move(campaigns)) {}
  std::optional<brain::FileStamp> stamp(const stdfs::path& file) override { return real_->stamp(file); }
  Result<std::string> read(const stdfs::path& file) override { return real_->read(file); }
  Status ensure_layout(const stdfs::path& root) override { return real_->ensure_layout(root); }
  Status write(const stdfs::path& file, std::string_view bytes) override {
    std::error_code ec;
    // Runs before the forwarded write, so the campaign is gone by the time the mission is on disk.
    // Later writes find no file, and the error_code overload keeps a failed removal from throwing.
    stdfs::remove(campaigns_, ec);
    return real_->write(file, bytes);
  }
  Status copy(const stdfs::path& from, const stdfs::path& to) override { return real_->copy(from, to); }

 private:
  std::shared_ptr<rpg::QuestFiles> real_;
  stdfs::path campaigns_;
};

class CampaignCreation : public CampaignFixture {
 protected:
  // The flag lands in campaign_guard, which decides whether a plan asks for an immediate start;
  // both roots point at the same workspace.
  agent::RunContext run_context(bool agent_handles_campaigns) {
    agent::RunContext ctx;
    ctx.workspace_root = ws();
    ctx.project_root = ws();
    ctx.campaign_guard = agent_handles_campaigns;
    return ctx;
  }
  Json three_missions() {
    // The third mission names positions 0, 1 and 1 again, to show that the repeat is dropped when
    // positions become ids. The spaces around the second command test trimming, and the first
    // mission passes without a command because its words do not read as code work.
    return Json::array({planned("Write the design note", {{"description", "what the CLI does"}}),
                        planned("Build the parser", {{"verify_command", " cargo test "}}),
                        planned("Wire the CLI", {{"depends_on", {0, 1, 1}}, {"verify_command", "cargo test"}})});
  }
  // With the agent owning campaigns, and autonomy running unless `paused`.
  Result<std::string> plan(bool start, Json args, bool paused = false) {
    // Has to come before the tool call: a missing autonomy.json counts as paused, and then even
    // start = true would leave the campaign in Planning.
    set_autonomy_paused(paused);
    return campaigns().campaign_plan_tool(run_context(start), args);
  }
  void set_autonomy_paused(bool paused) {
    // The autonomy file may be the first thing written in this workspace, so its directory is made
    // here.
    stdfs::create_directories(autonomy_path(ws()).parent_path());
    // ASSERT_TRUE returns from the enclosing function without a value, so this helper has to
    // return void.
    ASSERT_TRUE(fs::write_file_atomic(autonomy_path(ws()), encode_autonomy(AutonomyConfig{.paused = paused})).ok());
  }
  std::vector<Quest> created() {
    std::vector<Quest> out;
    // Keeps the order of the quest file, which the tests rely on when they match made[0] to the
    // first planned mission.
    for (const Quest& q : missions().load_quests(ws())) {
      if (q.campaign_id) out.push_back(q);
    }
    return out;
  }
};

// Autonomy paused, in autonomy.json or by its absence (a new project's
// default): the agent's own plan starts nothing, so no worker can be set
// going, and waits for Start on the board.
TEST_F(CampaignCreation, WithAutonomyPausedTheAgentsPlanWaitsForTheBoard) {
  for (const bool written : {false, true}) {
    SCOPED_TRACE(written ? "paused in autonomy.json" : "no autonomy.json");
    // Makes the first pass a true no-file case; the error_code overload lets the removal find
    // nothing without throwing.
    std::error_code ec;
    stdfs::remove(autonomy_path(ws()), ec);
    if (written) set_autonomy_paused(true);
    // Calls the tool itself instead of plan(), which would write autonomy.json and spoil the pass
    // that needs it absent.
    auto reply = campaigns().campaign_plan_tool(run_context(true), {{"title", "CLI"}, {"missions", three_missions()}});
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_NE(reply->find("Start it from the board when you want the Conductor to run."), std::string::npos) << *reply;
    // The second pass also sees the campaign left by the first, and that one must still be in
    // Planning too.
    for (const Campaign& c : campaign::load_campaigns(ws(), clock_)) EXPECT_EQ(c.status, CampaignState::Planning);
    for (const Quest& q : created()) EXPECT_FALSE(q.claim) << q.name;
    // No mission carries a conductor claim, so there is nothing another session could disturb.
    EXPECT_FALSE(campaigns().pending_conductor_mission(ws(), "ses-lead"));
  }
}

TEST_F(CampaignCreation, APlanWithTheSettingOnIsCreatedStartedAndItsFirstMissionClaimed) {
  // Title, goal and plan are padded with spaces; the stored title and goal below have lost them.
  auto reply = plan(true, {{"title", "  CLI  "}, {"goal", " Ship the CLI "}, {"plan", "  Step one, then two.  "},
                           {"missions", three_missions()}});
  ASSERT_TRUE(reply) << reply.error().message;

  const std::vector<Campaign> all = campaign::load_campaigns(ws(), clock_);
  ASSERT_EQ(all.size(), 1u);
  const Campaign& c = all[0];
  EXPECT_EQ(c.title, "CLI");
  EXPECT_EQ(c.goal, "Ship the CLI");
  EXPECT_TRUE(c.auto_run);
  EXPECT_EQ(c.status, CampaignState::Running);
  EXPECT_TRUE(c.id.starts_with("qst_"));

  const std::vector<recall::Artifact> artifacts = recall::load_artifacts(ws());
  ASSERT_EQ(artifacts.size(), 1u);
  // The plan text is stored as an artifact of its own, and the campaign holds only that artifact's
  // id.
  EXPECT_EQ(c.plan_artifact, artifacts[0].id);
  EXPECT_EQ(artifacts[0].title, "CLI \u2014 campaign plan");
  EXPECT_EQ(artifacts[0].kind, recall::ArtifactKind::Runbook);
  EXPECT_EQ(artifacts[0].tags, (std::vector<std::string>{"campaign-plan"}));

  const std::vector<Quest> made = created();
  ASSERT_EQ(made.size(), 3u);
  for (const Quest& q : made) {
    EXPECT_EQ(q.xp_reward, 50u);
    EXPECT_EQ(q.target, 1u);
    EXPECT_EQ(q.campaign_id, c.id);
    EXPECT_EQ(q.status, QuestStatus::Active);
  }
  // New missions have no explicit column; the claimed one is at work.
  EXPECT_EQ(made[1].column, std::nullopt);
  EXPECT_EQ(made[2].column, std::nullopt);
  EXPECT_EQ(made[0].description, "what the CLI does");
  // Positions 0, 1, 1 have become two ids, in their first order and without the repeat.
  EXPECT_EQ(made[2].depends_on, (std::vector<std::string>{made[0].id, made[1].id}));
  // " cargo test " was trimmed before it was stored as a command step.
  EXPECT_EQ(made[1].verification_plan, (std::vector<rpg::VerificationStep>{{"command", "cargo test"}}));
  EXPECT_EQ(made[2].verification_plan, (std::vector<rpg::VerificationStep>{{"command", "cargo test"}}));
  EXPECT_TRUE(made[0].verification_plan.empty());
  // The first ready mission is the conductor's.
  ASSERT_TRUE(made[0].claim);
  EXPECT_EQ(made[0].claim->session_id, "conductor:" + c.id);
  // The claim lasts one hour from the fixed clock, so the expiry can be compared exactly.
  EXPECT_EQ(made[0].claim->expires_at, in_seconds(3600));
  EXPECT_FALSE(made[1].claim);

  const rpg::QuestStoreFile file = store_->load(ws());
  std::vector<std::string> started;
  // Other kinds of event may be in the log, so only the quest-started entries are compared, in the
  // order the missions were planned.
  for (const rpg::AdventureEvent& e : file.log) {
    if (e.kind == "quest-started") started.push_back(e.message);
  }
  EXPECT_EQ(started, (std::vector<std::string>{"Quest started: Write the design note", "Quest started: Build the parser",
                                               "Quest started: Wire the CLI"}));

  EXPECT_EQ(*reply, "Campaign \"CLI\" created with 3 missions (id " + c.id +
                        ") \u2014 plan attached as a Charter artifact, auto-injected into every mission. The Conductor "
                        "has started it; the first ready mission is queued. The Conductor runs them in dependency "
                        "order under their verify gates. Mission ids: " +
                        made[0].id + ", " + made[1].id + ", " + made[2].id + ".");

  // The started mission is what a Dispatch of another session would orphan.
  const auto conflict = campaigns().pending_conductor_mission(ws(), "ses-lead");
  // The asking session, ses-lead, does not hold the claim; the conductor of this campaign does, so
  // its mission is reported as the conflict.
  ASSERT_TRUE(conflict);
  EXPECT_EQ(conflict->campaign_title, "CLI");
  EXPECT_EQ(conflict->mission_title, "Write the design note");
}

TEST_F(CampaignCreation, WithTheSettingOffTheCampaignWaitsInPlanningAndABlankPlanStoresNothing) {
  // plan() leaves autonomy running here, so the campaign guard being off is the only thing that
  // keeps the campaign in Planning.
  auto reply = plan(false, {{"title", "Docs"}, {"plan", "   "}, {"missions", Json::array({planned("Write docs")})}});
  ASSERT_TRUE(reply) << reply.error().message;
  const Campaign c = campaign::load_campaigns(ws(), clock_).at(0);
  EXPECT_EQ(c.status, CampaignState::Planning);
  EXPECT_FALSE(c.auto_run);
  // A plan of nothing but spaces counts as no plan: no artifact is made and the id stays empty.
  EXPECT_EQ(c.plan_artifact, std::nullopt);
  EXPECT_TRUE(recall::load_artifacts(ws()).empty());
  const std::vector<Quest> made = created();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_FALSE(made[0].claim);
  // The wording is "1 missions" for a single one, and the sentence about the attached plan is left
  // out.
  EXPECT_EQ(*reply, "Campaign \"Docs\" created with 1 missions (id " + c.id +
                        "). Start it from the board when you want the Conductor to run. The Conductor runs them in "
                        "dependency order under their verify gates. Mission ids: " +
                        made[0].id + ".");
}

TEST_F(CampaignCreation, ARefusedPlanStoresNothing) {
  // The first case has a blank title and missions that are no array, and the title's error wins,
  // which fixes the order of those two checks. The last two cases carry a plan text, so an
  // artifact stored ahead of the mission checks would show up at the end.
  const struct {
    const char* what;
    Json args;
    std::string error;
  } cases[] = {
      {"a title of spaces", {{"title", "   "}, {"missions", "nonsense"}}, "CampaignPlan: 'title' is required."},
      {"no title", {{"missions", Json::array({planned("A")})}}, "CampaignPlan: 'title' is required."},
      {"missions as an object", {{"title", "T"}, {"missions", {{"name", "A"}}}},
       "CampaignPlan: 'missions' must be a non-empty array."},
      {"no missions", {{"title", "T"}, {"missions", Json::array()}}, "CampaignPlan: 'missions' must be a non-empty array."},
      {"a bad effort", {{"title", "T"}, {"missions", Json::array({planned("A", {{"reasoning_effort", 3}})})}},
       "CampaignPlan: mission \"A\" has a non-string reasoning_effort. Use one of: auto, none, minimal, low, medium, "
       "high, xhigh, ultra."},
      {"a route not in the catalogue",
       {{"title", "T"}, {"plan", "p"}, {"missions", Json::array({planned("A", {{"model_route", "acme/x"}})})}},
       "CampaignPlan: mission \"A\" selected route \"acme/x\", but no connected-model catalog was supplied. Omit "
       "model_route to inherit or reconnect the model first."},
      {"code work without a gate", {{"title", "T"}, {"plan", "p"}, {"missions", Json::array({planned("Fix the login bug")})}},
       "CampaignDraft: mission #1 (\"Fix the login bug\") looks like code work but has no verify_command and none "
       "could be inferred. Pass an executable gate for THIS repo (e.g. cargo test, npm test, pytest, bash "
       "scripts/ci.sh --quick) \u2014 never empty-skip."},
  };
  for (const auto& c : cases) {
    // Asks for a start with autonomy running, so it is the arguments that stop the campaign.
    auto reply = plan(true, c.args);
    ASSERT_FALSE(reply) << c.what;
    EXPECT_EQ(reply.error().message, c.error) << c.what;
  }
  // Checked once after the loop: the cases share a workspace, so anything one of them had stored
  // would still be here.
  EXPECT_TRUE(campaign::load_campaigns(ws(), clock_).empty());
  EXPECT_TRUE(missions().load_quests(ws()).empty());
  EXPECT_TRUE(recall::load_artifacts(ws()).empty());
}

TEST_F(CampaignCreation, TheProjectsBuildFilesGiveACodeMissionItsGate) {
  ::vessarin::testing::write_text(ws() / "package.json", "{}");
  // A directory named Cargo.toml is not a manifest. If mere existence counted, two build files
  // would compete and the gate might become cargo test.
  stdfs::create_directories(ws() / "Cargo.toml");
  // The same mission name is refused in the test above, where the workspace has no build file to
  // infer a command from.
  auto reply = plan(false, {{"title", "T"}, {"missions", Json::array({planned("Fix the login bug")})}});
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(created().at(0).verification_plan, (std::vector<rpg::VerificationStep>{{"command", "npm test"}}));
}

TEST(CampaignCreationSteps, APlannedCommandIsAddedOnce) {
  Quest q;
  // Upper case in the kind and spaces around the text are there on purpose, as the duplicate check
  // must see through both.
  q.verification_plan = {{"COMMAND", "  cargo test "}};
  EXPECT_FALSE(add_verification_command(q, "cargo test"));
  // The result tells whether a step was added. The new text is stored trimmed, so the same command
  // without spaces counts as present on the next call.
  EXPECT_TRUE(add_verification_command(q, " npm test "));
  EXPECT_FALSE(add_verification_command(q, "npm test"));
  // The older step keeps its own spelling and spaces; only the comparison ignores them.
  EXPECT_EQ(q.verification_plan,
            (std::vector<rpg::VerificationStep>{{"COMMAND", "  cargo test "}, {"command", "npm test"}}));
  // A step of another kind with the same text does not count.
  Quest noted;
  noted.verification_plan = {{"note", "cargo test"}};
  EXPECT_TRUE(add_verification_command(noted, "cargo test"));
}

TEST_F(CampaignCreation, AMissionIsGivenTheRecommendedCodeAgent) {
  // The roster holds this one agent and the draft names none, so an assignment can only come from
  // the recommendation.
  write_agents("{\"agents\": [" + engine_test::agent_object("agt_eng", "engineer") + "]}");
  auto made = campaigns().create_campaign(ws(), "T", "", {CampaignDraftMission{.name = "Write docs"}}, false,
                                          std::nullopt);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(m(made->mission_ids.at(0)).assigned_agent, "agt_eng");
}

TEST_F(CampaignCreation, ACampaignThatVanishesWhileItsMissionsAreMadeKeepsWhatWasStored) {
  // The store is replaced first, then both engines are rebuilt in this order, because services()
  // has to hand the new store to the mission engine and the campaign engine works through that
  // one. Without the rebuild the fixture's engines would go on writing through the old store.
  store_ = std::make_shared<rpg::QuestStore>(
      std::make_shared<CampaignsVanish>(rpg::real_quest_files(clock_), campaign::campaigns_path(ws())), clock_,
      quiet_);
  shared_ = std::make_shared<MissionEngine>(services());
  campaigns_ = std::make_unique<CampaignEngine>(shared_);
  auto made = campaigns().create_campaign(ws(), "Gone", "", {CampaignDraftMission{.name = "Write docs"},
                                                              CampaignDraftMission{.name = "Write more docs"}},
                                          true, std::nullopt);
  // The missions were made and the first handed out; the record in hand is
  // the one created.
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(made->campaign.title, "Gone");
  EXPECT_TRUE(made->campaign.auto_run);
  EXPECT_TRUE(campaign::load_campaigns(ws(), clock_).empty());
  // Both missions exist although the campaign file was already gone after the first quest write,
  // so a missing record does not cut the creation short.
  ASSERT_EQ(made->mission_ids.size(), 2u);
  EXPECT_EQ(m(made->mission_ids[0]).claim->session_id, "conductor:" + made->campaign.id);
  EXPECT_EQ(m(made->mission_ids[1]).campaign_id, made->campaign.id);
}

TEST_F(CampaignCreation, QuestsReopeningAndTheRunPrompt) {
  auto empty = campaigns().create_quest(ws(), "   ", "", {}, 50, 1);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "Quest name must not be empty.");

  Quest failed = mission("qst_f", "F", QuestStatus::Failed);
  // Puts the mission in an explicit column, so the test can see reopening clear it as well as
  // reset the status.
  failed.column = rpg::BoardColumn::Aborted;
  save(failed);
  mission("qst_b", "B", QuestStatus::Blocked);
  mission("qst_d", "D", QuestStatus::Completed);
  mission("qst_o", "O", QuestStatus::Failed, {}, "qst_other");
  // No campaign record is stored in this test, so missions are picked by their campaign_id alone:
  // failed qst_f and blocked qst_b reopen, while completed qst_d and qst_o of the other campaign
  // stay as they are.
  campaigns().reopen_campaign_missions(ws(), "qst_c");
  EXPECT_EQ(m("qst_f").status, QuestStatus::Active);
  EXPECT_EQ(m("qst_f").column, std::nullopt);
  EXPECT_EQ(m("qst_b").status, QuestStatus::Active);
  EXPECT_EQ(m("qst_d").status, QuestStatus::Completed);
  EXPECT_EQ(m("qst_o").status, QuestStatus::Failed);

  Quest described = m("qst_b");
  // Changed in this copy only and never saved, so the prompt has to use the mission it is given,
  // with the description trimmed.
  described.description = "  the parser  ";
  const std::string with = campaigns().campaign_mission_prompt(ws(), "qst_c", described);
  // The campaign title between the quotes is empty because there is no record of qst_c to take it
  // from.
  EXPECT_TRUE(with.starts_with("You are running the mission \"B\" as part of the campaign \"\". Work it to completion "
                               "now.\n\nMission: the parser\n\nThis is an autonomous run"))
      << with;
  // qst_d has no description, and then the whole "Mission:" paragraph is dropped, not printed
  // empty.
  const std::string without = campaigns().campaign_mission_prompt(ws(), "qst_c", m("qst_d"));
  EXPECT_EQ(without.find("Mission:"), std::string::npos);
}

}  // namespace creation_test
}  // namespace vessarin::brain::missions::campaign_test
