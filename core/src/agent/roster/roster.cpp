/*
 * Reads, writes and interprets the workspace's roster of agents. Each change to the file follows
 * one path: take the brain write lock, capture the file through agents_before, build the new list,
 * and hand both to write_agents, which serialises the whole list. The captured state travels with
 * the write, so write_roster_file knows what was found. The loading functions take no lock and
 * treat a file that isn't present or doesn't parse as an empty roster. Stored posture overrides
 * count only through a snapshot whose content was accepted; the last two functions find and accept
 * the files that await this.
 */
#include "agent/roster/roster.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

#include "agent/roster/progress.hpp"
#include "agent/roster/roster_files.hpp"
#include "brain/base/write_lock.hpp"
#include "util/encoding.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent::roster {

namespace {

struct TeamRow {
  std::string_view id;
  std::string_view name;
  AgentClass cls;
  std::vector<std::string_view> loadout;
  std::string_view expertise;
};

// The ids are fixed because seeding matches stored agents to these rows by id; with a changed id,
// a retired text would find no replacement.
const std::vector<TeamRow>& team_rows() {
  static const std::vector<TeamRow> rows = {
      {"agt_lead", "Lead", AgentClass::Engineer, {"start-feature", "finish-pr"},
       "team lead + orchestrator \u2014 the default agent you talk to. Handles any software task and ROUTES work "
       "across the team: fans out parallel research to specialists (Delegate), hands a mission to the right "
       "specialist to take over when needed (Handoff), and applies edits itself. Coding, design, planning, "
       "review, research, docs."},
      {"agt_architect", "Architect", AgentClass::Architect, {"start-feature"},
       "system design, architecture, tradeoffs, planning, decomposing work into steps and acceptance criteria. "
       "Full tools by default \u2014 can plan and implement end-to-end when selected."},
      {"agt_engineer", "Engineer", AgentClass::Engineer, {"start-feature", "fix-test"},
       "implementing features, writing and refactoring code, fixing bugs and failing tests. Full tools \u2014 "
       "takes over handed-off missions and applies the edits to completion."},
      {"agt_reviewer", "Reviewer", AgentClass::Auditor, {"review-pr"},
       "code review, finding bugs, security analysis, correctness, edge cases, regressions. Read-only \u2014 "
       "reviews and reports; a strong parallel-swarm worker."},
      {"agt_scribe", "Scribe", AgentClass::Scribe, {"generate-report"},
       "documentation, changelogs, release notes, reports, guides and written artifacts. Writes prose, not code; "
       "no shell."},
      {"agt_scout", "Scout", AgentClass::Scout, {},
       "exploring the codebase, research, investigating how code works, and reading the web. Read + web \u2014 "
       "the ideal parallel-swarm worker for breadth-first research."},
  };
  return rows;
}

// The default team's former texts, replaced by the upgrade in seeding.
struct RetiredText {
  std::string_view id;
  std::string_view expertise;
};
// An entry matches only with both its id and its text, so an expertise the operator has edited is
// left alone. When a default text is reworded, its old wording has to be added here to reach
// rosters already seeded.
constexpr RetiredText kRetiredTexts[] = {
    {"agt_architect",
     "system design, architecture, tradeoffs, planning, decomposing work into steps and acceptance criteria. "
     "Read-only \u2014 plans the approach, then hands the build off to an engineer."},
    {"agt_scribe", "documentation, commit messages, changelogs, reports, writing artifacts and guides. Docs-only."},
};

// The index only serves the error text: a bad fourth entry is reported as "agents[3]". Without a
// stored value the expertise is empty and runs is 0. An unknown class or posture word is an error,
// not a default, so a misspelt "read-only" can't silently turn into the class's posture.
Result<Agent> agent_from_json(const Json& value, std::size_t index) {
  auto record = json::Record::of(value, "agents[" + std::to_string(index) + "]");
  if (!record) return record.error();
  Agent out;
  auto id = record->required<std::string>("id");
  if (!id) return id.error();
  auto name = record->required<std::string>("displayName");
  if (!name) return name.error();
  auto cls_word = record->required<std::string>("class");
  if (!cls_word) return cls_word.error();
  auto cls = parse_agent_class(*cls_word);
  if (!cls) return Error(ErrorKind::InvalidData, record->name() + ": \"class\" is not a class word");
  auto color = record->required<std::string>("color");
  if (!color) return color.error();
  auto sigil = record->required<std::string>("sigil");
  if (!sigil) return sigil.error();
  auto expertise = record->optional<std::string>("expertise");
  if (!expertise) return expertise.error();
  auto loadout = record->optional_list("loadout");
  if (!loadout) return loadout.error();
  if (*loadout != nullptr) {
    for (const Json& slug : **loadout) {
      if (!slug.is_string()) return record->wrong("loadout", "a list of texts");
      out.loadout.push_back(slug.get<std::string>());
    }
  }
  auto model = record->optional<std::string>("model");
  if (!model) return model.error();
  auto runs = record->optional<std::uint32_t>("runs");
  if (!runs) return runs.error();
  auto posture_word = record->optional<std::string>("postureOverride");
  if (!posture_word) return posture_word.error();
  if (*posture_word) {
    auto posture = parse_tool_posture_word(**posture_word);
    if (!posture) return Error(ErrorKind::InvalidData, record->name() + ": \"postureOverride\" is not a posture word");
    out.posture_override = *posture;
  }
  out.id = std::move(*id);
  out.display_name = std::move(*name);
  out.agent_class = *cls;
  out.color = std::move(*color);
  out.sigil = std::move(*sigil);
  out.expertise = expertise->value_or("");
  out.model = std::move(*model);
  out.runs = runs->value_or(0);
  return out;
}

// The roster file as a writer finds it, with its agents when it parses.
struct AgentsBefore {
  RosterFileBefore before;
  std::vector<Agent> agents;
};

// A damaged file stays Present and shows only in parses = false, with the parser's message as the
// problem, so callers have to look at both. The agent list is empty then, just as for a missing
// file.
AgentsBefore agents_before(const stdfs::path& workspace, const Clock& clock) {
  const RosterFileText file = read_roster_file(workspace, kAgentsRelative, clock);
  AgentsBefore out;
  out.before = RosterFileBefore{file.state, file.bytes, true, file.problem};
  if (file.state == RosterFileState::Present) {
    auto parsed = parse_agents_file(file.bytes);
    if (parsed) {
      out.agents = std::move(*parsed);
    } else {
      out.before.parses = false;
      out.before.problem = parsed.error().message;
    }
  }
  return out;
}

Status write_agents(const stdfs::path& workspace, const RosterFileBefore& before, const std::vector<Agent>& agents,
                    const RosterServices& services, RosterWriter writer) {
  return write_roster_file(services, workspace, kAgentsRelative, before, agents_file_text(agents), writer);
}

// The operator's writes of a whole roster: under the lock, over whatever is there.
Status replace_agents(const stdfs::path& workspace, const std::vector<Agent>& agents, const RosterServices& services) {
  // Taken before the read, so that no other holder of the lock can write between reading and
  // replacing. The agents found are dropped; only the file's state is passed on.
  auto lock = brain::BrainWriteLock::acquire(workspace, services.time());
  if (!lock) return lock.error();
  const AgentsBefore found = agents_before(workspace, services.time());
  return write_agents(workspace, found.before, agents, services, RosterWriter::Operator);
}

}  // namespace

