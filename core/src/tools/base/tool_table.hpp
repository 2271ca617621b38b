// The tool table: one descriptor per tool the catalogue can offer (the
// built-in tools in their catalogue order, the brain tools in the order of
// catalogue/brain_tools.json, then LoadTools). Every decision that depends on
// which tool was called (plan mode, postures, edit review, labels, intents,
// timeline rows, result cards) reads the descriptor instead of naming tools,
// so a new tool is one new row here and a wrong class is one wrong field.
//
// The table is data only: it knows no tool body. Tests check it against the
// built-in schemas and the brain definitions (same names, same order, one
// descriptor per tool).
//
// What the area holds (core/ARCHITECTURE.md points here):
// `execute_tool`, the registry, names, labels, the tool table (`tools/base/tool_table.hpp`: one `ToolDescriptor` per
// offered tool — name, group, risk class, core or deferred offer, label function, intent rule, result card, live
// activity, timeline glyph and label, edit-review text, traits — in catalogue order; every gate, label, approval
// text, transcript class and card choice asks it instead of naming tools; `core_catalogue_tests` checks it against
// the built-in schemas and brain_tools.json), redaction (with the untrusted-content fence's writer and its one
// reader, `read_untrusted_fence`, and the caution sentence and reason labels as constants), the overflow store, the
// call context; the tool bodies.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace vessarin::tools {

// What part of the product a tool belongs to.
enum class ToolGroup : std::uint8_t {
  Files,     // reading, finding and changing workspace files
  Code,      // symbols, call graph, diagnostics, change impact
  Shell,     // commands, background jobs, verification
  GitHub,    // pull requests and CI runs
  Web,       // fetching pages and searching the web
  Agents,    // delegation and hand-off to other agents
  Operator,  // questions to the operator
  Desktop,   // the screen and the pointer
  App,       // the application's own panels, settings, guides and restart
  Brain,     // the brain dispatcher's tools (memory, skills, missions, ...)
};

// What a call can change; the gates decide on this.
enum class ToolRisk : std::uint8_t {
  Reads,            // changes nothing
  EditsFiles,       // changes workspace files with a reviewable edit
  RestoresFiles,    // puts back a checkpointed file
  RunsCommands,     // runs a shell command
  RunsChecks,       // runs the mission's verification commands
  StopsJobs,        // stops a background job
  WatchesCi,        // starts a CI watcher
  ChangesRemote,    // changes remote state (a pull request)
  ControlsDesktop,  // moves the pointer, types, clicks
  ChangesSettings,  // changes an operator setting
  OpensProject,     // opens another project in the window
  RestartsApp,      // rebuilds and restarts the application
  ChangesView,      // opens a panel of the window
  AsksOperator,     // stops the run for the operator's answer
  ChangesBrain,     // writes the brain (memory, skills, missions, servers, ...)
};

// Whether a tool is offered while deferred loading holds tools back.
enum class ToolOffer : std::uint8_t {
  Core,         // always offered
  Deferred,     // offered once LoadTools unlocks the deferred tools
  MissionCore,  // offered under deferral while the run holds a mission claim
};

// How the transcript turns a call's one-line label into its intent line.
enum class ToolIntent : std::uint8_t {
  Arguments,  // from the arguments the label shows
  FreeText,   // the label's text after the tool name
  Delegate,   // the delegated task after "Delegate → agent:"
  Handoff,    // the agent after "Handoff →"
};

// What the transcript's live status line says while the tool runs.
enum class ToolActivity : std::uint8_t {
  Other,
  ProjectFiles,    // reads or changes project files
  ProjectContext,  // consults the brain about the project
  Checks,          // runs commands and checks
  WorkPlan,        // missions and campaigns
  Planning,        // drafting or planning a campaign (part of the work plan)
  Specialist,      // a delegated specialist
};

// The glyph a finished call's timeline row shows.
enum class TimelineIcon : std::uint8_t { Action, Search, Edit, Command, Read, Brain, Record };

// The card the window draws a successful result in.
enum class ResultCard : std::uint8_t {
  Plain,
  Diff,
  Patch,
  DiffOrPatch,  // a diff when the result reads as one, else the patch card
  Shell,
  Read,
  Grep,
  FileList,
  CodeSearch,
  ChangeImpact,
  EditorJson,
  KeyValue,
  Verify,
  WebFetch,
  WebSearch,
  ToolLoading,
  PreparationBrief,
  DelegateReport,
  MarkdownDocument,
  MissionClaim,
  MissionResume,
};

