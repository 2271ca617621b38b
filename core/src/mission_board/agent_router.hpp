// Who should take a task: the project's roster agents ranked against the task
// text, the pick with its confidence, and the filters that keep only agents
// whose tool posture lets them do what the task needs (edit files, run shell
// commands). The prompt router of an operator run and the later dispatch and
// automation paths all start here.
//
// A score mixes three parts: the keyword overlap S between the task and the
// agent's profile (half the Jaccard index), the cosine K of their hashed
// embeddings (never below 0) and a small weight (0.05) for the agent's
// progress U. The profile is the agent's expertise (its class's default when
// blank), its class's display name and its loadout.
//
// Profiles cost a tokenisation and an embedding per agent, and the router
// runs when the operator presses Send, so the engine keeps them in a
// RouterProfiles cache per workspace, reused while agents.json,
// agent-classes.json and the operator's acceptance store keep their stamps.
//
// Postures come from the roster's own rule (agent_tool_posture): an agent's
// postureOverride counts only while the operator has accepted agents.json,
// so a roster shipped with a repository cannot route shell work to an agent
// it widened itself.
//
// What the area holds (core/ARCHITECTURE.md points here):
// Agent routing: `rank_agents_for_task` (keyword overlap, hashed-embedding cosine, 0.05 × skill progress; stable),
// `pick_recommendation` (three kept; confident at best ≥ 0.12 and margin ≥ 0.04, or alone), `task_tool_needs`, the
// needs and code filters over `tools::posture_permits_tool` with the roster's accepted postures,
// `route_prompt_to_agent` (`AgentAssignment`), `route_task_agent` (falls back to `agt_lead`), `agent_can_write` and
// `pick_write_capable_agent` (a code pick only when it can edit); `RouterProfiles`, the
// per-workspace profile cache keyed by the stamps of agents.json, agent-classes.json and the acceptance store;
// `assignment_json`.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/run_context.hpp"
#include "agent/roster/roster.hpp"
#include "agent/roster/roster_services.hpp"
#include "brain/base/layout.hpp"

namespace vessarin::mission_board {

namespace stdfs = std::filesystem;
using agent::roster::Agent;
using agent::roster::AgentClass;
using agent::roster::RosterServices;
using agent::ToolPosture;

// The lead agent of the default team: the fallback of route_task_agent.
inline constexpr std::string_view kLeadAgentId = "agt_lead";

// The least best score and margin of a confident pick among several.
inline constexpr float kConfidentBestScore = 0.12f;
inline constexpr float kConfidentMargin = 0.04f;
// How many ranked candidates a recommendation keeps.
inline constexpr std::size_t kKeptCandidates = 3;

struct RankedCandidate {
  Agent agent;
  float score = 0;
  // The posture a run of this agent has (accepted override, else class).
  ToolPosture posture = ToolPosture::Full;
  bool operator==(const RankedCandidate&) const = default;
};

struct AgentRecommendation {
  Agent agent;
  std::vector<RankedCandidate> candidates;  // best first, at most three
  float best_score = 0;
  float margin = 0;  // best minus second; the best score itself alone
  bool confident = false;
};

struct TaskToolNeeds {
  bool shell = false;
  bool edit = false;
  bool operator==(const TaskToolNeeds&) const = default;
};

// What the prompt router hands a run start: the chosen agent's roster record,
// the ranked candidates (best first, at most three) and the flag that travels
// with a pending dispatch confirmation (the recommendation's confidence).
struct AgentAssignment {
  Agent agent;
  std::vector<RankedCandidate> candidates;
  bool confident = false;
};

// One agent's cached profile: its keyword set (sorted, distinct) and its
// normalised embedding, with the posture and class display name they were
// made with.
struct AgentProfile {
  std::vector<std::string> keywords;
  std::vector<float> vector;
  ToolPosture posture = ToolPosture::Full;
};

// The roster as the router sees it: agents in file order with their profiles.
struct RosterProfiles {
  std::vector<Agent> agents;
  std::vector<AgentProfile> profiles;  // one per agent
};

// The engine's cache of roster profiles, one entry per workspace. Thread-safe;
// a lookup hands out a shared, immutable view, so a change of the files while
// a ranking runs never changes what it reads.
class RouterProfiles {
 public:
  // The workspace's roster with profiles, rebuilt when a stamp changed since
  // the last call. `builds()` counts the rebuilds (tests and the benchmark
  // check the reuse).
  std::shared_ptr<const RosterProfiles> profiles(const stdfs::path& workspace, const RosterServices& services);
  std::size_t builds() const;

