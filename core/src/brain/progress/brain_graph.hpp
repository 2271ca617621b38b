// The brain graph the brain views draw: memories, artifacts, skills,
// missions and agents as weighted nodes, joined by the stored memory edges
// and by the links from missions and agents to the skills they use; and the
// brain level, the size of the brain as a level with progress.
//
// Both read the brain's files once, whole, and keep nothing: no lock, no
// write, and every missing or unreadable input counts as empty. A node id
// is placed once (the first record with it wins; project memories come
// before team memories), and every link names two nodes of the graph.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brain/base/edge.hpp"
#include "brain/base/progression_services.hpp"
#include "memory/record.hpp"

namespace vessarin {
class Clock;
}
namespace vessarin::brain::rpg {
class QuestStore;
}
namespace vessarin::agent::roster {
struct RosterServices;
}

namespace vessarin::brain::progress {

namespace stdfs = std::filesystem;

enum class GraphNodeKind : std::uint8_t { Memory = 0, Artifact = 1, Skill = 2, Agent = 3, Mission = 4 };

struct GraphNode {
  std::string id;  // the record's id; a skill's skill_node_id
  std::string label;
  float weight = 0;  // 0..1
  GraphNodeKind kind = GraphNodeKind::Memory;
  bool operator==(const GraphNode&) const = default;
};

struct GraphLink {
  std::string from;
  std::string to;
  float weight = 0;
  EdgeRelation relation = EdgeRelation::RelatedTo;
  bool operator==(const GraphLink&) const = default;
};

struct BrainGraph {
  std::vector<GraphNode> nodes;
  std::vector<GraphLink> links;
  bool operator==(const BrainGraph&) const = default;
};

inline constexpr std::size_t kMemoryLabelChars = 48;
inline constexpr std::size_t kArtifactLabelChars = 48;
inline constexpr std::size_t kSkillLabelChars = 40;
inline constexpr std::size_t kMissionLabelChars = 40;

// Number of edges each id is an end of (an edge from an id to itself counts once).
using LinkCounts = std::map<std::string, std::uint64_t, std::less<>>;
LinkCounts edge_link_counts(std::span<const Edge> edges);

// White-space runs made one space and the ends trimmed; over `limit`
// characters, the first limit − 1 with trailing space removed and "…".
std::string graph_label(std::string_view text, std::size_t limit);
// "skl_" and the text's slug (trimmed, full Unicode lower case, each
// character that is not an ASCII letter or digit a "-", end hyphens cut).
std::string skill_node_id(std::string_view text);

// Appends a node for each active memory that is not an event and whose id
// `placed` does not hold yet (and places it): labelled by its summary, else
// its text; weighted by its strength with its link count.
void add_memory_nodes(const std::vector<memory::MemoryRecord>& records, std::set<std::string, std::less<>>& placed,
                      const LinkCounts& links, std::int64_t now_ms, std::vector<GraphNode>& nodes);

// 0.2 × recency (2^(−age in days / 30), at most 1, 0 when `updated_at` does
// not parse) + 0.5 × min(1, usage / 10) + 0.3 × min(1, links / 5), in 0..1.
float artifact_node_weight(std::uint32_t usage_count, std::uint64_t links, std::string_view updated_at,
                           std::int64_t now_ms);

// The graph of the workspace at the quest store's clock's now, reading the
// quest file through `quests` and the agents' levels through `roster`
// (its skill statistics); never fails.
BrainGraph build_brain_graph(const stdfs::path& workspace, rpg::QuestStore& quests,
                             const agent::roster::RosterServices& roster);

struct BrainLevel {
  std::uint64_t memories = 0;  // memory records, any status
  std::uint64_t skills = 0;    // skill statistics records
  std::uint32_t level = 1;     // 1 to 999
  float progress = 0;          // towards the next level, 0..1
  bool operator==(const BrainLevel&) const = default;
};

inline constexpr std::uint32_t kMaxBrainLevel = 999;

// Points (100 × the skills' levels summed + 12 × the memories) spent on the
// thresholds round(min(100 × 1.5^(n−1), 100000)) from level 1 up.
BrainLevel brain_level_of(std::span<const SkillStat> stats, std::uint64_t memories);
// The level of the workspace's skill statistics and memory store.
BrainLevel brain_level(const stdfs::path& workspace, const Clock& clock);

}  // namespace vessarin::brain::progress
