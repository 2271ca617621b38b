/*
 * Gives the mission board its default behaviour, together with free functions that work on
 * missions, evidence and model routes. Where a MissionBoard method can be built from the board's
 * loading, finding, saving and claiming calls, it is; the others either return the not_provided
 * error, which is_not_provided recognises, or a fixed answer such as an empty list or `true`. The
 * free functions take the board as an argument or need none, and some methods simply forward to
 * them, so a rule such as what counts as a gate command stays in one place. Nothing here caches
 * missions: each answer comes from a fresh load or lookup.
 */
#include "relaunch/mission_board.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "memory/store.hpp"
#include "util/text.hpp"
#include "util/time.hpp"
#include "util/tool_args.hpp"

namespace vessarin::relaunch {

// Returns the reason a record must stay local, or nullopt when it may be shared. The first rule
// that applies supplies the reason, so an inactive handoff is reported as inactive, not by its
// kind.
std::optional<std::string> team_publish_policy(const memory::MemoryRecord& record) {
  using memory::MemoryKind;
  if (record.status != memory::MemoryStatus::Active) return "inactive project memory";
  switch (record.kind) {
    case MemoryKind::Handoff:
    case MemoryKind::OpenQuestion:
    case MemoryKind::Deferred:
    case MemoryKind::Event: return "only lessons, facts, warnings, and skills can be shared with a team";
    // Other kinds are not yet cleared: they still have to pass the episode, private and sensitive
    // checks below.
    default: break;
  }
  if (memory::memory_is_episode(record)) return "episode/history memories stay local until distilled";
  // An unset flag counts as not private.
  if (record.is_private.value_or(false)) return "private records stay local";
  if (record.sensitivity == memory::MemorySensitivity::Sensitive) {
    return "sensitive records cannot be published; git history is not a delete";
  }
  return std::nullopt;
}

// A failed load and an unknown id both give nullopt, so a caller cannot tell them apart. The match
// is moved out of the list loaded for this call.
std::optional<Campaign> MissionBoard::find_campaign(const stdfs::path& workspace, std::string_view id) {
  auto campaigns = load_campaigns(workspace);
  if (!campaigns) return std::nullopt;
  for (Campaign& campaign : *campaigns) {
    if (campaign.id == id) return std::move(campaign);
  }
  return std::nullopt;
}

// No dates are compared: newest first comes purely from reversing, which relies on load_campaigns
// giving the oldest first. A load error is passed on unchanged.
Result<std::vector<Campaign>> MissionBoard::load_campaigns_newest_first(const stdfs::path& workspace) {
  auto campaigns = load_campaigns(workspace);
  if (!campaigns) return campaigns;
  std::reverse(campaigns->begin(), campaigns->end());
  return campaigns;
}

CampaignMissionTally MissionBoard::count_campaign_missions(const stdfs::path& workspace,
                                                           std::string_view campaign_id) {
  return brain::campaign::tally_missions(missions_of_campaign(*this, workspace, campaign_id));
}

// A failed load looks like a campaign without missions, so count_campaign_missions then tallies an
// empty list.
std::vector<Quest> missions_of_campaign(MissionBoard& board, const stdfs::path& workspace,
                                        std::string_view campaign_id) {
  auto quests = board.load_quests(workspace);
  if (!quests) return {};
  return brain::campaign::campaign_missions_in(*quests, campaign_id);
}

std::vector<std::string> mission_gate_commands(MissionBoard& board, const stdfs::path& workspace,
                                               std::string_view mission_id) {
  auto quest = board.find_mission(workspace, mission_id);
  if (!quest) return {};
  std::vector<std::string> out;
  for (const VerificationStep& step : quest->verification_plan) {
    // A step of kind "Command" with the value " make test " yields "make test"; other kinds and
    // blank values are left out, so an empty result can also mean a plan without usable commands.
    if (!text::equals_ignore_ascii_case(step.kind, "command")) continue;
    std::string_view value = text::trim(step.value);
    if (!value.empty()) out.emplace_back(value);
  }
  return out;
}

// Explicit targets come first and must all hold; the session's claimed mission is asked for only
// when none of the three keys is present. A bad explicit target is thus an error, and the call
// never lands on a different mission than the one named.
Result<std::optional<std::string>> resolve_tool_mission(MissionBoard* board, const stdfs::path& project,
                                                        std::string_view session_id, const Json& args) {
  std::optional<std::string> resolved;
  for (const char* key : {"mission_id", "missionId", "id"}) {
    // A target that is named must be a text that names something.
    if (tool_args::arg_member(args, key) == nullptr) continue;
    const std::string target = tool_args::trimmed_arg(args, key);
    // A blank target is refused, not treated as absent, since skipping it would let the session's
    // claim take its place.
    if (target.empty()) {
      return Error(ErrorKind::InvalidInput,
                   std::string("Invalid explicit mission target `") + key + "`: expected a nonempty string.");
    }
    // Without a board an explicit target still fails as not found, while a call that names no
    // target ends below with an empty answer and no error.
    auto found = board != nullptr ? board->find_mission(project, target)
                                  : Result<Quest>(Error(ErrorKind::NotFound, "Mission not found."));
    if (!found) {
      return Error(ErrorKind::NotFound, "Explicit mission target '" + std::string(target) +
                                            "' not found or ambiguous; no fallback was used.");
    }
    // The ids of the missions found are compared, not the argument texts. Two keys may name one
    // mission in different ways, but `mission_id` and `id` leading to different missions stop the
    // call. The loop therefore goes on after the first hit.
    if (resolved && *resolved != found->id) {
      return Error(ErrorKind::InvalidInput, "Conflicting explicit mission targets; no fallback was used.");
    }
    resolved = found->id;
  }
  if (resolved) return resolved;
  if (session_id.empty() || board == nullptr) return std::optional<std::string>();
  return board->find_claimed_mission(project, session_id);
}

namespace {
// Shared by the function that makes the error and the one that recognises it, so the wording can
// change here without the two drifting apart.
constexpr std::string_view kNotProvided = "The mission board here does not provide ";
}

Error MissionBoard::not_provided(std::string_view operation) {
  return Error(ErrorKind::Other, std::string(kNotProvided) + std::string(operation) + ".");
}

// ErrorKind::Other alone is too broad a sign, so the message must also start with the shared
// prefix. An error rewrapped with text in front is no longer recognised.
bool MissionBoard::is_not_provided(const Error& error) {
  return error.kind == ErrorKind::Other && error.message.starts_with(kNotProvided);
}

Result<NextRunnable> MissionBoard::next_runnable_mission(const stdfs::path&, std::string_view) {
  return not_provided("next_runnable_mission");
}

Result<BoardHygieneReport> MissionBoard::board_hygiene(const stdfs::path&, std::uint64_t, bool) {
  return not_provided("board_hygiene");
}

// Appends the ids not yet present, then keeps the last `max` links. With links a, b, ids b, c, c
// and max 2, c is added once, a is dropped from the front, and the result is b, c and true. The
// return value speaks of added ids, not of trimming.
bool merge_memory_links(std::vector<std::string>& links, const std::vector<std::string>& ids, std::size_t max) {
  bool added = false;
  for (const std::string& id : ids) {
    if (std::find(links.begin(), links.end(), id) != links.end()) continue;
    links.push_back(id);
    added = true;
  }
  // The size test must come first: with fewer than `max` links, the subtraction would point before
  // the start of the list.
  if (links.size() > max) links.erase(links.begin(), links.end() - static_cast<std::ptrdiff_t>(max));
  return added;
}

Result<double> MissionBoard::mission_topic_score(const stdfs::path&, std::string_view, std::string_view) {
  return not_provided("mission topic scores");
}

Result<std::string> MissionBoard::create_run_mission(const stdfs::path&, std::string_view, std::string_view,
                                                     std::string_view, std::string_view, std::uint64_t) {
  return not_provided("missions created from a prompt");
}

Status MissionBoard::add_mission_memory_links(const stdfs::path& workspace, std::string_view id,
                                              const std::vector<std::string>& memory_ids) {
  auto quests = load_quests(workspace);
  if (!quests) return quests.error();
  for (Quest& quest : *quests) {
    if (quest.id != id) continue;
    // When no id is new the mission is not saved, and the call still succeeds.
    if (!merge_memory_links(quest.recalled_memories, memory_ids)) return {};
    return upsert_quest(workspace, quest);
  }
  return Error(ErrorKind::NotFound, "Mission not found.");
}

std::string MissionBoard::mission_board_prompt_section(const stdfs::path&, std::string_view) { return {}; }

Status MissionBoard::claim_mission_for_tool(const stdfs::path& workspace, std::string_view id,
                                            std::string_view session_id, std::string_view agent_id,
                                            std::string_view agent_name, std::uint64_t lease_seconds, bool force) {
  // Without a way to take over another session's claim, a forced claim
  // cannot be honoured; an ordinary one is the relaunch's claim.
  if (force) return not_provided("forced claims");
  return claim_mission(workspace, id, session_id, agent_id, agent_name, lease_seconds);
}

std::optional<std::string> MissionBoard::mission_card(const stdfs::path&, std::string_view) { return std::nullopt; }

std::optional<std::string> MissionBoard::mission_checklist_prompt(const stdfs::path&, std::string_view) {
  return std::nullopt;
}

// An empty list, not an error: to the caller this looks like a search without matches.
std::vector<MissionMatch> MissionBoard::search_missions(const stdfs::path&, std::string_view) { return {}; }

Status MissionBoard::set_mission_todos(const stdfs::path&, std::string_view, const std::vector<TodoItem>&,
                                       const std::optional<std::string>&) {
  return not_provided("mission checklists");
}

Status MissionBoard::block_mission(const stdfs::path&, std::string_view, std::string_view,
                                   const std::optional<std::string>&) {
  return not_provided("mission blockers");
}

Status MissionBoard::release_mission(const stdfs::path&, std::string_view, const std::optional<std::string>&,
                                     std::string_view) {
  return not_provided("claim releases");
}

Result<std::string> MissionBoard::abort_mission(const stdfs::path&, std::string_view, std::string_view,
                                                std::string_view, bool) {
  return not_provided("mission aborts");
}

Result<std::vector<std::string>> MissionBoard::unticked_todos(const stdfs::path& workspace, std::string_view id) {
  auto quest = find_mission(workspace, id);
  if (!quest) return quest.error();
  std::vector<std::string> out;
  for (const TodoItem& todo : quest->todos) {
    if (todo.status != TodoStatus::Done) out.push_back("- [ ] " + todo.text);
  }
  return out;
}

std::vector<std::string> MissionBoard::verification_commands(const stdfs::path& workspace, std::string_view id) {
  return mission_gate_commands(*this, workspace, id);
}

bool MissionBoard::mission_mutated_workspace(const stdfs::path&, std::string_view, std::string_view) {
  // Unknown counts as changed: a completion then needs a registered gate.
  return true;
}

// Unknown counts as reviewable: with the quality gate on, a supervised
// agent's work then waits for a reviewer rather than completing unseen.
bool MissionBoard::mission_needs_review(const stdfs::path&, std::string_view) { return true; }

// The workspace and mission are not consulted; the form of the evidence texts alone decides.
bool MissionBoard::has_artifact_backed_evidence(const stdfs::path&, std::string_view,
                                                const std::vector<std::string>& evidence) {
  return has_artifact_evidence(evidence);
}

Status MissionBoard::set_mission_column(const stdfs::path&, std::string_view, BoardColumn) {
  return not_provided("board column moves");
}

Status MissionBoard::move_mission(const stdfs::path&, std::string_view, BoardColumn) {
  return not_provided("board moves");
}

Result<std::vector<XpAward>> MissionBoard::finish_mission(const stdfs::path&, std::string_view,
                                                          const std::vector<std::string>&) {
  return not_provided("mission completion");
}

Result<std::string> MissionBoard::campaign_draft(const Json&, const std::vector<agent::ConnectedRoute>&) {
  return not_provided("campaigns");
}

Result<std::string> MissionBoard::campaign_status(const stdfs::path&, const Json&) {
  return not_provided("campaigns");
}

Result<std::string> MissionBoard::campaign_action(CampaignAction, const agent::RunContext&, const Json&) {
  return not_provided("campaigns");
}

// One fitting item is enough. Items are judged by their form, and no file, link or memory is
// looked up.
bool has_artifact_evidence(const std::vector<std::string>& evidence) {
  for (const std::string& raw : evidence) {
    const std::string_view item = text::trim(raw);
    if (item.empty()) continue;
    // Tested before the space rule, so a link or memory id followed by words still counts.
    if (item.starts_with("http://") || item.starts_with("https://") || item.starts_with("mem_")) return true;
    if (item.find(' ') != std::string_view::npos) continue;  // prose, not a path
    if (item.find('/') != std::string_view::npos) return true;
    // The last dot needs text on both sides: "build.log" counts, while ".log" and "done." do not.
    const std::size_t dot = item.rfind('.');
    if (dot != std::string_view::npos && dot > 0 && dot + 1 < item.size()) return true;
  }
  return false;
}

namespace {

std::string_view route_cost_text(std::uint8_t cost_class) {
  switch (cost_class) {
    case 0: return "subscription quota; exact marginal cost and quota impact unknown";
    case 1: return "metered API; exact tariff unknown";
    // Takes in each value from 2 to 255, so an unfamiliar class also gets this text.
    default: return "no provider token tariff; local operating cost unknown";
  }
}

// Dumping as JSON adds the quotes and escapes quotes and line feeds, which keeps a route on its
// own list line.
std::string route_json_literal(const std::string& route) {
  try {
    return Json(route).dump();
  } catch (const std::exception&) {
    // dump throws on text that is not valid UTF-8. The placeholder is itself a JSON string, so the
    // rest of the block is still built.
    return "\"<invalid route>\"";
  }
}

}  // namespace

std::string connected_routes_block(const std::vector<agent::ConnectedRoute>& routes) {
  if (routes.empty()) {
    return "No explicit model routes are available in this run. Omit `model_route` and `model_rationale` so every "
           "mission inherits the operator/app default. Do not invent a route.";
  }
  // Sorted in a copy, as the caller's list is const. The order makes the block independent of how
  // the routes arrived, apart from duplicates that differ in their metadata.
  std::vector<agent::ConnectedRoute> sorted = routes;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const agent::ConnectedRoute& a, const agent::ConnectedRoute& b) { return a.route < b.route; });
  // unique drops only neighbours, so the sort has to come first. Because that sort is stable, the
  // caller's first entry wins: a route given with cost class 0 and then 1 is shown with class 0.
  sorted.erase(std::unique(sorted.begin(), sorted.end(),
                           [](const agent::ConnectedRoute& a, const agent::ConnectedRoute& b) {
                             return a.route == b.route;
                           }),
               sorted.end());
  std::string out =
      "Connected routes (trusted allowlist for this run). Select only an exact route JSON string below, or omit "
      "`model_route` to inherit the operator/app default. Metadata is evidence-bounded; `unknown` means Vessarin "
      "has no trusted fact.\n";
  for (const agent::ConnectedRoute& r : sorted) {
    out += "- route " + route_json_literal(r.route) + " \u2014 cost: " + std::string(route_cost_text(r.cost_class)) +
           "; capability: " +
           (r.reasoning_effort_control ? "reasoning-effort controls supported; quality and speed unknown"
                                       : "reasoning controls, quality, and speed unknown") +
           "\n";
  }
  return out;
}

}  // namespace vessarin::relaunch
