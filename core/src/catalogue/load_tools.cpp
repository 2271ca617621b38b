#include "catalogue/load_tools.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "catalogue/catalogue.hpp"

namespace vessarin::catalogue {

namespace {

// What an unlock adds to the offered tools, by group, as the `LoadTools`
// description announces them. The answer lists the groups as
// ‘label (ToolA, ToolB)’ separated by ", ", the last introduced by ", and ",
// so a reader can take each label as the words before its parenthesis; tools
// the engine withholds are left out, and so is a group left empty.
struct UnlockedGroup {
  std::string_view label;
  std::initializer_list<std::string_view> tools;
};

const std::initializer_list<UnlockedGroup> kUnlockedGroups = {
    {"missions",
     {"MissionScan", "MissionClaim", "MissionResume", "MissionBlock", "MissionRelease", "MissionTodos",
      "MissionCheckpoint", "MissionComplete", "MissionAbort"}},
    {"campaigns", {"CampaignPromote", "CampaignReviewComplete"}},
    {"MCP admin", {"McpProbe", "McpAdd", "McpList", "McpEnable", "McpDisable", "McpRemove"}},
    {"automations", {"AutomationCreate", "AutomationList"}},
    {"project log", {"WikiAppendLog", "ProjectEvents"}},
    {"memory maintenance",
     {"MemoryReviewCandidates", "MemoryScorecard", "MemoryArchive", "MemoryRestore", "MemoryPromoteGlobal",
      "MemoryPromoteTeam", "MemoryPublishTeam", "MemorySupersede", "MemoryMerge"}},
    {"skill maintenance", {"SkillPromoteTeam", "SkillDeprecate", "SkillPreview", "SkillInstall"}},
    {"repositories", {"CloneRepo"}},
    {"GitHub pull requests", {"GitHubPrCreate", "GitHubPrView", "GitHubPrList"}},
    {"CI watching", {"CiWatch"}},
    {"file checkpoints", {"Restore"}},
    {"live UI tutorials", {"ShowCoachMark", "StartGuide", "StartTour", "DismissGuide"}},
};

std::string unlocked_groups_text(const std::vector<std::string>& withheld) {
  std::vector<std::string> groups;
  for (const UnlockedGroup& group : kUnlockedGroups) {
    std::string names;
    for (std::string_view tool : group.tools) {
      if (std::find(withheld.begin(), withheld.end(), tool) != withheld.end()) continue;
      if (!names.empty()) names += ", ";
      names += tool;
    }
    if (!names.empty()) groups.push_back(std::string(group.label) + " (" + names + ")");
  }
  std::string out;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i > 0) out += i + 1 == groups.size() ? ", and " : ", ";
    out += groups[i];
  }
  return out + ". Call the tool you need now.";
}

// What the `LoadTools` description announces, in its order: each phrase
// with the tools it stands for. A phrase that is a tool's own name is that
// tool alone.
const std::initializer_list<UnlockedGroup> kAnnouncedGroups = {
    {"mission claim/block/release", {"MissionClaim", "MissionBlock", "MissionRelease"}},
    {"CampaignPromote", {"CampaignPromote"}},
    {"MCP admin", {"McpProbe", "McpAdd", "McpList", "McpEnable", "McpDisable", "McpRemove"}},
    {"automations", {"AutomationCreate", "AutomationList"}},
    {"WikiAppendLog", {"WikiAppendLog"}},
    {"memory maintenance",
     {"MemoryReviewCandidates", "MemoryScorecard", "MemoryArchive", "MemoryRestore", "MemoryPromoteGlobal",
      "MemoryPromoteTeam", "MemoryPublishTeam", "MemorySupersede", "MemoryMerge"}},
    {"CloneRepo", {"CloneRepo"}},
    {"GitHub pull requests", {"GitHubPrCreate", "GitHubPrView", "GitHubPrList"}},
    {"CI watching", {"CiWatch"}},
    {"Restore", {"Restore"}},
    {"live UI tutorials", {"ShowCoachMark", "StartGuide", "StartTour", "DismissGuide"}},
};