// The approval text the edit review shows for a call.
enum class EditSummary : std::uint8_t { None, ReplaceSection, ReplaceItem, Replacements, WriteFile, Patch };

// The operator's question that gates a call, asked by the approval gates
// (with nobody to ask, the tool gates refuse the launching and lasting kinds).
enum class ToolApproval : std::uint8_t {
  None,
  ShellCommand,   // its "command" runs in a shell: the command gate judges it
  DesktopInput,   // moves the pointer or types: each input action is asked for
  Rebuild,        // rebuilds and restarts the application unless "rebuild" is false
  McpLaunch,      // launches an MCP server process and reads its tools
  McpEnable,      // enables a configured MCP server
  LastingChange,  // changes what later runs do (a skill, extension, server list or schedule)
  Setting,        // changes a setting; a safety or behaviour setting is asked for
};

// The marker of a result's compact card; the window picks glyph and colour.
enum class CompactMark : std::uint8_t {
  Default,
  Handoff,
  Question,
  Panel,
  Image,
  Setting,
  Screen,
  MissionProgress,  // a mission step that moved the work on
  MissionClaim,     // a claimed or resumed mission
  MissionBlocked,
  CampaignStatus,   // read from the status text: blocked, ready for review, or running
};

// Properties that cut across the classes above.
enum ToolTrait : std::uint16_t {
  kTraitNone = 0,
  kHostedProgram = 1 << 0,     // a hosted program (code run on the provider's side) may call it
  kInvestigation = 1 << 1,     // looks into the task without changing anything (counts as work)
  kMissionLifecycle = 1 << 2,  // a mission or campaign step every posture may take
  kDocsPostureWrite = 1 << 3,  // a brain write a docs-only posture allows
  kPlanModeAllowed = 1 << 4,   // offered in plan mode although it changes the brain
  kAsksApproval = 1 << 5,      // the operator approves each call (counted in the run's approval tally)
  kShowsPath = 1 << 6,         // its label is "<Name> <path>" (the transcript reads the path back)
  kFileEdit = 1 << 7,          // changes the file (or the patch's files) the call names
  kLoadsTools = 1 << 8,        // unlocks deferred tools: no work of its own, the run just goes on
};

// A tool's call label from its arguments (never fails, never reads the disk).
using ToolLabelFn = std::string (*)(std::string_view name, const Json& args);

struct ToolDescriptor {
  std::string_view name;
  ToolGroup group = ToolGroup::Files;
  ToolRisk risk = ToolRisk::Reads;
  ToolOffer offer = ToolOffer::Core;
  ToolLabelFn label = nullptr;  // null: the name alone (brain tools: the brain dispatcher labels)
  ToolIntent intent = ToolIntent::Arguments;
  ResultCard card = ResultCard::Plain;
  ToolActivity activity = ToolActivity::Other;
  TimelineIcon icon = TimelineIcon::Action;
  std::string_view timeline_label;  // empty: "Completed action"
  EditSummary edit_summary = EditSummary::None;
  std::uint16_t traits = kTraitNone;
  ToolApproval approval = ToolApproval::None;
  CompactMark compact = CompactMark::Default;

  bool has(ToolTrait trait) const { return (traits & trait) != 0; }
  bool is_builtin() const { return group != ToolGroup::Brain; }
};

// Every descriptor: the built-in tools, the brain tools, LoadTools.
std::span<const ToolDescriptor> tool_table();

// The descriptor of an exact (canonical) tool name; null for any other name.
const ToolDescriptor* find_tool(std::string_view name);

// The question that gates a call of `name`; None for names outside the table.
ToolApproval tool_approval(std::string_view name);

// Whether `name` is the tool that unlocks deferred tools (LoadTools).
bool is_tool_loader(std::string_view name);

// A delegated specialist's tool (Delegate): the transcript waits on it.
bool is_specialist_tool(std::string_view name);

// The current name for a former tool name ("HalvicorPrepare" is now
// "VessarinPrepare"); any other name as given.
std::string_view current_tool_name(std::string_view name);

// The built-in tools' names in catalogue order.
std::span<const std::string_view> builtin_tool_names();
// The brain definitions' names in brain_tools.json order (LoadTools is not one).
std::span<const std::string_view> brain_definition_names();

// The gates' questions about a risk class.
// Plan mode refuses it (watchers and opening a project are allowed).
bool risk_changes_state(ToolRisk risk);
// A read-only tool posture stops it.
bool risk_stopped_by_read_only_posture(ToolRisk risk);
// The call writes workspace files (the docs-only posture checks its paths).
bool risk_writes_files(ToolRisk risk);

}  // namespace vessarin::tools