std::string new_agent_id() { return "agt_" + encoding::uuid_v4(); }

// Uses the built-in class texts, as it has no workspace to read the project's from; add_agent lays
// those over them. A blank name passes through here, so the caller has to check it.
Agent Agent::from_class(std::string_view display_name, AgentClass cls, std::vector<std::string> loadout) {
  const AgentClassConfig builtin = default_class_config(cls);
  Agent out;
  out.id = new_agent_id();
  out.display_name = std::string(text::trim(display_name));
  out.agent_class = cls;
  out.color = builtin.color;
  out.sigil = builtin.sigil;
  out.expertise = builtin.default_expertise;
  out.loadout = std::move(loadout);
  return out;
}

Agent Agent::with_expertise(std::string_view text) const {
  Agent out = *this;
  const std::string_view trimmed = text::trim(text);
  if (!trimmed.empty()) out.expertise = std::string(trimmed);
  return out;
}

Agent Agent::with_id(std::string_view new_id) const {
  Agent out = *this;
  out.id = std::string(new_id);
  return out;
}

// The ids are the same at every call, unlike those of from_class, so after reset_team a reference
// to "agt_lead" still finds its agent and seeding can recognise the default members.
std::vector<Agent> default_team() {
  std::vector<Agent> out;
  for (const TeamRow& row : team_rows()) {
    const AgentClassConfig builtin = default_class_config(row.cls);
    Agent agent;
    agent.id = std::string(row.id);
    agent.display_name = std::string(row.name);
    agent.agent_class = row.cls;
    agent.color = builtin.color;
    agent.sigil = builtin.sigil;
    agent.expertise = std::string(row.expertise);
    for (std::string_view slug : row.loadout) agent.loadout.emplace_back(slug);
    out.push_back(std::move(agent));
  }
  return out;
}