// The everyday tools the description says are loaded already, after the
// campaign tools.
const std::initializer_list<UnlockedGroup> kEverydayGroups = {
    {"Dispatch", {"Dispatch"}},
    {"memory", {"MemoryRecall", "MemoryList", "MemoryRemember"}},
    {"skills", {"SkillsList", "SkillRead", "SkillCreate"}},
};

constexpr std::string_view kCampaignPrefix = "Campaign";
constexpr std::string_view kEverydayCampaignTools[] = {"CampaignPlan", "CampaignDraft", "CampaignStatus"};

std::string joined(const std::vector<std::string>& items, std::string_view last) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? last : std::string_view(", ");
    out += items[i];
  }
  return out;
}

std::vector<std::string> offered_labels(const std::initializer_list<UnlockedGroup>& groups,
                                        const std::function<bool(std::string_view)>& offered) {
  std::vector<std::string> out;
  for (const UnlockedGroup& group : groups) {
    if (std::any_of(group.tools.begin(), group.tools.end(), offered)) out.emplace_back(group.label);
  }
  return out;
}

}  // namespace

std::string load_tools_description(const std::function<bool(std::string_view)>& offered) {
  std::string out = "Unlock deferred admin/workflow tools for the rest of this run";
  const std::vector<std::string> unlocked = offered_labels(kAnnouncedGroups, offered);
  out += unlocked.empty() ? "." : ": " + joined(unlocked, ", and ") + ".";

  // "CampaignPlan/Draft/Status": the first offered one by its name, the
  // others by what follows the shared prefix.
  std::string campaigns;
  for (std::string_view tool : kEverydayCampaignTools) {
    if (!offered(tool)) continue;
    campaigns += campaigns.empty() ? std::string(tool) : "/" + std::string(tool.substr(kCampaignPrefix.size()));
  }
  std::vector<std::string> everyday;
  if (!campaigns.empty()) everyday.push_back(std::move(campaigns));
  for (std::string& label : offered_labels(kEverydayGroups, offered)) everyday.push_back(std::move(label));
  const bool handoff = offered("Handoff");
  if (!everyday.empty()) {
    out += " Everyday factory tools (" + joined(everyday, ", ") + ")" + (handoff ? " and Handoff are" : " are");
  } else if (handoff) {
    out += " Handoff is";
  }
  if (!everyday.empty() || handoff) out += " already loaded \u2014 do not unlock just to plan or hand off.";
  out += " Call this ONCE if you need a deferred tool, then immediately call the unlocked tool. Never stop to explain "
         "the unlock to the operator.";
  return out;
}

tools::ToolOutput run_load_tools(const tools::ToolCallContext& call, const std::vector<std::string>& withheld) {
  const agent::RunContext& ctx = call.ctx;
  // The turn loop reads the run context's flag before each request, so the
  // next turn's catalogue offers the deferred tools.
  if (call.run != nullptr) call.run->catalogue_options.deferred_unlocked = true;
  bool was_set = false;
  if (ctx.deferred_unlocked) was_set = ctx.deferred_unlocked->exchange(true);
  if (was_set) return tools::ToolOutput::success(std::string(kLoadToolsAlreadyUnlocked));
  return tools::ToolOutput::success(std::string(kLoadToolsUnlockedPrefix) + unlocked_groups_text(withheld));
}

void register_catalogue_tools(tools::ToolRegistry& registry, std::vector<std::string> withheld,
                              std::optional<std::vector<std::string>> delegated_withheld) {
  tools::BrainToolDispatcher previous = registry.brain_dispatcher();
  std::vector<std::string> delegated = delegated_withheld ? std::move(*delegated_withheld) : withheld;
  registry.set_brain_dispatcher(
      [previous, withheld = std::move(withheld), delegated = std::move(delegated)](
          std::string_view name, const Json& args, const tools::ToolCallContext& call) -> tools::ToolOutput {
        if (name == kLoadToolsName) {
          const bool sub_run = call.run != nullptr && agent::is_delegated_run_label(call.run->label);
          return run_load_tools(call, sub_run ? delegated : withheld);
        }
        if (previous) return previous(name, args, call);
        return tools::ToolOutput::error("Unknown tool: " + std::string(name));
      });
}

}  // namespace vessarin::catalogue
