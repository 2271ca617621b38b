// Campaign drafts: a goal and an ordered list of planned missions as agents
// write them in tool arguments, read leniently (unusable values become empty
// or absent), checked against the run's connected routes, and normalised
// (names, dependency indices, dependency cycles, verification commands with
// inference). The CampaignDraft tool validates and shows a draft; the
// CampaignPlan tool and campaign creation run the same pipeline before they
// store anything. Pure apart from the project files the inference looks at.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/connected_route.hpp"
#include "brain/rpg/quest_records.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::brain::missions {

namespace stdfs = std::filesystem;

// One planned mission (JSON keys: name, description, modelRoute,
// modelRationale, reasoningEffort, verifyCommand, dependsOn, notes).
struct CampaignDraftMission {
  std::string name;
  std::string description;
  std::optional<std::string> model_route;
  std::optional<std::string> model_rationale;
  std::optional<rpg::ReasoningEffort> reasoning_effort;
  std::optional<std::string> verify_command;
  std::vector<std::size_t> depends_on;  // 0-based indices into the same list
  std::vector<std::string> notes;       // remarks added by normalisation
  bool operator==(const CampaignDraftMission&) const = default;
};

struct CampaignDraft {
  std::string goal;
  std::vector<CampaignDraftMission> missions;
  std::vector<std::string> notes;  // every mission note, in mission order
  bool operator==(const CampaignDraft&) const = default;
};

// The draft's JSON form (goal, missions, notes; optional mission keys only
// when present, verifyCommand null when absent).
Json campaign_draft_json(const CampaignDraft& draft);
// Reads that form back: a mission's name is required, every other key takes
// its empty or absent default.
Result<CampaignDraft> campaign_draft_from_json(const Json& value);

// The mission arguments (snake_case keys) in order; the first reasoning
// effort that is not text or not an accepted name fails, with `tool` first.
Result<std::vector<CampaignDraftMission>> parse_draft_missions(std::string_view tool, const Json& missions);

// The route check over the run's connected routes; the first violation's
// text, or none.
std::optional<std::string> check_draft_routes(std::string_view tool, const std::vector<CampaignDraftMission>& missions,
                                              const std::vector<agent::ConnectedRoute>& routes);

// The first dependency cycle as "#1 A -> #2 B -> #1 A", or none. An
// iterative depth-first search: chains of any length use no call stack.
// Indices out of range are skipped (the normaliser refuses them first).
std::optional<std::string> find_dependency_cycle(const std::vector<CampaignDraftMission>& missions);

// The verification command a code mission without one gets: from the
// project's build files when a folder is given and holds one, else from the
// mission's own words; none when nothing fits.
std::optional<std::string> infer_verify_command(std::string_view name, std::string_view description,
                                                const std::optional<stdfs::path>& project);

// Validates and settles the draft; the first problem's text otherwise.
Result<CampaignDraft> normalize_campaign_draft(std::string_view goal, std::vector<CampaignDraftMission> missions,
                                               const std::optional<stdfs::path>& project);

// The CampaignDraft tool: the normalised draft as pretty JSON; nothing is
// stored.
Result<std::string> campaign_draft_tool(const Json& args, const std::vector<agent::ConnectedRoute>& routes);

}  // namespace vessarin::brain::missions