 private:
  struct Stamps {
    std::optional<brain::FileStamp> agents;
    std::optional<brain::FileStamp> classes;
    std::optional<brain::FileStamp> accepted;
    bool operator==(const Stamps&) const = default;
  };
  struct Entry {
    Stamps stamps;
    std::shared_ptr<const RosterProfiles> view;
  };
  mutable std::mutex mu_;
  std::map<stdfs::path, Entry> entries_;
  std::size_t builds_ = 0;
};

// Builds the profiles of the workspace's current roster (no cache).
RosterProfiles build_roster_profiles(const stdfs::path& workspace, const RosterServices& services);

// The parts of a score, exposed for their tables.
// S: 0.5 × |A ∩ B| / |A ∪ B| over two sorted, distinct keyword lists; 0 when
// either is empty.
float keyword_overlap(std::span<const std::string> task, std::span<const std::string> profile);
// K: the dot product of the two embeddings, negative values raised to 0.
float embedding_similarity(std::span<const float> task, std::span<const float> profile);
// U: F alone for an empty loadout, else 0.25 × F + 0.75 × M; a NaN part
// counts as 0.
float progress_factor(float reliability, float best_strength, bool empty_loadout);
// 0.05 × U clamped to [0, 1] + K + S.
float agent_task_score(float progress, float similarity, float overlap);
// The sorted, distinct keyword tokens of a text.
std::vector<std::string> keyword_set(std::string_view text);
// "{expertise} {class display name} {loadout joined by spaces}".
std::string agent_profile_text(const Agent& agent, const agent::roster::AgentClassConfig& cls);

// The roster ranked against the task text, best first; equal scores keep
// roster order. `cache` null: profiles built for this call only.
std::vector<RankedCandidate> rank_agents_for_task(const stdfs::path& workspace, std::string_view task,
                                                  const RosterServices& services, RouterProfiles* cache = nullptr);

// The first candidate with its confidence; nothing for an empty list.
std::optional<AgentRecommendation> pick_recommendation(std::span<const RankedCandidate> ranked);

// Shell and edit needs from plain substrings of the lower-cased text.
TaskToolNeeds task_tool_needs(std::string_view task);

// Whether a posture permits the Edit tool and the Bash tool.
bool posture_can_edit(ToolPosture posture);
bool posture_can_run_shell(ToolPosture posture);
bool posture_meets_needs(ToolPosture posture, TaskToolNeeds needs);

// The ranking filtered by the task's needs; all candidates when none
// qualifies (or the task needs nothing).
std::optional<AgentRecommendation> recommend_agent_for_task(const stdfs::path& workspace, std::string_view task,
                                                            const RosterServices& services,
                                                            RouterProfiles* cache = nullptr);
// The ranking filtered to agents that can edit and run shell commands; the
// needs-filtered pick when none can.
std::optional<AgentRecommendation> recommend_code_agent(const stdfs::path& workspace, std::string_view task,
                                                        const RosterServices& services,
                                                        RouterProfiles* cache = nullptr);

// Whether a run of the roster agent may use the file-editing tools (its
// accepted override, else its class's posture, permits Edit).
bool agent_can_write(const stdfs::path& workspace, const Agent& agent, const RosterServices& services);

// The code recommendation for the task when its pick can edit files; none
// otherwise, so a fallback to an agent that cannot edit never takes work
// that needs writing.
std::optional<Agent> pick_write_capable_agent(const stdfs::path& workspace, std::string_view task,
                                              const RosterServices& services, RouterProfiles* cache = nullptr);

// True when the class's effective posture (or the override) permits both
// Edit and Bash.
bool can_do_code_work(const stdfs::path& workspace, AgentClass cls, std::optional<ToolPosture> override,
                      const RosterServices& services);

// The prompt router: recommend_agent_for_task as an assignment; none for an
// empty, missing or damaged roster.
std::optional<AgentAssignment> route_prompt_to_agent(const stdfs::path& workspace, std::string_view prompt,
                                                     const RosterServices& services,
                                                     RouterProfiles* cache = nullptr);

// The agent the routing picks for a task, or the lead (agt_lead) when the
// pick is not confident and the lead's posture meets the task's needs; none
// without a roster.
std::optional<Agent> route_task_agent(const stdfs::path& workspace, std::string_view task,
                                      const RosterServices& services, RouterProfiles* cache = nullptr);

}  // namespace vessarin::mission_board
