/*
 * Answers brain-tool calls by looking the name up in a table sorted at compile time and calling
 * the plain function stored beside it. A call comes in through the callback installed on the
 * registry, passes the name lookup and reaches one arm, which turns its JSON arguments into a
 * success or error text. The arms for working notes, the timeline, dispatching and cloning are
 * written here, while the rest of the table points at functions from the sibling headers. All arms
 * share one constant services object, so what lasts between calls lives behind its pointers or in
 * the workspace.
 */
#include "agent/vessarin/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>

#include "agent/vessarin/automation_tools.hpp"
#include "agent/vessarin/brain_args.hpp"
#include "agent/vessarin/curation_tools.hpp"
#include "agent/vessarin/mcp_tools.hpp"
#include "agent/vessarin/memory_tools.hpp"
#include "agent/vessarin/mission_tools.hpp"
#include "agent/vessarin/notes.hpp"
#include "agent/vessarin/result_helpers.hpp"
#include "agent/vessarin/skill_tools.hpp"
#include "agent/vessarin/timeline.hpp"
#include "catalogue/load_tools.hpp"
#include "relaunch/mission_board.hpp"
#include "util/text.hpp"

namespace vessarin::agent::vessarin {

namespace {

using tools::ToolCallContext;
using tools::ToolOutput;

using BrainArm = ToolOutput (*)(const Json& args, const ToolCallContext& call, const BrainToolServices& services);

// -- Working notes and the timeline ------------------------------------------

ToolOutput notes_set_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  // Empty notes are not refused: they are written like any other text, and the answer then says
  // the notes were cleared.
  const std::string notes = text_arg(args, "notes");
  if (auto st = write_agent_notes(brain_workspace(call.ctx), notes, s.clock()); !st) {
    return ToolOutput::error(st.error().message);
  }
  return ToolOutput::success(notes.empty() ? "Working notes cleared." : "Working notes updated.");
}

ToolOutput project_events_arm(const Json& args, const ToolCallContext& call, const BrainToolServices&) {
  const std::int64_t limit = count_arg(args, "limit", 50, 500);
  std::vector<TimelineEvent> events = read_timeline_events(brain_workspace(call.ctx));
  // The order is reversed before the limit is applied in the rendering below, so swapping the two
  // steps could change which events a limited answer shows.
  reverse_events(events);
  if (events.empty()) return ToolOutput::success("No project events recorded yet.");
  return ToolOutput::success(join_brain_lines(render_timeline_events(events, static_cast<std::size_t>(limit))));
}

ToolOutput wiki_append_log_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  const std::string entry = text_arg(args, "entry");
  // An empty entry is turned away before the append, so it leaves no line in the timeline.
  if (entry.empty()) return ToolOutput::error("WikiAppendLog: empty entry");
  auto appended = append_timeline_event(brain_workspace(call.ctx), "log", entry, s.clock());
  if (!appended) return ToolOutput::error(appended.error().message);
  return ToolOutput::success("Recorded to the project timeline.");
}

// -- Workspace actions ----------------------------------------------------------

ToolOutput load_tools_arm(const Json&, const ToolCallContext& call, const BrainToolServices&) {
  return catalogue::run_load_tools(call);
}

// Works with or without a mission board: both branches receive the routes connected for this call,
// and the free function stands in when the board is null.
ToolOutput planning_model_catalog_arm(const Json&, const ToolCallContext& call, const BrainToolServices& s) {
  const auto& routes = call.ctx.connected_routes;
  return ToolOutput::success(s.board ? s.board->connected_routes_block(routes)
                                     : relaunch::connected_routes_block(routes));
}

ToolOutput dispatch_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  const std::string task = text_arg(args, "task");
  if (task.empty()) return ToolOutput::error("Dispatch: missing task");
  // The conflict check needs both the run's campaign guard and a board; if either is absent, the
  // task goes on to the launcher. It comes before the launcher check, so a starting campaign is
  // the reason reported even where nothing could be launched.
  if (call.ctx.campaign_guard && s.board) {
    if (auto conflict = s.board->campaign_start_conflict(brain_workspace(call.ctx), call.ctx.session_id)) {
      return ToolOutput::error("Dispatch refused: campaign \"" + conflict->campaign_title +
                               "\" is starting \u2014 the Conductor will run \"" + conflict->mission_title +
                               "\". Dispatching it here would orphan that mission outside the campaign. Let the "
                               "campaign worker take it.");
    }
  }
  const std::string specialist = text_arg(args, "specialist");
  // The engine offers Dispatch only with a launcher; a call that reaches it
  // without one (a caller outside the catalogue) starts nothing and says so.
  if (!s.dispatch) {
    return ToolOutput::error("Dispatch: no dispatch launcher is available here, so nothing was started.");
  }
  // The launch returns once the run has started, so success here says nothing about how the task
  // ends. The value is the name of whoever runs it, which may differ from the requested
  // specialist, as an empty one leaves the choice to the launcher.
  auto launched = s.dispatch->launch(call.ctx, specialist, task);
  if (!launched) return ToolOutput::error("Dispatch: " + launched.error().message);
  return ToolOutput::success("Dispatched to " + *launched +
                             ". It's running in the background; its result will fold back into the console when "
                             "it finishes. You can keep working or wrap up.");
}

