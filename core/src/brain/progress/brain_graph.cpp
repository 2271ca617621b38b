/*
 * Turns the stores of a workspace into one list of weighted nodes and one list of links.
 * build_brain_graph counts edge ends first, because those counts feed node weights, then places
 * nodes store by store through a shared set of ids, and filters the links against that set only
 * once it is complete. The brain level is separate arithmetic over skill levels and the number of
 * memories; brain_level merely loads the inputs for brain_level_of.
 */
#include "brain/progress/brain_graph.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "agent/roster/progress.hpp"
#include "agent/roster/roster.hpp"
#include "brain/base/edge_store.hpp"
#include "brain/index/strength.hpp"
#include "brain/rpg/quest_store.hpp"
#include "brain/rpg/skill_stats.hpp"
#include "memory/ops.hpp"
#include "memory/team.hpp"
#include "recall/artifacts.hpp"
#include "skills/skills_library.hpp"
#include "util/slug.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::brain::progress {

namespace {

// A weight the views can draw: NaN (a damaged record) counts as 0.
float graph_unit_weight(float w) {
  // std::clamp would hand NaN back unchanged, since its comparisons with NaN are all false, so
  // this test has to come first.
  if (std::isnan(w)) return 0.0f;
  return std::clamp(w, 0.0f, 1.0f);
}

std::uint64_t graph_links_of(const LinkCounts& links, std::string_view id) {
  auto it = links.find(id);
  return it == links.end() ? 0 : it->second;
}

// A link from a mission or agent to a skill, held back until the set of placed ids is complete;
// the skill it names may not be installed.
struct CandidateLink {
  std::string from;
  std::string to;
  EdgeRelation relation;
};

}  // namespace

LinkCounts edge_link_counts(std::span<const Edge> edges) {
  LinkCounts counts;
  for (const Edge& edge : edges) {
    ++counts[edge.from];
    if (edge.to != edge.from) ++counts[edge.to];
  }
  return counts;
}

std::string graph_label(std::string_view text, std::size_t limit) {
  std::string one_line = text::collapse_white_space(text);
  if (text::char_count(one_line) <= limit) return one_line;
  // Keeps limit - 1 below from wrapping round. With a limit of 48, a longer text keeps at most 47
  // characters plus the ellipsis.
  if (limit == 0) return {};
  std::string cut(text::trim_end(text::take_chars(one_line, limit - 1)));
  cut += "\u2026";
  return cut;
}

std::string skill_node_id(std::string_view text) { return "skl_" + text::slugify(text); }

void add_memory_nodes(const std::vector<memory::MemoryRecord>& records, std::set<std::string, std::less<>>& placed,
                      const LinkCounts& links, std::int64_t now_ms, std::vector<GraphNode>& nodes) {
  for (const memory::MemoryRecord& record : records) {
    if (record.kind == memory::MemoryKind::Event || record.status != memory::MemoryStatus::Active) continue;
    // Comes after the filter above, so that an inactive project memory does not claim its id and
    // hide an active team memory that shares it.
    if (!placed.insert(record.id).second) continue;
    const std::string_view shown = text::is_blank(record.summary) ? std::string_view(record.text) : record.summary;
    nodes.push_back({record.id, graph_label(shown, kMemoryLabelChars),
                     graph_unit_weight(index::memory_strength(record, graph_links_of(links, record.id), now_ms)),
                     GraphNodeKind::Memory});
  }
}

// Usage weighs most, and each part is capped at 1 before weighting. 5 uses, 2 links and an update
// 30 days ago give 0.2 × 0.5 + 0.5 × 0.5 + 0.3 × 0.4 = 0.47.
float artifact_node_weight(std::uint32_t usage_count, std::uint64_t links, std::string_view updated_at,
                           std::int64_t now_ms) {
  float recency = 0.0f;
  if (auto updated = timefmt::parse_rfc3339(updated_at)) {
    const double age_days = static_cast<double>(now_ms - *updated) / 86'400'000.0;
    recency = std::min(1.0f, static_cast<float>(std::exp2(-age_days / 30.0)));
  }
  const float usage = std::min(1.0f, static_cast<float>(usage_count) / 10.0f);
  const float linked = std::min(1.0f, static_cast<float>(links) / 5.0f);
  return graph_unit_weight(0.2f * recency + 0.5f * usage + 0.3f * linked);
}