std::vector<Agent> premade_specialists() {
  std::vector<Agent> out = {
      Agent::from_class("Architect", AgentClass::Architect, {}),
      Agent::from_class("Engineer", AgentClass::Engineer, {}),
      Agent::from_class("Reviewer", AgentClass::Auditor, {})
          .with_expertise("code review, finding bugs, security analysis, correctness, edge cases, regressions"),
      Agent::from_class("Scribe", AgentClass::Scribe, {}),
      Agent::from_class("Scout", AgentClass::Scout, {}),
  };
  return out;
}

// All or nothing: one bad entry fails the whole text, so a shortened list can't be written back
// over the full one. A document without "agents" is a valid empty roster, which writers must keep
// apart from an error. The persona library is read through this too.
Result<std::vector<Agent>> parse_agents_file(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return doc.error();
  auto record = json::Record::of(*doc, "agents file");
  if (!record) return record.error();
  if (auto version = record->optional<std::uint32_t>("schemaVersion"); !version) return version.error();
  auto list = record->optional_list("agents");
  if (!list) return list.error();
  std::vector<Agent> out;
  if (*list == nullptr) return out;
  out.reserve((*list)->size());
  for (std::size_t i = 0; i < (*list)->size(); ++i) {
    auto agent = agent_from_json((**list)[i], i);
    if (!agent) return agent.error();
    out.push_back(std::move(*agent));
  }
  return out;
}

// Writes null for an unset model or posture, under the names agent_from_json reads. A field added
// to one has to be added to the other, or the next rewrite of the file drops it.
Json agent_json(const Agent& agent) {
  Json out = Json::object();
  out["id"] = agent.id;
  out["displayName"] = agent.display_name;
  out["class"] = std::string(agent_class_word(agent.agent_class));
  out["color"] = agent.color;
  out["sigil"] = agent.sigil;
  out["expertise"] = agent.expertise;
  out["loadout"] = agent.loadout;
  out["model"] = agent.model ? Json(*agent.model) : Json(nullptr);
  out["runs"] = agent.runs;
  out["postureOverride"] = agent.posture_override ? Json(std::string(tool_posture_word(*agent.posture_override)))
                                                  : Json(nullptr);
  return out;
}

std::string agents_file_text(const std::vector<Agent>& agents, bool final_line_feed) {
  Json list = Json::array();
  for (const Agent& agent : agents) list.push_back(agent_json(agent));
  Json doc = Json::object();
  doc["schemaVersion"] = 1;
  doc["agents"] = std::move(list);
  std::string out = json::dump_pretty(doc);
  if (final_line_feed) out.push_back('\n');
  return out;
}

// A damaged file also reads as empty, so the result must not serve as the base of a rewrite;
// agents_before is for that. Overrides come as stored, with no word on acceptance.
std::vector<Agent> load_agents(const stdfs::path& workspace) {
  const RosterFileText file = read_roster_file(workspace, kAgentsRelative, system_clock());
  if (file.state != RosterFileState::Present) return {};
  auto agents = parse_agents_file(file.bytes);
  return agents ? std::move(*agents) : std::vector<Agent>{};
}

