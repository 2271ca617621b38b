// The brain graph and level over real brain files: which records become
// nodes, their labels and weights, which edges and skill links survive, and
// damaged or repeated input.
#include <gtest/gtest.h>

#include <cmath>

#include "agent/roster/roster_services.hpp"
#include "brain/base/edge_store.hpp"
#include "brain/progress/brain_graph.hpp"
#include "brain/progress/progress_fixture.hpp"
#include "skills/skill_statistics.hpp"
#include "util/text.hpp"

namespace vessarin::brain::progress {
namespace {

using namespace testing_fixture;

// The roster keeps a pointer to the clock member, so a copied rig would still point at the
// original's clock; each test builds its own in place.
struct GraphRig {
  vessarin::testing::TempDir dir{"brain-graph"};
  vessarin::testing::SteppedClock clock{0, kFixtureNowMs};
  std::shared_ptr<rpg::QuestStore> quests =
      std::make_shared<rpg::QuestStore>(rpg::real_quest_files(clock), clock, NoticeSink([](const std::string&) {}));
  agent::roster::RosterServices roster;
  GraphRig() {
    roster.clock = &clock;
    // Set before the statistics below are built, because they are given this sink.
    roster.notices = NoticeSink([](const std::string&) {});
    // Agents' levels come from the statistics of their loadout skills.
    roster.progression.stats = std::make_shared<skills::SkillStatsFiles>(quests, clock, roster.notices);
  }
  const stdfs::path& ws() const { return dir.path(); }
  // Call this after the brain files are written; the graph is built from the workspace at the time
  // of the call.
  BrainGraph graph() { return build_brain_graph(ws(), *quests, roster); }
};

// The timestamp is the same instant as kFixtureNowMs, so the edge has no age and its weight
// reaches the graph undiminished.
Edge graph_edge(std::string from, std::string to, EdgeRelation relation, float weight = 1.0f) {
  return {std::move(from), std::move(to), relation, weight, "2026-01-01T00:00:00.000Z"};
}

// Returns the first match, or null when the id is absent. The pointer leads into g.nodes, so g
// must be a named graph that outlives it, not a temporary.
const GraphNode* node_of(const BrainGraph& g, std::string_view id) {
  for (const GraphNode& n : g.nodes) {
    if (n.id == id) return &n;
  }
  return nullptr;
}

// Keeps the graph's own order, so comparing with a list checks the order of the links as well as
// their ends.
std::vector<std::string> link_texts(const BrainGraph& g) {
  std::vector<std::string> out;
  for (const GraphLink& l : g.links) out.push_back(l.from + ">" + l.to);
  return out;
}

TEST(BrainGraphFiles, AnEmptyWorkspaceHasNoNodes) {
  GraphRig rig;
  EXPECT_EQ(rig.graph(), BrainGraph{});
  // With nothing recorded the counts are zero, yet the level starts at 1, with no progress towards
  // the next.
  EXPECT_EQ(brain_level(rig.ws(), rig.clock), (BrainLevel{0, 0, 1, 0.0f}));
}

TEST(BrainGraphFiles, MemoriesArtifactsSkillsMissionsAndAgents) {
  GraphRig rig;
  auto summarised = fixture_memory("mem_a", "Keep builds warm");
  auto unsummarised = fixture_memory("mem_b", "");
  // fixture_memory would make the text " in full" from the empty summary. This text takes its
  // place, and its line break must turn into a space in the label.
  unsummarised.text = "line one\nline two";
  write_memories(rig.ws(),
                 {summarised, unsummarised, fixture_memory("mem_old", "old", memory::MemoryStatus::Archived),
                  fixture_memory("mem_ev", "event", memory::MemoryStatus::Active, memory::MemoryKind::Event)},
                 rig.clock);
  auto team_twin = fixture_memory("mem_a", "The team's copy");
  write_team_memory(rig.ws(), team_twin);
  write_team_memory(rig.ws(), fixture_memory("mem_t", "From the team"));

  recall::Artifact artifact;
  artifact.id = "art_1";
  artifact.title = std::string(60, 'T');
  artifact.slug = "guide";
  // A date that cannot be parsed must give the artifact weight 0 rather than drop the node.
  artifact.updated_at = "not a time";
  write_artifacts(rig.ws(), {artifact});

  write_skill(rig.ws(), "async-patterns", "Async Patterns");
  write_skill_stats(rig.ws(), {skill_stat("async-patterns", 4)}, rig.clock);

  rpg::QuestStoreFile quests;
  rpg::Quest done;
  done.id = "qst_done";
  done.name = "Ship it";
  done.progress = 3;
  // Progress over target would divide by zero here; the expected weight is 1. The other mission
  // shows the plain ratio, 1 of 4 giving 0.25.
  done.target = 0;
  // Both spellings lead to the same skill, so the mission must end up with one link to it, not
  // two.
  done.skill_slugs = {"async-patterns", "Async_Patterns"};
  rpg::Quest quarter;
  quarter.id = "qst_quarter";
  quarter.name = "A quarter";
  quarter.progress = 1;
  quarter.target = 4;
  quests.quests = {done, quarter};
  write_quest_file(rig.ws(), quests, rig.clock);

  agent::roster::Agent lead;
  lead.id = "agt_lead";
  lead.display_name = "Lead";
  lead.sigil = "L";
  // No skill folder exists for the second slug: it must add neither a node nor a link, and must
  // not lower the agent's level.
  lead.loadout = {"async-patterns", "missing-skill"};
  write_agents(rig.ws(), {lead});

  // Both ends of an edge must be visible nodes for it to survive. Of these five, only mem_a to
  // mem_b and the self-link on mem_t do.
  ASSERT_TRUE(save_edges(rig.ws(),
                         {graph_edge("mem_a", "mem_b", EdgeRelation::RelatedTo, 2.0f),
                          graph_edge("mem_a", "mem_old", EdgeRelation::Supersedes),  // an archived end
                          graph_edge("mem_old", "mem_ev", EdgeRelation::Uses),       // only hidden ends
                          graph_edge("mem_t", "mem_t", EdgeRelation::SimilarTo),     // a self-link
                          graph_edge("mem_a", "nowhere", EdgeRelation::Uses)},
                         rig.clock, NoticeSink([](const std::string&) {})));

  const BrainGraph g = rig.graph();
  std::vector<std::string> ids;
  for (const GraphNode& n : g.nodes) ids.push_back(n.id);
  // The order is part of the expectation: project memories, then the team's, artifacts, skills,
  // missions and agents. The archived memory and the event are absent, and skill ids are the slug
  // behind "skl_".
  EXPECT_EQ(ids, (std::vector<std::string>{"mem_a", "mem_b", "mem_t", "art_1", "skl_async-patterns", "qst_done",
                                           "qst_quarter", "agt_lead"}));
  EXPECT_EQ(node_of(g, "mem_a")->label, "Keep builds warm");  // the project's record, not the team's
  EXPECT_EQ(node_of(g, "mem_b")->label, "line one line two");
  // The 60 characters are cut to 47 and an ellipsis, 48 in all.
  EXPECT_EQ(node_of(g, "art_1")->label, std::string(47, 'T') + "\u2026");
  EXPECT_EQ(node_of(g, "art_1")->weight, 0.0f);
  EXPECT_EQ(node_of(g, "skl_async-patterns")->label, "Async Patterns");
  EXPECT_GT(node_of(g, "skl_async-patterns")->weight, 0.0f);
  EXPECT_EQ(node_of(g, "qst_done")->weight, 1.0f);
  EXPECT_EQ(node_of(g, "qst_quarter")->weight, 0.25f);
  EXPECT_EQ(node_of(g, "agt_lead")->label, "L Lead");
  // The lead's level is its skill's, 4: weight 4/6.
  EXPECT_FLOAT_EQ(node_of(g, "agt_lead")->weight, 4.0f / 6.0f);
  EXPECT_EQ(node_of(g, "mem_a")->kind, GraphNodeKind::Memory);
  EXPECT_EQ(node_of(g, "agt_lead")->kind, GraphNodeKind::Agent);

  // Stored edges come first, then the links derived from missions and agents; the indexes used
  // below rely on this order.
  EXPECT_EQ(link_texts(g), (std::vector<std::string>{"mem_a>mem_b", "mem_t>mem_t", "qst_done>skl_async-patterns",
                                                     "agt_lead>skl_async-patterns"}));
  EXPECT_FLOAT_EQ(g.links[0].weight, 2.0f);  // reinforced now: not decayed
  EXPECT_EQ(g.links[0].relation, EdgeRelation::RelatedTo);
  // A mission's link to its skill is DependsOn, while an agent's link to a loadout skill is Owns.
  EXPECT_EQ(g.links[2].relation, EdgeRelation::DependsOn);
  EXPECT_EQ(g.links[2].weight, 1.0f);
  EXPECT_EQ(g.links[3].relation, EdgeRelation::Owns);
  for (const GraphNode& n : g.nodes) {
    EXPECT_TRUE(n.weight >= 0.0f && n.weight <= 1.0f) << n.id;
  }

  // One skill at level 4 and four memory records: 448 points, 250 spent.
  EXPECT_EQ(brain_level(rig.ws(), rig.clock), (BrainLevel{4, 1, 3, 198.0f / 225.0f}));
}

TEST(BrainGraphFiles, DamagedAndRepeatedRecords) {
  GraphRig rig;
  recall::Artifact artifact;
  artifact.id = "art_dup";
  artifact.title = "First";
  artifact.slug = "first";
  recall::Artifact twin = artifact;
  twin.title = "Second";
  twin.slug = "second";
  // Two records share an id, and the graph must hold one node for them, since links refer to nodes
  // by id.
  write_artifacts(rig.ws(), {artifact, twin});
  write_skill(rig.ws(), "s", "S");
  // Every ordered comparison with NaN is false, so a plain clamp lets it through. The skill must
  // still get a weight that is a number.
  SkillStat nan_stat = skill_stat("s", 2, std::nanf(""));
  nan_stat.strength = std::nanf("");
  write_skill_stats(rig.ws(), {nan_stat}, rig.clock);
  auto big = fixture_memory("mem_big", "");
  // 1,048,576 characters with an empty summary, so the label has to come from this text and be
  // cut.
  big.text = std::string(1 << 20, 'w');
  write_memories(rig.ws(), {big, fixture_memory("mem_big", "again")}, rig.clock);
  vessarin::testing::write_text(edges_path(rig.ws()), "{\"edges\": [");  // unreadable: no edges
  // Valid JSON of the wrong shape, a number where the list belongs: there are no agent nodes, and
  // the other kinds must still load.
  vessarin::testing::write_text(brain_dir(rig.ws()) / "agents.json", "{\"agents\": 7}");

  const BrainGraph g = rig.graph();
  std::vector<std::string> ids;
  for (const GraphNode& n : g.nodes) ids.push_back(n.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"mem_big", "art_dup", "skl_s"}));
  // The label's length also shows which duplicate won: the later record's summary, "again", has
  // only five characters.
  EXPECT_EQ(text::char_count(node_of(g, "mem_big")->label), kMemoryLabelChars);
  for (const GraphNode& n : g.nodes) EXPECT_FALSE(std::isnan(n.weight)) << n.id;
  EXPECT_TRUE(g.links.empty());
}

}  // namespace
}  // namespace vessarin::brain::progress
