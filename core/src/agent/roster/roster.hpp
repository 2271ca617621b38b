// A project's agent roster ("agents.json" in its brain folder): the record of
// an agent, the file, the built-in default team and premade specialists, the
// seeding and text upgrade of a project's roster, and the run counter.
//
// Every writer takes the workspace's brain write lock around its
// load-change-save, so no run count is lost to a concurrent save. A roster
// file that exists but does not parse reads as an empty roster; no writer
// overwrites it: it is moved aside as "agents.json.corrupt-<ms>" and the
// operator is told. An agent's "postureOverride" grants power, so it applies
// only while the operator has accepted the file's content
// (workspace/accepted_files.hpp): the operator's own saves accept what they
// write, and upkeep (seeding, upgrades, run counts) keeps an accepted file
// accepted; a copy that came with a cloned repository has no overrides until
// the operator accepts it.
//
// What the area holds (core/ARCHITECTURE.md points here):
// The agent roster (`agents.json`), agent classes and tool postures (`agent-classes.json`; a stored posture or
// override counts only from a file the operator accepted), personas, levels and reliability (skill statistics
// through `brain/base/progression_services.hpp`), the roster's part of a run start (`start_agent_run`); agents'
// pictures, the data-URL cache and agent cards (`avatars`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/run_context.hpp"
#include "agent/roster/agent_class.hpp"
#include "agent/roster/roster_services.hpp"
#include "util/result.hpp"

namespace vessarin::agent::roster {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kAgentsFileName = "agents.json";
inline constexpr std::string_view kAgentsRelative = ".vessarin/brain/agents.json";
inline constexpr std::string_view kEmptyAgentNameError = "Agent name must not be empty.";

struct Agent {
  std::string id;
  std::string display_name;  // "displayName"
  AgentClass agent_class = AgentClass::Engineer;  // "class"
  std::string color;
  std::string sigil;
  std::string expertise;
  std::vector<std::string> loadout;
  std::optional<std::string> model;
  std::uint32_t runs = 0;
  std::optional<ToolPosture> posture_override;  // "postureOverride"
  bool operator==(const Agent&) const = default;

  // A new agent: a generated id ("agt_" and a UUID), the name trimmed, the
  // class's built-in colour, sigil and default expertise, no model, no runs,
  // no override.
  static Agent from_class(std::string_view display_name, AgentClass cls, std::vector<std::string> loadout);
  // The trimmed text when it is not empty; otherwise unchanged.
  Agent with_expertise(std::string_view text) const;
  Agent with_id(std::string_view new_id) const;
};

// "agt_" followed by a random version-4 UUID.
std::string new_agent_id();

// The six-member default team and the five premade specialists.
std::vector<Agent> default_team();
std::vector<Agent> premade_specialists();

// The "agents" list of an AgentsFile text (schemaVersion and unknown keys
// ignored); an error for a text that is not such a file.
Result<std::vector<Agent>> parse_agents_file(std::string_view text);
// The file text: two-space pretty JSON, schemaVersion 1, all ten keys of
// every agent; `final_line_feed` for agents.json (personas.json has none).
std::string agents_file_text(const std::vector<Agent>& agents, bool final_line_feed = true);
// One agent as stored (the ten keys in order).
Json agent_json(const Agent& agent);

// The roster in file order; empty for a missing, unreadable or unparsable
// file. Never fails.
std::vector<Agent> load_agents(const stdfs::path& workspace);

// The roster with what the operator's acceptance decides: `accepted` is true
// when agents.json exists and its content is accepted (postureOverride then
// applies).
struct RosterSnapshot {
  std::vector<Agent> agents;
  bool accepted = false;
};
RosterSnapshot load_roster_snapshot(const stdfs::path& workspace, const RosterServices& services);

// The posture a run of `agent` has: its override when the snapshot is
// accepted, else its class's effective posture (tool_posture_for_class).
ToolPosture agent_tool_posture(const stdfs::path& workspace, const RosterSnapshot& snapshot, const Agent& agent,
                               const RosterServices& services);

// The operator's whole-roster save (accepts what it writes).
Status save_agents(const stdfs::path& workspace, const std::vector<Agent>& agents, const RosterServices& services);
// A new agent of the class with the project's class texts, appended and saved.
// Errors: kEmptyAgentNameError, or the save error's text.
Result<Agent> add_agent(const stdfs::path& workspace, std::string_view display_name, AgentClass cls,
                        std::vector<std::string> loadout, const RosterServices& services);
// A missing or empty roster gets the default team; otherwise the retired
// default texts are upgraded (saved only when one changed; that save's error
// is dropped). A damaged roster is moved aside and the default team written.
Status seed_default_agents(const stdfs::path& workspace, const RosterServices& services);
// The default team in place of the roster (the operator's team reset).
Status reset_team(const stdfs::path& workspace, const RosterServices& services);

struct AgentRunProgress {
  std::uint32_t level = 0;
  float bar_after = 0;
  float bar_before = 0;
  std::uint32_t runs = 0;
  bool leveled_up = false;
  bool operator==(const AgentRunProgress&) const = default;
};
// Counts one run for the agent (first id match, byte for byte) under the
// brain write lock. All zeros when the lock cannot be had or the id is not
// on the roster (nothing written then); a save error is dropped.
AgentRunProgress record_agent_run(const stdfs::path& workspace, std::string_view agent_id,
                                  const RosterServices& services);

// Roster files whose content would change a posture (agent-classes.json with
// a posture other than the built-in one, agents.json with an override) and
// that the operator has not accepted: relative paths.
std::vector<std::string> roster_files_awaiting_acceptance(const stdfs::path& workspace,
                                                          const RosterServices& services);
// The operator accepts the current content of agents.json and
// agent-classes.json (those that exist and parse).
Status accept_roster_files(const stdfs::path& workspace, const RosterServices& services);

}  // namespace vessarin::agent::roster