RosterSnapshot load_roster_snapshot(const stdfs::path& workspace, const RosterServices& services) {
  RosterSnapshot out;
  const RosterFileText file = read_roster_file(workspace, kAgentsRelative, services.time());
  if (file.state != RosterFileState::Present) return out;
  auto agents = parse_agents_file(file.bytes);
  if (!agents) return out;
  out.agents = std::move(*agents);
  // Acceptance is asked for the same bytes that were parsed; reading the file again could pair
  // these agents with the acceptance of other content.
  out.accepted = roster_file_accepted(services, workspace, kAgentsRelative, file.bytes);
  return out;
}

ToolPosture agent_tool_posture(const stdfs::path& workspace, const RosterSnapshot& snapshot, const Agent& agent,
                               const RosterServices& services) {
  // Without acceptance the override is dropped, not the agent: a Scout with a stored "full" then
  // runs with its class posture. That posture hangs on the separate acceptance of
  // agent-classes.json, so accepting one file gives the other no force.
  return tool_posture_for_class(workspace, agent.agent_class,
                                snapshot.accepted ? agent.posture_override : std::nullopt, services);
}

Status save_agents(const stdfs::path& workspace, const std::vector<Agent>& agents, const RosterServices& services) {
  return replace_agents(workspace, agents, services);
}

Status reset_team(const stdfs::path& workspace, const RosterServices& services) {
  return replace_agents(workspace, default_team(), services);
}

Result<Agent> add_agent(const stdfs::path& workspace, std::string_view display_name, AgentClass cls,
                        std::vector<std::string> loadout, const RosterServices& services) {
  if (text::trim(display_name).empty()) return Error(ErrorKind::InvalidInput, std::string(kEmptyAgentNameError));
  auto lock = brain::BrainWriteLock::acquire(workspace, services.time());
  if (!lock) return lock.error();
  AgentsBefore found = agents_before(workspace, services.time());
  const AgentClassConfig config = find_agent_class(workspace, cls);
  Agent agent = Agent::from_class(display_name, cls, std::move(loadout));
  // The project's values replace the built-in ones from_class set; the new id and the trimmed name
  // stay.
  agent.color = config.color;
  agent.sigil = config.sigil;
  agent.expertise = config.default_expertise;
  found.agents.push_back(agent);
  if (auto st = write_agents(workspace, found.before, found.agents, services, RosterWriter::Operator); !st) {
    return st.error();
  }
  return agent;
}

Status seed_default_agents(const stdfs::path& workspace, const RosterServices& services) {
  auto lock = brain::BrainWriteLock::acquire(workspace, services.time());
  if (!lock) return lock.error();
  AgentsBefore found = agents_before(workspace, services.time());
  if (found.before.state == RosterFileState::Unreadable) {
    return write_agents(workspace, found.before, {}, services, RosterWriter::Upkeep);  // refused, with its reason
  }
  // An empty list covers a missing file, an empty roster and a damaged one alike; `before` carries
  // the difference to write_roster_file.
  if (found.agents.empty()) return write_agents(workspace, found.before, default_team(), services, RosterWriter::Upkeep);

  const std::vector<Agent> team = default_team();
  bool changed = false;
  // Only the expertise of a default member with a retired text changes: an "agt_scribe" that still
  // has the old "Docs-only." wording gets the present text and keeps its name, loadout and runs.
  // Blanks at either end don't hinder the match.
  for (Agent& agent : found.agents) {
    for (const RetiredText& retired : kRetiredTexts) {
      if (agent.id != retired.id || text::trim(agent.expertise) != text::trim(retired.expertise)) continue;
      for (const Agent& member : team) {
        if (member.id == agent.id) agent.expertise = member.expertise;
      }
      changed = true;
    }
  }
  // A failed upgrade isn't reported: the roster stays usable with the old texts, and the next
  // seeding finds them and tries again.
  if (changed) (void)write_agents(workspace, found.before, found.agents, services, RosterWriter::Upkeep);
  return {};
}