BrainGraph build_brain_graph(const stdfs::path& workspace, rpg::QuestStore& quests,
                             const agent::roster::RosterServices& roster) {
  const Clock& clock = quests.clock();
  const std::vector<Edge> edges = load_edges(workspace, clock);
  const LinkCounts links = edge_link_counts(edges);
  const std::int64_t now_ms = clock.now_ms();
  const std::string now_text = timefmt::rfc3339_ms(now_ms);

  BrainGraph graph;
  std::set<std::string, std::less<>> placed;
  add_memory_nodes(memory::load_project_memories(workspace), placed, links, now_ms, graph.nodes);
  std::error_code ec;
  if (const stdfs::path team = memory::team_dir(workspace); stdfs::is_directory(team, ec)) {
    add_memory_nodes(memory::read_memory_folder(team), placed, links, now_ms, graph.nodes);
  }
  // Beyond memories, a repeated id (a hand-edited store) keeps its first node.
  auto place = [&](GraphNode node) {
    if (placed.insert(node.id).second) graph.nodes.push_back(std::move(node));
  };

  for (const recall::Artifact& artifact : recall::load_artifacts(workspace)) {
    place({artifact.id, graph_label(artifact.title, kArtifactLabelChars),
           artifact_node_weight(artifact.usage_count, graph_links_of(links, artifact.id), artifact.updated_at, now_ms),
           GraphNodeKind::Artifact});
  }

  const std::vector<SkillStat> stats = rpg::load_skill_stats(workspace, clock);
  for (const InstalledSkill& skill : skills::list_skills(workspace)) {
    std::string id = skill_node_id(skill.name);
    // A view into id past its four-character prefix, so it must not be used once id is moved into
    // the node below.
    const std::string_view slug = std::string_view(id).substr(4);
    float weight = 0.0f;
    auto stat = std::find_if(stats.begin(), stats.end(), [&](const SkillStat& s) { return s.slug == slug; });
    if (stat != stats.end()) {
      const std::uint64_t bonus = graph_links_of(links, id);
      // The link count is capped at the 32-bit maximum because the narrowing cast alone would wrap
      // a larger one to a small bonus.
      weight = rpg::skill_strength_score(
          *stat, static_cast<std::uint32_t>(std::min<std::uint64_t>(bonus, std::numeric_limits<std::uint32_t>::max())),
          now_ms);
    }
    place({std::move(id), graph_label(skill.name, kSkillLabelChars), graph_unit_weight(weight), GraphNodeKind::Skill});
  }

  std::vector<CandidateLink> candidates;
  const std::shared_ptr<const rpg::QuestStoreFile> store = quests.load_shared(workspace);
  for (const rpg::Quest& quest : store->quests) {
    // A stored target of 0 counts as 1, which avoids a division by zero.
    const float target = static_cast<float>(std::max<std::uint32_t>(quest.target, 1));
    place({quest.id, graph_label(quest.name, kMissionLabelChars),
           graph_unit_weight(std::min(1.0f, static_cast<float>(quest.progress) / target)), GraphNodeKind::Mission});
    // The slug is joined to the prefix as it stands; the link survives only if the result equals
    // the id skill_node_id made from an installed skill's name.
    for (const std::string& slug : quest.skill_slugs) candidates.push_back({quest.id, "skl_" + slug, EdgeRelation::DependsOn});
  }

  for (const agent::roster::Agent& agent : agent::roster::load_agents(workspace)) {
    const float level = static_cast<float>(agent::roster::agent_level(workspace, agent, roster));
    place({agent.id, agent.sigil + " " + agent.display_name, graph_unit_weight(std::min(1.0f, level / 6.0f)),
           GraphNodeKind::Agent});
    for (const std::string& slug : agent.loadout) candidates.push_back({agent.id, "skl_" + slug, EdgeRelation::Owns});
  }

  // An edge may name a record that got no node, such as an event memory, and is then dropped.
  for (const Edge& edge : edges) {
    if (!placed.contains(edge.from) || !placed.contains(edge.to)) continue;
    graph.links.push_back({edge.from, edge.to, decayed_weight(edge, now_text), edge.relation});
  }
  for (CandidateLink& link : candidates) {
    if (!placed.contains(link.from) || !placed.contains(link.to)) continue;
    graph.links.push_back({std::move(link.from), std::move(link.to), 1.0f, link.relation});
  }
  return graph;
}

// Skill levels summing to 3 and 10 memories give 300 + 120 = 420 points. Level 1 costs 100 and
// level 2 costs 150, which leaves 170; that is short of the 225 for level 3, so the result is
// level 3 with progress 170 / 225, about 0.76.
BrainLevel brain_level_of(std::span<const SkillStat> stats, std::uint64_t memories) {
  BrainLevel out;
  out.memories = memories;
  out.skills = stats.size();
  // Saturating sums: a damaged file with absurd levels still gives a level.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  auto add = [](std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; };
  auto mul = [](std::uint64_t a, std::uint64_t b) { return b != 0 && a > kMax / b ? kMax : a * b; };
  std::uint64_t levels = 0;
  for (const SkillStat& stat : stats) levels = add(levels, stat.level);
  std::uint64_t points = add(mul(levels, 100), mul(memories, 12));
  std::uint32_t level = 1;
  while (true) {
    // Capped before rounding, so the huge powers of high levels never reach llround, whose result
    // must fit its integer type. The cap takes hold from level 19 on.
    const auto threshold =
        static_cast<std::uint64_t>(std::llround(std::min(100.0 * std::pow(1.5, level - 1.0), 100000.0)));
    if (points < threshold) {
      out.level = level;
      out.progress = std::min(1.0f, static_cast<float>(points) / static_cast<float>(threshold));
      return out;
    }
    points -= threshold;
    ++level;
    if (level >= kMaxBrainLevel) {
      out.level = kMaxBrainLevel;
      out.progress = 0.0f;
      return out;
    }
  }
}

BrainLevel brain_level(const stdfs::path& workspace, const Clock& clock) {
  const std::vector<SkillStat> stats = rpg::load_skill_stats(workspace, clock);
  return brain_level_of(stats, memory::load_project_memories(workspace).size());
}

}  // namespace vessarin::brain::progress