ToolOutput clone_repo_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  const std::string url = text_arg(args, "url");
  if (url.empty()) return ToolOutput::error("CloneRepo: missing url");
  const std::string dest = text_arg(args, "dest");
  if (dest.empty()) return ToolOutput::error("CloneRepo: missing dest");
  const std::filesystem::path destination(dest);
  // A relative path would be resolved against the process's current directory, which need not be
  // the caller's workspace. The shell's home shorthand is not expanded either: on POSIX
  // "~/dev/repo" does not start with a slash and is refused.
  if (!destination.is_absolute()) {
    return ToolOutput::error("CloneRepo: dest must be an absolute path (got " + dest +
                             "). Use e.g. /home/me/dev/repo.");
  }
  git::CloneLimits limits;
  // The limits borrow the clock by address, so the services must outlive the clone; they do,
  // because the clone finishes within this call.
  limits.clock = &s.clock();
  limits.limit_ms = s.clone_limit_ms;
  limits.stop = call.ctx.cancel;
  if (auto st = git::git_clone(url, destination, limits); !st) return ToolOutput::error(st.error().message);
  // Reached only after a successful clone, so a failed one never asks for a workspace to be
  // opened. Without a request slot the clone still counts as a success, and just the wording
  // changes.
  if (!call.ctx.open_workspace_request) {
    return ToolOutput::success("Cloned " + url + " into " + dest + " (no desktop to open it in this context).");
  }
  Json request = Json::object();
  request["path"] = dest;
  call.ctx.open_workspace_request->put(std::move(request));
  return ToolOutput::success("Cloned " + url + " into " + dest + ". Opening it in Vessarin now.");
}

struct RoutedArm {
  std::string_view name;
  BrainArm arm;
};

// Every name this dispatcher carries, in byte order. The names of the arms
// still to be built are absent and answer as unknown (none now).
constexpr std::array kRoutes = {
    RoutedArm{"AutomationCreate", automation_create_arm},
    RoutedArm{"AutomationList", automation_list_arm},
    RoutedArm{"BrainSearch", brain_search_arm},
    RoutedArm{"CampaignAbort", campaign_abort_arm},
    RoutedArm{"CampaignDraft", campaign_draft_arm},
    RoutedArm{"CampaignPlan", campaign_plan_arm},
    RoutedArm{"CampaignPromote", campaign_promote_arm},
    RoutedArm{"CampaignReviewComplete", campaign_review_complete_arm},
    RoutedArm{"CampaignStatus", campaign_status_arm},
    RoutedArm{"CloneRepo", clone_repo_arm},
    RoutedArm{"Dispatch", dispatch_arm},
    RoutedArm{"ExtCreate", ext_create_arm},
    RoutedArm{"ExtInstall", ext_install_arm},
    RoutedArm{"LoadTools", load_tools_arm},
    RoutedArm{"McpAdd", mcp_add_arm},
    RoutedArm{"McpDisable", mcp_disable_arm},
    RoutedArm{"McpEnable", mcp_enable_arm},
    RoutedArm{"McpList", mcp_list_arm},
    RoutedArm{"McpProbe", mcp_probe_arm},
    RoutedArm{"McpRemove", mcp_remove_arm},
    RoutedArm{"MemoryArchive", memory_archive_arm},
    RoutedArm{"MemoryConsolidate", memory_consolidate_arm},
    RoutedArm{"MemoryList", memory_list_arm},
    RoutedArm{"MemoryMerge", memory_merge_arm},
    RoutedArm{"MemoryPromoteGlobal", memory_promote_global_arm},
    RoutedArm{"MemoryPromoteTeam", memory_promote_team_arm},
    RoutedArm{"MemoryPublishTeam", memory_publish_team_arm},
    RoutedArm{"MemoryRecall", memory_recall_arm},
    RoutedArm{"MemoryRemember", memory_remember_arm},
    RoutedArm{"MemoryRestore", memory_restore_arm},
    RoutedArm{"MemoryReviewCandidates", memory_review_candidates_arm},
    RoutedArm{"MemoryScorecard", memory_scorecard_arm},
    RoutedArm{"MemorySupersede", memory_supersede_arm},
    RoutedArm{"MissionAbort", mission_abort_arm},
    RoutedArm{"MissionBlock", mission_block_arm},
    RoutedArm{"MissionCheckpoint", mission_checkpoint_arm},
    RoutedArm{"MissionClaim", mission_claim_arm},
    RoutedArm{"MissionComplete", mission_complete_arm},
    RoutedArm{"MissionRelease", mission_release_arm},
    RoutedArm{"MissionResume", mission_resume_arm},
    RoutedArm{"MissionScan", mission_scan_arm},
    RoutedArm{"MissionTodos", mission_todos_arm},
    RoutedArm{"NotesSet", notes_set_arm},
    RoutedArm{"PlanningModelCatalog", planning_model_catalog_arm},
    RoutedArm{"ProjectEvents", project_events_arm},
    RoutedArm{"SkillCreate", skill_create_arm},
    RoutedArm{"SkillDeprecate", skill_deprecate_arm},
    RoutedArm{"SkillInstall", skill_install_arm},
    RoutedArm{"SkillPreview", skill_preview_arm},
    RoutedArm{"SkillPromoteTeam", skill_promote_team_arm},
    RoutedArm{"SkillRead", skill_read_arm},
    RoutedArm{"SkillsList", skills_list_arm},
    RoutedArm{"VessarinPrepare", vessarin_prepare_arm},
    RoutedArm{"WikiAppendLog", wiki_append_log_arm},
};