// When the lock can't be had, the file is missing or damaged, or the id is unknown, the result is
// an empty progress and no run is counted; the caller sees no error. No entry is created, so an
// agent removed during its run isn't brought back.
AgentRunProgress record_agent_run(const stdfs::path& workspace, std::string_view agent_id,
                                  const RosterServices& services) {
  auto lock = brain::BrainWriteLock::acquire(workspace, services.time());
  if (!lock) return {};
  AgentsBefore found = agents_before(workspace, services.time());
  if (found.before.state != RosterFileState::Present || !found.before.parses) return {};
  auto it = std::find_if(found.agents.begin(), found.agents.end(), [&](const Agent& a) { return a.id == agent_id; });
  if (it == found.agents.end()) return {};

  // Taken before the count goes up, since the entry is changed in place. From 7 to 8 runs the run
  // level goes from 2 to 3, with bar_before at 5/6 and bar_after at 0, as 8 is the floor of level
  // 3. With a loadout skill at level 5 the level is 5 both times and leveled_up is false, though
  // the bar still moves.
  const std::uint32_t level_before = agent_level(workspace, *it, services);
  AgentRunProgress out;
  out.bar_before = level_progress(it->runs).bar;
  // Stops at the maximum; wrapping to 0 would throw the run level back to 1.
  if (it->runs < std::numeric_limits<std::uint32_t>::max()) ++it->runs;
  out.level = agent_level(workspace, *it, services);
  out.bar_after = level_progress(it->runs).bar;
  out.runs = it->runs;
  out.leveled_up = out.level > level_before;
  (void)write_agents(workspace, found.before, found.agents, services, RosterWriter::Upkeep);
  return out;
}

// Lists the files whose acceptance could matter: present, not accepted, and holding a posture to
// apply. One that doesn't parse is left out, as its postures aren't applied anyway.
std::vector<std::string> roster_files_awaiting_acceptance(const stdfs::path& workspace,
                                                          const RosterServices& services) {
  std::vector<std::string> out;
  const RosterFileText classes_file = read_roster_file(workspace, kAgentClassesRelative, services.time());
  if (classes_file.state == RosterFileState::Present &&
      !roster_file_accepted(services, workspace, kAgentClassesRelative, classes_file.bytes)) {
    if (auto stored = parse_agent_classes_file(classes_file.bytes)) {
      // Every stored class carries a posture, so only a difference from the built-in one counts.
      // Entries under an unknown class word are passed over, and the first difference ends the
      // search, so the file is listed once.
      for (const auto& [word, config] : stored->entries) {
        const auto cls = parse_agent_class(word);
        if (cls && config.tool_posture != default_class_config(*cls).tool_posture) {
          out.emplace_back(kAgentClassesRelative);
          break;
        }
      }
    }
  }
  const RosterFileText agents_file = read_roster_file(workspace, kAgentsRelative, services.time());
  if (agents_file.state == RosterFileState::Present &&
      !roster_file_accepted(services, workspace, kAgentsRelative, agents_file.bytes)) {
    if (auto agents = parse_agents_file(agents_file.bytes)) {
      for (const Agent& agent : *agents) {
        // Unlike a class posture, an override counts by being there, even if it equals the class's
        // own.
        if (agent.posture_override) {
          out.emplace_back(kAgentsRelative);
          break;
        }
      }
    }
  }
  return out;
}

Status accept_roster_files(const stdfs::path& workspace, const RosterServices& services) {
  // Missing and damaged files are skipped without an error. A failure on the second file leaves
  // the first accepted, as they are recorded one after the other.
  for (std::string_view relative : {kAgentClassesRelative, kAgentsRelative}) {
    const RosterFileText file = read_roster_file(workspace, relative, services.time());
    if (file.state != RosterFileState::Present) continue;
    const bool parses = relative == kAgentsRelative ? parse_agents_file(file.bytes).ok()
                                                    : parse_agent_classes_file(file.bytes).ok();
    if (!parses) continue;
    // The hash is of the bytes just parsed, so the acceptance covers this content only, not what a
    // later edit puts in the file.
    if (auto st = workspace::accept_file(services.accepted, workspace, relative,
                                         workspace::accepted_content_hash(file.bytes), services.time());
        !st) {
      return st;
    }
  }
  return {};
}

}  // namespace vessarin::agent::roster
