/*
 * Turns a proposed list of missions into a checked campaign draft, or into an error that says what
 * to change. Tool arguments go through parse_draft_missions, then check_draft_routes, then
 * normalize_campaign_draft, which checks dependencies and settles the verify commands.
 * Dependencies are zero-based positions in the same list throughout, so reordering missions would
 * change their meaning, while messages count missions from one. A separate pair of functions
 * writes and reads the draft as JSON with camelCase keys, whereas tool arguments use snake_case.
 * Nothing is stored here; the file system is just probed for a project's build files.
 */
#include "brain/missions/campaign_draft.hpp"

#include <nlohmann/json.hpp>
#include <system_error>

#include "agent/model/chat_message.hpp"
#include "brain/missions/change_records.hpp"
#include "tools/base/mission_routes.hpp"
#include "util/text.hpp"
#include "util/tool_args.hpp"

namespace vessarin::brain::missions {

namespace {

constexpr std::string_view kEffortChoices = "Use one of: auto, none, minimal, low, medium, high, xhigh, ultra.";

// Keeps non-negative integers and silently skips the rest: [0, -1, "2", 1.5, 3] gives {0, 3}. The
// upper bound isn't checked, since the list length isn't known here; normalize_campaign_draft does
// that.
std::vector<std::size_t> draft_indices(const Json& object, const char* key) {
  std::vector<std::size_t> out;
  if (!object.is_object()) return out;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return out;
  for (const Json& item : *it) {
    if (item.is_number_unsigned()) {
      // Tested first because is_number_integer is also true for unsigned values, and one above the
      // int64 range would not survive the signed read below.
      out.push_back(static_cast<std::size_t>(item.get<std::uint64_t>()));
    } else if (item.is_number_integer() && item.get<std::int64_t>() >= 0) {
      out.push_back(static_cast<std::size_t>(item.get<std::int64_t>()));
    }
  }
  return out;
}

// The quest file's effort from the one reader of effort names (aliases too).
std::optional<rpg::ReasoningEffort> draft_effort(std::string_view text) {
  // Goes through the agent's reader to a canonical name and then to the quest file's type. Either
  // step can yield no value, which the caller reports as unsupported.
  const auto effort = agent::parse_reasoning_effort(text);
  if (!effort) return std::nullopt;
  return rpg::parse_reasoning_effort(agent::reasoning_effort_name(*effort));
}

std::string mission_label(std::size_t index, const CampaignDraftMission& m) {
  // Index 0 named "Build" becomes "#1 Build".
  return "#" + std::to_string(index + 1) + " " + m.name;
}

bool project_has_file(const stdfs::path& project, const char* relative) {
  std::error_code ec;
  // With the error_code overload a path that can't be examined counts as absent instead of
  // throwing. A directory of that name doesn't count as a file.
  return stdfs::is_regular_file(project / relative, ec);
}

// Plain case-sensitive substring search, so callers lower-case the text first. A needle also
// matches inside a longer word, as "rust" does in "rusty".
bool mentions_any(std::string_view haystack, std::initializer_list<std::string_view> needles) {
  for (std::string_view needle : needles) {
    if (haystack.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

// Leaves out an absent route, rationale or effort, but writes an absent verify command as null so
// that the key is there for a reader to see. The keys must stay in step with
// campaign_draft_from_json.
Json campaign_draft_json(const CampaignDraft& draft) {
  Json missions = Json::array();
  for (const CampaignDraftMission& m : draft.missions) {
    Json item = Json::object();
    item["name"] = m.name;
    item["description"] = m.description;
    if (m.model_route) item["modelRoute"] = *m.model_route;
    if (m.model_rationale) item["modelRationale"] = *m.model_rationale;
    if (m.reasoning_effort) item["reasoningEffort"] = std::string(rpg::reasoning_effort_name(*m.reasoning_effort));
    item["verifyCommand"] = m.verify_command ? Json(*m.verify_command) : Json(nullptr);
    item["dependsOn"] = m.depends_on;
    item["notes"] = m.notes;
    missions.push_back(std::move(item));
  }
  Json out = Json::object();
  out["goal"] = draft.goal;
  out["missions"] = std::move(missions);
  out["notes"] = draft.notes;
  return out;
}

// Reads leniently: missing or wrongly typed fields become empty, and a missing mission list gives
// a draft with none. It refuses a value that isn't an object and a mission without a string name.
// Dependencies and commands aren't checked; normalize_campaign_draft does that.
Result<CampaignDraft> campaign_draft_from_json(const Json& value) {
  if (!value.is_object()) return Error(ErrorKind::InvalidData, "campaign draft: not an object");
  CampaignDraft draft;
  const auto texts = [](const Json& object, const char* key) {
    std::vector<std::string> out;
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return out;
    for (const Json& item : *it) {
      if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
  };
  const auto plain = [](const Json& object, const char* key) -> std::optional<std::string> {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  draft.goal = plain(value, "goal").value_or("");
  draft.notes = texts(value, "notes");
  auto missions = value.find("missions");
  if (missions != value.end() && missions->is_array()) {
    for (const Json& item : *missions) {
      CampaignDraftMission m;
      // The object test comes first because the helper looks up a key straight away. An item such
      // as 5 thus ends in the same error as one without a name, and the reads below can rely on an
      // object.
      auto name = item.is_object() ? plain(item, "name") : std::nullopt;
      if (!name) return Error(ErrorKind::InvalidData, "campaign draft: a mission has no name");
      m.name = std::move(*name);
      m.description = plain(item, "description").value_or("");
      m.model_route = plain(item, "modelRoute");
      m.model_rationale = plain(item, "modelRationale");
      // An effort that is missing or not a string leaves the field empty, whereas
      // parse_draft_missions refuses a non-string one.
      if (auto effort = plain(item, "reasoningEffort")) m.reasoning_effort = rpg::parse_reasoning_effort(*effort);
      m.verify_command = plain(item, "verifyCommand");
      m.depends_on = draft_indices(item, "dependsOn");
      m.notes = texts(item, "notes");
      draft.missions.push_back(std::move(m));
    }
  }
  return draft;
}

// Reads the missions without judging the plan as a whole. A value that isn't an array gives an
// empty list, and a missing name isn't refused here; normalize_campaign_draft turns both into
// errors. Effort is the exception and is checked at once, while the text the caller sent can still
// be quoted.
Result<std::vector<CampaignDraftMission>> parse_draft_missions(std::string_view tool, const Json& missions) {
  std::vector<CampaignDraftMission> out;
  if (!missions.is_array()) return out;
  out.reserve(missions.size());
  for (const Json& item : missions) {
    CampaignDraftMission m;
    m.name = tool_args::trimmed_arg(item, "name");
    m.description = tool_args::trimmed_arg(item, "description");
    m.verify_command = tool_args::arg_text(item, "verify_command");
    m.model_route = tool_args::arg_text(item, "model_route");
    m.model_rationale = tool_args::arg_text(item, "model_rationale");
    if (item.is_object()) {
      auto effort = item.find("reasoning_effort");
      if (effort != item.end()) {
        // An explicit null is refused here as well; leaving the key out is how a mission states no
        // choice.
        if (!effort->is_string()) {
          return Error(ErrorKind::InvalidInput, std::string(tool) + ": mission \"" + m.name +
                                                    "\" has a non-string reasoning_effort. " +
                                                    std::string(kEffortChoices));
        }
        const std::string& raw = effort->get_ref<const std::string&>();
        m.reasoning_effort = draft_effort(raw);
        if (!m.reasoning_effort) {
          return Error(ErrorKind::InvalidInput, std::string(tool) + ": mission \"" + m.name +
                                                    "\" selected unsupported reasoning_effort \"" + raw + "\". " +
                                                    std::string(kEffortChoices));
        }
      }
    }
    m.depends_on = draft_indices(item, "depends_on");
    out.push_back(std::move(m));
  }
  return out;
}

// Returns the refusal text, or nullopt when the routes are accepted. It just reshapes the missions
// and the connected routes into the lists that the shared validator takes.
std::optional<std::string> check_draft_routes(std::string_view tool, const std::vector<CampaignDraftMission>& missions,
                                              const std::vector<agent::ConnectedRoute>& routes) {
  std::vector<tools::PlannedMissionRoute> planned;
  planned.reserve(missions.size());
  for (const CampaignDraftMission& m : missions) planned.push_back({m.name, m.model_route, m.model_rationale});
  std::vector<std::string> catalogue;
  catalogue.reserve(routes.size());
  for (const agent::ConnectedRoute& r : routes) catalogue.push_back(r.route);
  return tools::validate_mission_routes(tool, planned, catalogue);
}

// Depth-first walk with its own stack, so a long dependency chain doesn't deepen the call stack.
// Meeting a mission that is still on the path means a cycle. With A depending on B and B on A, the
// walk goes 0, 1 and meets 0 again, giving "#1 A -> #2 B -> #1 A".
std::optional<std::string> find_dependency_cycle(const std::vector<CampaignDraftMission>& missions) {
  enum : std::uint8_t { Unvisited, OnPath, Finished };
  std::vector<std::uint8_t> mark(missions.size(), Unvisited);
  struct Frame {
    std::size_t mission;
    std::size_t next_dep;
  };
  std::vector<Frame> path;
  for (std::size_t start = 0; start < missions.size(); ++start) {
    if (mark[start] != Unvisited) continue;
    mark[start] = OnPath;
    path.push_back({start, 0});
    while (!path.empty()) {
      // This reference points into the vector, and the push_back at the end of the loop may move
      // the elements, so it must not be used after that push.
      Frame& top = path.back();
      const std::vector<std::size_t>& deps = missions[top.mission].depends_on;
      if (top.next_dep >= deps.size()) {
        // Everything reachable from this mission has now been walked without finding a cycle, so
        // later paths that meet it can skip it.
        mark[top.mission] = Finished;
        path.pop_back();
        continue;
      }
      // The position moves on before the dependency is entered, so when that one is popped the
      // walk resumes at the next one.
      const std::size_t dep = deps[top.next_dep++];
      // An index outside the list is skipped, which keeps the lookups below in range even for a
      // caller that hasn't checked the indexes.
      if (dep >= missions.size() || mark[dep] == Finished) continue;
      if (mark[dep] == OnPath) {
        // Missions before the repeated one lead to the cycle but aren't part of it. With path 0,
        // 1, 2 and mission 2 depending on 1, from is 1 and the text runs #2, #3, #2. The search
        // ends because a mission marked OnPath is on the path.
        std::size_t from = 0;
        while (path[from].mission != dep) ++from;
        std::string cycle;
        for (std::size_t i = from; i < path.size(); ++i) {
          cycle += mission_label(path[i].mission, missions[path[i].mission]);
          cycle += " -> ";
        }
        cycle += mission_label(dep, missions[dep]);
        return cycle;
      }
      mark[dep] = OnPath;
      path.push_back({dep, 0});
    }
  }
  return std::nullopt;
}

// The first match wins, so the order of tests is the priority. Files in the project come before
// words in the mission: with both package.json and Makefile present the answer is "npm test", even
// if the text speaks of Python. The words decide when no project is given or none of these files
// exists.
std::optional<std::string> infer_verify_command(std::string_view name, std::string_view description,
                                                const std::optional<stdfs::path>& project) {
  if (project) {
    if (project_has_file(*project, "scripts/ci.sh")) return "bash scripts/ci.sh --quick";
    if (project_has_file(*project, "Cargo.toml")) return "cargo test";
    if (project_has_file(*project, "package.json")) return "npm test";
    if (project_has_file(*project, "pyproject.toml") || project_has_file(*project, "pytest.ini")) return "pytest";
    if (project_has_file(*project, "Makefile")) return "make check";
  }
  std::string words(name);
  // The space keeps the end of the name and the start of the description from joining into a
  // keyword, as "car" and "go" would.
  words += ' ';
  words += description;
  const std::string lower = text::to_lower_ascii(words);
  // Earlier groups win here too: "Add a crate that reads .ts files" gives "cargo test".
  if (mentions_any(lower, {"cargo", "rust", ".rs", "crate"})) return "cargo test";
  if (mentions_any(lower, {"npm", "node", ".ts", ".js"})) return "npm test";
  if (mentions_any(lower, {"pytest", "python", ".py"})) return "pytest";
  if (mentions_any(lower, {"scripts/ci.sh", "ci.sh"})) return "bash scripts/ci.sh --quick";
  return std::nullopt;
}

// Checks the structure of the whole list first, then settles the commands. An error anywhere
// discards the draft. The names and commands it returns pass unchanged through another call, which
// matters because campaign_plan_tool and create_campaign both run it.
Result<CampaignDraft> normalize_campaign_draft(std::string_view goal, std::vector<CampaignDraftMission> missions,
                                               const std::optional<stdfs::path>& project) {
  if (missions.empty()) return Error(ErrorKind::InvalidInput, "CampaignDraft: 'missions' must be a non-empty array.");
  const std::size_t count = missions.size();
  for (std::size_t i = 0; i < count; ++i) {
    CampaignDraftMission& m = missions[i];
    m.name = std::string(text::trim(m.name));
    if (m.name.empty()) {
      return Error(ErrorKind::InvalidInput, "CampaignDraft: mission #" + std::to_string(i + 1) + " has no name.");
    }
    for (std::size_t dep : m.depends_on) {
      // Valid indexes run from 0 to count - 1, so with 2 missions an index of 2 is refused. The
      // message counts the mission from one but quotes the index as it was given.
      if (dep >= count) {
        return Error(ErrorKind::InvalidInput, "CampaignDraft: mission #" + std::to_string(i + 1) +
                                                  " depends_on index " + std::to_string(dep) +
                                                  " is out of range for " + std::to_string(count) + " missions.");
      }
    }
  }
  // Runs after the loop above so that the names in the message are trimmed and known not to be
  // empty. A mission that depends on itself is caught here, as its index is in range.
  if (auto cycle = find_dependency_cycle(missions)) {
    return Error(ErrorKind::InvalidInput, "CampaignDraft: dependency cycle detected: " + *cycle + ".");
  }
  CampaignDraft draft;
  draft.goal = std::string(text::trim(goal));
  for (std::size_t i = 0; i < count; ++i) {
    CampaignDraftMission& m = missions[i];
    const std::string position = std::to_string(i + 1);
    // A command that was given is kept, trimmed and without a note. A blank one is cleared and
    // handled as if it had been left out.
    if (m.verify_command) {
      std::string trimmed(text::trim(*m.verify_command));
      if (!trimmed.empty()) {
        m.verify_command = std::move(trimmed);
        continue;
      }
      m.verify_command.reset();
    }
    std::string note;
    // Without a command there are three outcomes: work that doesn't look like code keeps none and
    // gets a note, code work gets an inferred command and a note, and code work with nothing to
    // infer from refuses the whole draft.
    if (!looks_like_code_work(m.name, m.description)) {
      note = "Mission #" + position + " (\"" + m.name +
             "\") has no verify_command; add an executable gate before auto-running if the work becomes code.";
    } else if (auto inferred = infer_verify_command(m.name, m.description, project)) {
      note = "Mission #" + position + " (\"" + m.name + "\") had no verify_command; inferred `" + *inferred +
             "` for this code mission (never empty-skip).";
      m.verify_command = std::move(*inferred);
    } else {
      return Error(ErrorKind::InvalidInput,
                   "CampaignDraft: mission #" + position + " (\"" + m.name +
                       "\") looks like code work but has no verify_command and none could be inferred. Pass an "
                       "executable gate for THIS repo (e.g. cargo test, npm test, pytest, bash scripts/ci.sh "
                       "--quick) \u2014 never empty-skip.");
    }
    // The mission gets a copy and the draft takes the original, so the move has to come second.
    m.notes.push_back(note);
    draft.notes.push_back(std::move(note));
  }
  draft.missions = std::move(missions);
  return draft;
}

// Returns the draft as JSON text and creates no campaign. An empty array passes the check here and
// is refused during normalization.
Result<std::string> campaign_draft_tool(const Json& args, const std::vector<agent::ConnectedRoute>& routes) {
  constexpr std::string_view kTool = "CampaignDraft";
  const std::string goal = tool_args::trimmed_arg(args, "goal");
  const Json* missions = nullptr;
  if (args.is_object()) {
    auto it = args.find("missions");
    if (it != args.end() && it->is_array()) missions = &*it;
  }
  if (missions == nullptr) return Error(ErrorKind::InvalidInput, "CampaignDraft: 'missions' must be an array.");
  auto parsed = parse_draft_missions(kTool, *missions);
  if (!parsed) return parsed.error();
  if (auto refused = check_draft_routes(kTool, *parsed, routes)) return Error(ErrorKind::InvalidInput, *refused);
  // No project is passed, so a missing command is inferred from the mission's words alone: "Rust
  // parser" can get "cargo test", while the same plan sent to CampaignPlan looks at the project's
  // files first.
  auto draft = normalize_campaign_draft(goal, std::move(*parsed), std::nullopt);
  if (!draft) return draft.error();
  return json::dump_pretty(campaign_draft_json(*draft));
}

}  // namespace vessarin::brain::missions