// The names are copied out of the table at compile time, so the sortedness check and the public
// name list cannot drift from the routes.
constexpr auto kRouteNames = [] {
  std::array<std::string_view, kRoutes.size()> names{};
  for (std::size_t i = 0; i < kRoutes.size(); ++i) names[i] = kRoutes[i].name;
  return names;
}();

// The lookup is a binary search, so a row out of order could become unreachable; this stops the
// build instead. Order is by byte, with capitals before small letters: "SkillRead" precedes
// "SkillsList" because 'R' is 0x52 and 's' is 0x73. Equal neighbours pass the check, and the
// search would then find the first of them.
static_assert(std::is_sorted(kRouteNames.begin(), kRouteNames.end()));

}  // namespace

// Uses one sink at most: the call's own wins, and the services' function is tried only when that
// is null. The test for an empty function matters because calling an empty std::function throws.
// With neither present the text is dropped.
void tell_operator(const tools::ToolCallContext& call, const BrainToolServices& services, const std::string& text) {
  if (call.notices != nullptr) {
    call.notices->notify(text);
  } else if (services.notify_operator) {
    services.notify_operator(text);
  }
}

tools::ToolOutput dispatch_brain_tool(std::string_view name, const Json& args, const tools::ToolCallContext& call,
                                      const BrainToolServices& services) {
  const std::string_view routed = name == kFormerPrepareName ? kPrepareName : name;
  const auto it = std::lower_bound(kRoutes.begin(), kRoutes.end(), routed,
                                   [](const RoutedArm& r, std::string_view n) { return r.name < n; });
  // The search gives the first name not less than the one asked for, so equality must still be
  // checked. "Mission" lands on "MissionAbort" and is refused, while "memoryList" sorts after
  // every capitalised name and reaches the end.
  if (it == kRoutes.end() || it->name != routed) {
    return ToolOutput::error("Unknown substrate tool: " + std::string(name));
  }
  return it->arm(args, call, services);
}

// The span views an array with static storage, so callers may keep it for the whole program.
std::span<const std::string_view> routed_brain_tool_names() { return kRouteNames; }

void register_brain_tools(tools::ToolRegistry& registry, BrainToolServices services) {
  // The services move into one shared constant object that the callback keeps alive, and copies of
  // the callback share it. The raw recall and job-table pointers inside are not owned, so what
  // they point to must outlive the last call made through the registry.
  auto shared = std::make_shared<const BrainToolServices>(std::move(services));
  registry.set_brain_dispatcher(
      [shared](std::string_view name, const Json& args, const tools::ToolCallContext& call) {
        return dispatch_brain_tool(name, args, call, *shared);
      });
}

}  // namespace vessarin::agent::vessarin
