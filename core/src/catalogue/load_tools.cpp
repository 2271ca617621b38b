#include "catalogue/load_tools.hpp"

#include <string>

#include "catalogue/catalogue.hpp"

namespace vessarin::catalogue {

namespace {

// What an unlock adds to the offered tools, by group, as the `LoadTools`
// description announces them: groups ‘label (ToolA, ToolB)’ separated by ", ",
// the last introduced by ", and ", so a reader can take each label as the
// words before its parenthesis.
constexpr std::string_view kUnlockedGroups =
    "missions (MissionScan, MissionClaim, MissionResume, MissionBlock, MissionRelease, MissionTodos, "
    "MissionCheckpoint, MissionComplete, MissionAbort), campaigns (CampaignPromote, CampaignReviewComplete), "
    "MCP admin (McpProbe, McpAdd, McpList, McpEnable, McpDisable, McpRemove), automations (AutomationCreate, "
    "AutomationList), project log (WikiAppendLog, ProjectEvents), memory maintenance (MemoryReviewCandidates, "
    "MemoryScorecard, MemoryArchive, MemoryRestore, MemoryPromoteGlobal, MemoryPromoteTeam, MemoryPublishTeam, "
    "MemorySupersede, MemoryMerge), skill maintenance (SkillPromoteTeam, SkillDeprecate, SkillPreview, "
    "SkillInstall), repositories (CloneRepo), GitHub pull requests (GitHubPrCreate, GitHubPrView, "
    "GitHubPrList), CI watching (CiWatch), file checkpoints (Restore), and live UI tutorials (ShowCoachMark, "
    "StartGuide, StartTour, DismissGuide). Call the tool you need now.";

}  // namespace

tools::ToolOutput run_load_tools(const tools::ToolCallContext& call) {
  const agent::RunContext& ctx = call.ctx;
  // The turn loop reads the run context's flag before each request, so the
  // next turn's catalogue offers the deferred tools.
  if (call.run != nullptr) call.run->catalogue_options.deferred_unlocked = true;
  bool was_set = false;
  if (ctx.deferred_unlocked) was_set = ctx.deferred_unlocked->exchange(true);
  if (was_set) return tools::ToolOutput::success(std::string(kLoadToolsAlreadyUnlocked));
  return tools::ToolOutput::success(std::string(kLoadToolsUnlockedPrefix) + std::string(kUnlockedGroups));
}

void register_catalogue_tools(tools::ToolRegistry& registry) {
  tools::BrainToolDispatcher previous = registry.brain_dispatcher();
  registry.set_brain_dispatcher(
      [previous](std::string_view name, const Json& args, const tools::ToolCallContext& call) -> tools::ToolOutput {
        if (name == kLoadToolsName) return run_load_tools(call);
        if (previous) return previous(name, args, call);
        return tools::ToolOutput::error("Unknown tool: " + std::string(name));
      });
}

}  // namespace vessarin::catalogue
