// The queries MissionComplete's gates ask of the mission engine, over a real
// quest file, roster and edit checkpoints.
#include <gtest/gtest.h>

#include "brain/missions/mission_engine_fixture.hpp"
#include "files/checkpoints.hpp"

namespace vessarin::brain::missions::engine_test {
namespace {

using GateQueries = EngineFixture;

// Builds the quest without storing it, so a test must save() it before the engine can find it. The
// campaign flag does no more than fill campaign_id; these tests save no campaign under that id.
Quest gate_mission(std::string id, std::string name, std::string description, bool campaign) {
  Quest q;
  q.id = std::move(id);
  q.name = std::move(name);
  q.description = std::move(description);
  if (campaign) q.campaign_id = "qst_c";
  return q;
}

TEST_F(GateQueries, NeedsCodeGate) {
  struct Case {
    Quest mission;
    bool needed;
  };
  // The campaign flag varies so that membership can't explain the result: the research and
  // release-notes missions belong to a campaign and still need no gate. "Sort out the venue" is
  // the doubtful case, and it expects the gate.
  const std::vector<Case> cases = {
      {gate_mission("qst_offsite", "Plan the team offsite", "Pick a venue and a date", false), false},
      {gate_mission("qst_research", "Research caching options", "Compare approaches", true), false},
      {gate_mission("qst_notes", "Write the release notes", "For the next version", true), false},
      {gate_mission("qst_unclassified", "Sort out the venue", "Talk to people", true), true},
      {gate_mission("qst_code", "Fix the parser bug", "The tokenizer crashes", false), true},
  };
  for (const Case& c : cases) {
    save(c.mission);
    EXPECT_EQ(engine().needs_code_gate(ws(), c.mission.id, "sess-1"), c.needed) << c.mission.name;
  }
  // An id that is not on the board answers false.
  EXPECT_FALSE(engine().needs_code_gate(ws(), "qst_missing", "sess-1"));

  // The session wrote a file: the chat mission now needs a command.
  ASSERT_TRUE(files::record_checkpoint(ws(), files::checkpoint_scope("sess-1"), "notes.txt", "before"));
  // The same mission answered false in the loop above. The checkpoint is filed under a scope made
  // from "sess-1", so another session, or an empty session id, still gets the answer that the text
  // alone gives.
  EXPECT_TRUE(engine().needs_code_gate(ws(), "qst_offsite", "sess-1"));
  EXPECT_FALSE(engine().needs_code_gate(ws(), "qst_offsite", "sess-other"));
  EXPECT_FALSE(engine().needs_code_gate(ws(), "qst_offsite", ""));
}

TEST_F(GateQueries, ArtifactBackedEvidence) {
  Quest q = seed("qst_a", "Research caching");
  // Prose and blank strings prove nothing, while a file path or a URL inside the evidence is
  // enough.
  EXPECT_FALSE(engine().has_artifact_backed_evidence(ws(), "qst_a", {"looked into it", "   "}));
  EXPECT_TRUE(engine().has_artifact_backed_evidence(ws(), "qst_a", {"see docs/x.md"}));
  EXPECT_TRUE(engine().has_artifact_backed_evidence(ws(), "qst_a", {"https://example.invalid/report"}));
  EXPECT_FALSE(engine().has_artifact_backed_evidence(ws(), "qst_missing", {"prose only"}));

  // A memory id on an earlier checkpoint is enough.
  q.event_log.push_back(rpg::MissionEvent{in_seconds(0), "checkpoint", "notes", {"mem_abc123"}});
  // The last field of the event carries the memory id. The quest has to be saved again because the
  // engine is given the id and not this local copy.
  save(q);
  EXPECT_TRUE(engine().has_artifact_backed_evidence(ws(), "qst_a", {"prose"}));
  // With the memory on record, even an empty evidence list passes.
  EXPECT_TRUE(engine().has_artifact_backed_evidence(ws(), "qst_a", {}));
}

TEST(GateTrust, TiersByRateAndLevel) {
  struct Case {
    float rate;
    std::uint32_t level;
    int tier;
  };
  // Both bounds of tier 2 are inclusive: 0.75 at level 3 reaches it, and dropping either to 2 or
  // 0.74 leaves tier 1. Below 0.5 the tier is 0 however high the level, as 0.49 at level 9 shows.
  const std::vector<Case> cases = {{0.75F, 3, 2}, {0.75F, 2, 1}, {0.74F, 3, 1}, {0.5F, 9, 1}, {0.49F, 9, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(trust_tier_for(c.rate, c.level).tier, c.tier) << c.rate << " " << c.level;
    EXPECT_FLOAT_EQ(trust_tier_for(c.rate, c.level).success_rate, c.rate);
  }
}

TEST_F(GateQueries, ANewAgentIsSupervisedAndAnUnknownOneIsNot) {
  write_agents("{\"agents\": [" + agent_object("agt_new", "engineer") + "]}");
  Quest q = seed("qst_s");
  // A mission with no agent assigned is not supervised.
  EXPECT_FALSE(engine().assigned_agent_is_supervised(ws(), "qst_s"));
  q.assigned_agent = "agt_new";
  save(q);
  EXPECT_TRUE(engine().assigned_agent_is_supervised(ws(), "qst_s"));
  // This id is not on the roster written above, so there is no agent to supervise and the answer
  // turns back to false.
  q.assigned_agent = "agt_gone";
  save(q);
  EXPECT_FALSE(engine().assigned_agent_is_supervised(ws(), "qst_s"));
}

TEST_F(GateQueries, ChecklistCommandsAndCompletedFlag) {
  Quest q = seed("qst_c");
  // One item is open with padding around it, one is done, and one is in progress but blank. The
  // expected list holds the first alone, with its padding trimmed.
  q.todos = {TodoItem{"  write out.txt ", rpg::TodoStatus::Pending}, TodoItem{"tick", rpg::TodoStatus::Done},
             TodoItem{"   ", rpg::TodoStatus::InProgress}};
  q.verification_plan = {{"command", "  test -f out.txt "}, {"COMMAND", "   "}, {"manual", "look"}};
  save(q);
  auto items = engine().unticked_checklist_items(ws(), "qst_c");
  ASSERT_TRUE(items);
  EXPECT_EQ(*items, (std::vector<std::string>{"write out.txt"}));
  auto missing = engine().unticked_checklist_items(ws(), "qst");
  ASSERT_FALSE(missing);  // exact ids only
  EXPECT_EQ(missing.error().message, "Mission not found: qst");
  EXPECT_EQ(engine().verification_commands(ws(), "qst_c"), (std::vector<std::string>{"test -f out.txt"}));
  // An unknown mission gives an empty command list here, whereas the checklist query above reports
  // an error.
  EXPECT_TRUE(engine().verification_commands(ws(), "qst_x").empty());

  std::vector<Quest> quests = engine().load_quests(ws());
  EXPECT_FALSE(mission_is_completed(quests, "qst_c"));
  // The change stays in the loaded list and is never saved, which works because
  // mission_is_completed judges the list it is handed.
  quests[0].status = rpg::QuestStatus::Completed;
  EXPECT_TRUE(mission_is_completed(quests, "qst_c"));
  EXPECT_FALSE(mission_is_completed(quests, "qst"));
}

}  // namespace
}  // namespace vessarin::brain::missions::engine_test
