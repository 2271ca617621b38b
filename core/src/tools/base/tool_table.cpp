/*
 * Holds the constant table of tool descriptors and answers questions about it in three ways: by
 * exact name, by filtered name list and by risk class. Name lookups go through one linear search
 * that yields a pointer into the table, or null, which the yes/no and approval helpers turn into a
 * harmless default. The name lists are filtered from the same rows once and then kept, so they
 * follow the table's order. The risk predicates never touch the table: a caller finds the row
 * first and passes its risk on. Nothing here changes after it is built, so pointers and spans
 * handed out stay valid while the program runs.
 */
#include "tools/base/tool_table.hpp"

#include <algorithm>
#include <vector>

#include "tools/base/builtin_labels.hpp"

namespace vessarin::tools {

namespace {

using G = ToolGroup;
using R = ToolRisk;
using O = ToolOffer;
using I = ToolIntent;
using C = ResultCard;
using A = ToolActivity;
using T = TimelineIcon;
using E = EditSummary;
using P = ToolApproval;
using K = CompactMark;
namespace l = labels;

// These labels are named constants because several rows share each one, and a rewording must reach
// all of them together. This one serves Read, ReadExternal and ReadSymbol. They are constexpr so
// that the table below can be constexpr too, and the views point at string literals, which live as
// long as the program.
constexpr std::string_view kReadFile = "Read file";
// Shared by file searches (Glob, Grep) and code lookups (RepoMap, Definition, References,
// CodeSearch, Symbols), so the label does not tell which kind ran.
constexpr std::string_view kSearched = "Searched workspace";
// Used by Write, Edit, MultiEdit and ApplyPatch. A row that sets no timeline label, such as
// EditSymbol, does not inherit this from its risk class; its label stays empty, which the
// descriptor defines as "Completed action".
constexpr std::string_view kUpdatedFiles = "Updated files";
// Covers Verify and CiWatch as well as Bash, although the three carry different risk classes; the
// gates read the risk, not this text.
constexpr std::string_view kRanCommand = "Ran command";
// Used by VessarinPrepare, MemoryRecall and MemoryList, which all keep the default risk, Reads.
// MemoryRemember writes the brain and has its own label.
constexpr std::string_view kConsultedMemory = "Consulted project memory";
constexpr std::string_view kConsultedSkills = "Consulted skills";
// Shared by ProjectEvents, whose risk is Reads, and WikiAppendLog, whose risk is ChangesBrain. The
// label therefore does not show whether the brain changed; the icon (Brain against Record) and the
// risk do. In the rows below, an omitted field takes the descriptor's default, so leaving out the
// risk declares a tool that changes nothing, and leaving out the offer makes it Core. Designated
// initialisers must also follow the order in which ToolDescriptor declares its fields, or the row
// does not compile.
constexpr std::string_view kRecordedActivity = "Recorded project activity";

// Built-in tools first (catalogue order), then the brain tools (brain_tools.json order), then LoadTools.
constexpr ToolDescriptor kTable[] = {
    // -- Files and code ------------------------------------------------------
    {.name = "Read", .group = G::Files, .label = l::name_and_path, .card = C::Read, .activity = A::ProjectFiles,
     .icon = T::Read, .timeline_label = kReadFile, .traits = kHostedProgram | kInvestigation | kShowsPath},
    {.name = "ReadExternal", .group = G::Files, .label = l::read_external, .card = C::Read,
     .timeline_label = kReadFile},
    {.name = "ExternalGlob", .group = G::Files, .label = l::name_and_pattern},
    {.name = "ReadImage", .group = G::Files, .label = l::name_and_path, .compact = K::Image},
    {.name = "Write", .group = G::Files, .risk = R::EditsFiles, .label = l::name_and_path, .card = C::Diff,
     .activity = A::ProjectFiles, .icon = T::Edit, .timeline_label = kUpdatedFiles, .edit_summary = E::WriteFile,
     .traits = kAsksApproval | kShowsPath | kFileEdit},
    {.name = "Edit", .group = G::Files, .risk = R::EditsFiles, .label = l::name_and_path, .card = C::Diff,
     .activity = A::ProjectFiles, .icon = T::Edit, .timeline_label = kUpdatedFiles,
     .edit_summary = E::ReplaceSection, .traits = kAsksApproval | kShowsPath | kFileEdit},
    {.name = "MultiEdit", .group = G::Files, .risk = R::EditsFiles, .label = l::multi_edit, .card = C::DiffOrPatch,
     .activity = A::ProjectFiles, .timeline_label = kUpdatedFiles, .edit_summary = E::Replacements,
     .traits = kAsksApproval | kShowsPath | kFileEdit},
    {.name = "Restore", .group = G::Files, .risk = R::RestoresFiles, .offer = O::Deferred, .label = l::restore},
    {.name = "Glob", .group = G::Files, .label = l::name_and_pattern, .card = C::FileList,
     .activity = A::ProjectFiles, .icon = T::Search, .timeline_label = kSearched, .traits = kInvestigation},
    {.name = "RepoMap", .group = G::Code, .label = l::repo_map, .card = C::ChangeImpact, .activity = A::ProjectFiles,
     .icon = T::Search, .timeline_label = kSearched},
    {.name = "Definition", .group = G::Code, .label = l::name_and_symbol, .card = C::CodeSearch,
     .activity = A::ProjectFiles, .icon = T::Search, .timeline_label = kSearched, .traits = kInvestigation},
    {.name = "References", .group = G::Code, .label = l::name_and_symbol, .card = C::CodeSearch,
     .activity = A::ProjectFiles, .icon = T::Search, .timeline_label = kSearched, .traits = kInvestigation},
    {.name = "Diagnostics", .group = G::Code, .label = l::name_and_optional_path, .card = C::EditorJson,
     .traits = kInvestigation},
    {.name = "DocumentSymbols", .group = G::Code, .label = l::name_and_optional_path, .card = C::EditorJson,
     .icon = T::Search, .traits = kInvestigation},
    {.name = "WorkspaceSymbols", .group = G::Code, .label = l::workspace_symbols, .card = C::EditorJson,
     .icon = T::Search, .traits = kInvestigation},
    {.name = "Callers", .group = G::Code, .label = l::name_and_optional_symbol, .activity = A::ProjectFiles,
     .traits = kHostedProgram | kInvestigation},
    {.name = "Callees", .group = G::Code, .label = l::name_and_optional_symbol, .activity = A::ProjectFiles,
     .traits = kInvestigation},
    {.name = "ChangeImpact", .group = G::Code, .label = l::change_impact, .card = C::ChangeImpact,
     .traits = kInvestigation},
    {.name = "Grep", .group = G::Files, .label = l::grep, .card = C::Grep, .activity = A::ProjectFiles,
     .icon = T::Search, .timeline_label = kSearched, .traits = kHostedProgram | kInvestigation},
    {.name = "CodeSearch", .group = G::Code, .label = l::code_search, .card = C::CodeSearch,
     .activity = A::ProjectFiles, .icon = T::Search, .timeline_label = kSearched, .traits = kInvestigation},
    {.name = "Symbols", .group = G::Code, .label = l::code_search, .card = C::CodeSearch, .icon = T::Search,
     .timeline_label = kSearched, .traits = kHostedProgram | kInvestigation},
    {.name = "ReadSymbol", .group = G::Code, .label = l::name_and_item, .card = C::Read, .activity = A::ProjectFiles,
     .timeline_label = kReadFile, .traits = kInvestigation},
    {.name = "EditSymbol", .group = G::Code, .risk = R::EditsFiles, .label = l::name_and_item,
     .activity = A::ProjectFiles, .edit_summary = E::ReplaceItem},
    // -- Shell, CI and pull requests, web --------------------------------------
    {.name = "Bash", .group = G::Shell, .risk = R::RunsCommands, .label = l::bash, .card = C::Shell,
     .activity = A::Checks, .icon = T::Command, .timeline_label = kRanCommand, .traits = kAsksApproval, .approval = P::ShellCommand},
    {.name = "ApplyPatch", .group = G::Files, .risk = R::EditsFiles, .label = l::apply_patch, .card = C::Patch,
     .activity = A::ProjectFiles, .timeline_label = kUpdatedFiles, .edit_summary = E::Patch,
     .traits = kAsksApproval | kFileEdit},
    {.name = "BashOutput", .group = G::Shell, .label = l::bash_output, .timeline_label = "Collected command output"},
    {.name = "BashKill", .group = G::Shell, .risk = R::StopsJobs, .label = l::bash_kill,
     .timeline_label = "Stopped background task"},
    {.name = "CiWatch", .group = G::GitHub, .risk = R::WatchesCi, .offer = O::Deferred, .label = l::ci_watch,
     .activity = A::Checks, .timeline_label = kRanCommand},
    {.name = "GitHubPrCreate", .group = G::GitHub, .risk = R::ChangesRemote, .offer = O::Deferred,
     .label = l::github_pr_create},
    {.name = "GitHubPrView", .group = G::GitHub, .offer = O::Deferred, .label = l::github_pr_view,
     .card = C::KeyValue},
    {.name = "GitHubPrList", .group = G::GitHub, .offer = O::Deferred, .label = l::github_pr_list},
    {.name = "WebFetch", .group = G::Web, .label = l::web_fetch, .card = C::WebFetch, .traits = kHostedProgram},
    {.name = "WebSearch", .group = G::Web, .label = l::web_search, .card = C::WebSearch},
    {.name = "Verify", .group = G::Shell, .risk = R::RunsChecks, .label = l::verify, .card = C::Verify,
     .activity = A::Checks, .timeline_label = kRanCommand},
    // -- Agents, the operator, the desktop and the application -----------------
    {.name = "Delegate", .group = G::Agents, .label = l::delegate, .intent = I::Delegate, .card = C::DelegateReport,
     .activity = A::Specialist, .timeline_label = "Delegate", .traits = kInvestigation},
    {.name = "Handoff", .group = G::Agents, .label = l::handoff, .intent = I::Handoff, .timeline_label = "Handoff", .compact = K::Handoff},
    {.name = "AskUser", .group = G::Operator, .risk = R::AsksOperator, .label = l::ask_user,
     .timeline_label = "Asked for input", .compact = K::Question},
    {.name = "ComputerControl", .group = G::Desktop, .risk = R::ControlsDesktop, .label = l::computer_control, .approval = P::DesktopInput, .compact = K::Screen},
    {.name = "Screenshot", .group = G::Desktop, .label = l::screenshot, .compact = K::Screen},
    {.name = "DescribeApp", .group = G::App, .card = C::MarkdownDocument},
    {.name = "RestartVessarin", .group = G::App, .risk = R::RestartsApp, .label = l::restart_app, .approval = P::Rebuild},
    {.name = "OpenPanel", .group = G::App, .risk = R::ChangesView, .compact = K::Panel},
    {.name = "OpenProject", .group = G::App, .risk = R::OpensProject, .label = l::open_project},
    {.name = "SetSetting", .group = G::App, .risk = R::ChangesSettings, .traits = kAsksApproval, .approval = P::Setting, .compact = K::Setting},
    {.name = "ShowCoachMark", .group = G::App, .offer = O::Deferred, .label = l::show_coach_mark},
    {.name = "StartGuide", .group = G::App, .offer = O::Deferred, .label = l::start_guide},
    {.name = "StartTour", .group = G::App, .offer = O::Deferred, .label = l::start_tour},
    {.name = "DismissGuide", .group = G::App, .offer = O::Deferred, .label = l::dismiss_guide},

    // -- Brain tools: memory, notes, the timeline, skills ----------------------
    {.name = "VessarinPrepare", .group = G::Brain, .intent = I::FreeText, .card = C::PreparationBrief,
     .activity = A::ProjectContext, .icon = T::Brain, .timeline_label = kConsultedMemory, .traits = kInvestigation},
    {.name = "CloneRepo", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::Deferred},
    {.name = "Dispatch", .group = G::Brain, .risk = R::ChangesBrain, .intent = I::FreeText,
     .timeline_label = "Dispatch"},
    {.name = "MemoryRecall", .group = G::Brain, .activity = A::ProjectContext, .icon = T::Brain,
     .timeline_label = kConsultedMemory, .traits = kInvestigation},
    {.name = "MemoryList", .group = G::Brain, .activity = A::ProjectContext, .icon = T::Brain,
     .timeline_label = kConsultedMemory},
    {.name = "BrainSearch", .group = G::Brain, .activity = A::ProjectContext, .traits = kInvestigation},
    {.name = "MemoryRemember", .group = G::Brain, .risk = R::ChangesBrain, .intent = I::FreeText,
     .icon = T::Record, .timeline_label = "Updated project memory", .traits = kDocsPostureWrite},
    {.name = "NotesSet", .group = G::Brain, .risk = R::ChangesBrain, .intent = I::FreeText},
    {.name = "ProjectEvents", .group = G::Brain, .offer = O::Deferred, .activity = A::ProjectContext,
     .icon = T::Brain, .timeline_label = kRecordedActivity},
    {.name = "WikiAppendLog", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::Deferred,
     .intent = I::FreeText, .icon = T::Record, .timeline_label = kRecordedActivity, .traits = kDocsPostureWrite},
    {.name = "SkillsList", .group = G::Brain, .activity = A::ProjectContext, .icon = T::Brain,
     .timeline_label = kConsultedSkills},
    {.name = "SkillRead", .group = G::Brain, .card = C::MarkdownDocument, .timeline_label = kConsultedSkills,
     .traits = kInvestigation},
    {.name = "SkillCreate", .group = G::Brain, .risk = R::ChangesBrain},
    {.name = "SkillPromoteTeam", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::Deferred,
     .timeline_label = "Staged skill in the local team brain"},
    {.name = "MemoryReviewCandidates", .group = G::Brain, .offer = O::Deferred, .card = C::MarkdownDocument,
     .timeline_label = "Reviewed project memory"},
    {.name = "MemoryConsolidate", .group = G::Brain, .risk = R::ChangesBrain},
    {.name = "MemoryScorecard", .group = G::Brain, .offer = O::Deferred},
    {.name = "MemoryArchive", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::Deferred},
    {.name = "MemoryRestore", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::Deferred,
     .timeline_label = "Restored memory"},
    {.name = "MemoryPromoteGlobal", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::Deferred,
     .timeline_label = "Promoted project memory"},
    {.name = "MemoryPromoteTeam", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::Deferred,
     .timeline_label = "Staged memory in the local team brain", .traits = kPlanModeAllowed},
    {.name = "MemoryPublishTeam", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::Deferred,
     .timeline_label = "Published exact team outbox content", .traits = kPlanModeAllowed},
    {.name = "MemorySupersede", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::Deferred},
    {.name = "MemoryMerge", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::Deferred},
    {.name = "SkillDeprecate", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::Deferred},
    {.name = "SkillPreview", .group = G::Brain, .offer = O::Deferred},
    // -- Extensions, MCP servers, automations ----------------------------------
    {.name = "ExtCreate", .group = G::Brain, .risk = R::ChangesBrain},
    {.name = "ExtInstall", .group = G::Brain, .risk = R::ChangesBrain, .approval = P::LastingChange},
    {.name = "SkillInstall", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::Deferred, .approval = P::LastingChange},
    {.name = "McpProbe", .group = G::Brain, .offer = O::Deferred, .approval = P::McpLaunch},
    {.name = "McpAdd", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::Deferred, .approval = P::McpLaunch},
    {.name = "McpList", .group = G::Brain, .offer = O::Deferred},
    {.name = "McpEnable", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::Deferred, .approval = P::McpEnable},
    {.name = "McpDisable", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::Deferred},
    {.name = "McpRemove", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::Deferred, .approval = P::LastingChange},
    {.name = "AutomationCreate", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::Deferred, .approval = P::LastingChange},
    {.name = "AutomationList", .group = G::Brain, .offer = O::Deferred},
    // -- Missions and campaigns ------------------------------------------------
    {.name = "MissionScan", .group = G::Brain, .offer = O::Deferred, .card = C::MarkdownDocument,
     .activity = A::WorkPlan},
    {.name = "MissionClaim", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::Deferred,
     .card = C::MissionClaim, .activity = A::WorkPlan, .timeline_label = "Claimed mission",
     .traits = kMissionLifecycle, .compact = K::MissionClaim},
    {.name = "MissionResume", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::Deferred,
     .card = C::MissionResume, .activity = A::WorkPlan, .traits = kMissionLifecycle, .compact = K::MissionClaim},
    {.name = "MissionCheckpoint", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::MissionCore,
     .activity = A::WorkPlan, .timeline_label = "Saved mission progress", .traits = kMissionLifecycle, .compact = K::MissionProgress},
    {.name = "MissionTodos", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::MissionCore,
     .activity = A::WorkPlan, .timeline_label = "Updated mission checklist", .traits = kMissionLifecycle, .compact = K::MissionProgress},
    {.name = "MissionBlock", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::Deferred,
     .activity = A::WorkPlan, .timeline_label = "Blocked mission", .traits = kMissionLifecycle, .compact = K::MissionBlocked},
    {.name = "MissionRelease", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::Deferred,
     .activity = A::WorkPlan, .timeline_label = "Released mission", .traits = kMissionLifecycle},
    {.name = "MissionAbort", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::MissionCore,
     .activity = A::WorkPlan, .traits = kMissionLifecycle},
    {.name = "MissionComplete", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::MissionCore,
     .activity = A::WorkPlan, .timeline_label = "Completed mission", .traits = kMissionLifecycle, .compact = K::MissionProgress},
    {.name = "PlanningModelCatalog", .group = G::Brain},
    {.name = "CampaignDraft", .group = G::Brain, .card = C::MarkdownDocument, .activity = A::Planning,
     .timeline_label = "Planned campaign"},
    {.name = "CampaignPlan", .group = G::Brain, .risk = R::ChangesBrain, .card = C::MarkdownDocument,
     .activity = A::Planning, .timeline_label = "Planned campaign", .traits = kMissionLifecycle},
    {.name = "CampaignStatus", .group = G::Brain, .activity = A::WorkPlan, .traits = kMissionLifecycle, .compact = K::CampaignStatus},
    {.name = "CampaignPromote", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::Deferred,
     .activity = A::WorkPlan, .traits = kMissionLifecycle},
    {.name = "CampaignReviewComplete", .group = G::Brain, .risk = R::ChangesBrain, .offer = O::Deferred,
     .activity = A::WorkPlan, .traits = kMissionLifecycle},
    {.name = "CampaignAbort", .group = G::Brain, .risk = R::ChangesBrain, .activity = A::WorkPlan,
     .traits = kMissionLifecycle},

    // The deferred tools' key: offered only while deferral holds tools back.
    {.name = "LoadTools", .group = G::Brain, .card = C::ToolLoading, .traits = kLoadsTools},
};

// Collects the names of the rows that the predicate accepts, in table order. The order matters
// because the callers promise catalogue order, so moving a row in the table also moves its name in
// the resulting list. With no match the vector is empty.
template <typename Keep>
std::vector<std::string_view> names_where(Keep keep) {
  std::vector<std::string_view> out;
  for (const ToolDescriptor& tool : kTable) {
    // Copies only the view (pointer and length). The characters stay in the table's literals, so
    // the names outlive this vector.
    if (keep(tool)) out.push_back(tool.name);
  }
  return out;
}

}  // namespace

// The span takes its length from the array, so a new row is included without a count to update. It
// covers LoadTools as well, which neither of the name lists below contains.
std::span<const ToolDescriptor> tool_table() { return kTable; }

// The returned pointer refers to the table's own row: callers must not free it, and may keep it.
// They must test it for null before reading a field, as the helpers below do.
const ToolDescriptor* find_tool(std::string_view name) {
  // The comparison is exact and case-sensitive: "Bash" finds its row, while "bash", "run_bash" and
  // the empty string find none. Aliases and former names have to be resolved before the call. If
  // two rows had the same name, the first would win and the second could never be reached by name,
  // so names must stay unique.
  const auto it = std::find_if(std::begin(kTable), std::end(kTable),
                               [&](const ToolDescriptor& tool) { return tool.name == name; });
  // The end position must not be dereferenced, so a miss is turned into null first. On a hit, &*it
  // gives the address of the row itself, not of a copy.
  return it == std::end(kTable) ? nullptr : &*it;
}

// Approval is a field of its own and does not follow from the risk. McpProbe, for example, has the
// default risk Reads, yet yields McpLaunch because probing starts a server process.
ToolApproval tool_approval(std::string_view name) {
  const ToolDescriptor* tool = find_tool(name);
  // None has two meanings here: the row asks no question, or the name is not in the table. A
  // caller that must tell them apart has to use find_tool.
  return tool != nullptr ? tool->approval : ToolApproval::None;
}

bool is_tool_loader(std::string_view name) {
  const ToolDescriptor* tool = find_tool(name);
  // Traits are bits, so the test is a mask. kLoadsTools is 1 << 8 = 256. LoadTools has 256 & 256,
  // which is non-zero. Read has 1 + 2 + 64 = 67, and 67 & 256 is 0, so it answers false. The null
  // check must come first, because an unknown name has no row to read.
  return tool != nullptr && tool->has(kLoadsTools);
}

// Decided by the activity field rather than by the tool's group. Delegate and Handoff are both in
// the Agents group, but only Delegate's row sets Specialist; Handoff keeps Other and answers
// false. Changing Delegate's activity to alter its status line would therefore change this answer
// too.
bool is_specialist_tool(std::string_view name) {
  const ToolDescriptor* tool = find_tool(name);
  return tool != nullptr && tool->activity == ToolActivity::Specialist;
}

// Needed before find_tool for names that may come from older records, since the table has a row
// only for the current name. Any other name comes back as the same view, so it stays valid only as
// long as the caller's text does; the replacement is a literal and has no such limit.
std::string_view current_tool_name(std::string_view name) {
  // Both branches of the conditional need one common type, hence the explicit string_view around
  // the literal. The match is exact, so another spelling of the former name passes through
  // unchanged.
  return name == "HalvicorPrepare" ? std::string_view("VessarinPrepare") : name;
}

// Built-in means that the group is not Brain. A new row that leaves out its group gets Files and
// so lands in this list.
std::span<const std::string_view> builtin_tool_names() {
  // The vector is static because the returned span does not own its elements; a plain local would
  // leave the caller with a dangling span. It is filled on the first call, and C++ makes that
  // initialisation safe when several threads arrive at once. Later calls reuse it without scanning
  // the table.
  static const std::vector<std::string_view> names =
      names_where([](const ToolDescriptor& tool) { return tool.is_builtin(); });
  return names;
}

std::span<const std::string_view> brain_definition_names() {
  // LoadTools is in the Brain group, so the group test alone would let it in; the trait test takes
  // it out. As a result each row falls into exactly one of three sets: the built-in names, these
  // names, or the loader. The static vector backs the span in the same way as in
  // builtin_tool_names.
  static const std::vector<std::string_view> names =
      names_where([](const ToolDescriptor& tool) { return !tool.is_builtin() && !tool.has(kLoadsTools); });
  return names;
}

// Written as a list of exceptions, so a risk class added later counts as state-changing until it
// is named here. ChangesView and AsksOperator also answer true. Only the risk is seen:
// MemoryPromoteTeam and MemoryPublishTeam are ChangesBrain and answer true despite their
// kPlanModeAllowed trait, which a caller has to check separately.
bool risk_changes_state(ToolRisk risk) {
  return risk != ToolRisk::Reads && risk != ToolRisk::WatchesCi && risk != ToolRisk::OpensProject;
}

// This is not the same question as risk_changes_state, and neither can stand in for the other.
// CiWatch (WatchesCi) does not count as changing state but is stopped here, and so is OpenProject.
// OpenPanel (ChangesView) and AskUser (AsksOperator) are the reverse: they count as changing state
// but are not stopped.
bool risk_stopped_by_read_only_posture(ToolRisk risk) {
  switch (risk) {
    case ToolRisk::Reads:
    case ToolRisk::ChangesView:
    case ToolRisk::AsksOperator:
    // False here does not mean that a brain write is allowed under a read-only posture. Brain
    // tools are judged by rules of their own, such as posture_permits_brain_mutation, so this
    // predicate leaves them to those.
    case ToolRisk::ChangesBrain:
      return false;
    // Every class not listed above is stopped, including one added to the enum later, so a new
    // risk stays blocked until someone adds a case for it. Because of this default, compilers
    // generally do not warn about the unlisted enumerator.
    default:
      return true;
  }
}

// Restoring a checkpoint counts because it overwrites a workspace file just as an edit does. The
// set is not the same as the kFileEdit trait, which Restore's row does not carry. RunsCommands
// answers false, so a Bash call is not covered by this test whatever its command does.
bool risk_writes_files(ToolRisk risk) { return risk == ToolRisk::EditsFiles || risk == ToolRisk::RestoresFiles; }

}  // namespace vessarin::tools
