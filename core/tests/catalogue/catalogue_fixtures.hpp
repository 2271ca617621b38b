// Test stand-ins shared by the catalogue tests.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "catalogue/catalogue.hpp"

namespace vessarin::catalogue::testing {

// The brain catalogue's 53 names in its fixed order.
inline constexpr std::string_view kBrainNames[] = {
    "VessarinPrepare",   "CloneRepo",          "Dispatch",             "MemoryRecall",
    "MemoryList",        "BrainSearch",        "MemoryRemember",       "NotesSet",
    "ProjectEvents",     "WikiAppendLog",      "SkillsList",           "SkillRead",
    "SkillCreate",       "SkillPromoteTeam",   "MemoryReviewCandidates", "MemoryConsolidate",
    "MemoryScorecard",   "MemoryArchive",      "MemoryRestore",        "MemoryPromoteGlobal",
    "MemoryPromoteTeam", "MemoryPublishTeam",  "MemorySupersede",      "MemoryMerge",
    "SkillDeprecate",    "SkillPreview",       "ExtCreate",            "ExtInstall",
    "SkillInstall",      "McpProbe",           "McpAdd",               "McpList",
    "McpEnable",         "McpDisable",         "McpRemove",            "AutomationCreate",
    "AutomationList",    "MissionScan",        "MissionClaim",         "MissionResume",
    "MissionCheckpoint", "MissionTodos",       "MissionBlock",         "MissionRelease",
    "MissionAbort",      "MissionComplete",    "PlanningModelCatalog", "CampaignDraft",
    "CampaignPlan",      "CampaignStatus",     "CampaignPromote",      "CampaignReviewComplete",
    "CampaignAbort"};

// Definitions with the brain names and placeholder texts, for tests of a
// source the engine is given.
inline Json stand_in_brain_definitions() {
  Json out = Json::array();
  for (std::string_view name : kBrainNames) {
    Json params = Json::object();
    params["type"] = "object";
    params["properties"] = Json::object();
    out.push_back(tool_definition(std::string(name), "Stand-in for the brain tool " + std::string(name) + ".",
                                  std::move(params)));
  }
  return out;
}

inline CatalogueInputs inputs(bool lazy, ShellKind shell = ShellKind::Bash) {
  CatalogueInputs in;
  in.lazy_tools = lazy;
  in.shell = shell;
  in.brain_definitions = brain_tool_definitions();
  return in;
}

inline ToolCatalogueOptions options(bool unlocked, bool mission, bool plan) {
  ToolCatalogueOptions o;
  o.deferred_unlocked = unlocked;
  o.mission_active = mission;
  o.plan_mode = plan;
  return o;
}

}  // namespace vessarin::catalogue::testing
