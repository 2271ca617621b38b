// The one per-run context: everything the turn loop, the approval gates and
// the tool bodies share about a run. It is copied for every tool call's worker
// and for every sub-run: plain values (texts, paths, fixed flags) are copied,
// shared cells (std::shared_ptr members) are shared by all copies of one run.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/connected_route.hpp"
#include "agent/model/shared_cells.hpp"
#include "util/cancel.hpp"
#include "util/json.hpp"

namespace vessarin::agent {

// The operator's sandbox setting for agent tools (one byte, in this order).
enum class SandboxMode : std::uint8_t { Advisory, Off, Os };
std::string_view sandbox_mode_name(SandboxMode mode);  // "advisory", "off", "os"
std::optional<SandboxMode> parse_sandbox_mode(std::string_view text);

// What an agent's tools may do. A run without a posture is unrestricted.
enum class ToolPosture : std::uint8_t { Full, DocsOnly, ReadOnly, ReadWeb };
std::string_view tool_posture_label(ToolPosture posture);  // "full", "docs-only", "read-only", "read+web"
std::optional<ToolPosture> parse_tool_posture(std::string_view text);

// Marks that tool bodies set during a run and nothing clears; every copy of a
// run's context shares one record.
struct RunMarks {
  std::atomic<bool> remembered{false};
  std::atomic<bool> mission_closed{false};
  std::atomic<bool> notes_set{false};
  std::atomic<bool> wiki_logged{false};
};

// Where the operator's answer to a pending question is put.
using OperatorChannel = SharedSlot<std::string>;
// Texts the operator sends while the run works (Steer).
using SteeringQueue = SharedQueue<std::string>;

struct RunContext {
  // -- Places and identity --------------------------------------------------
  // The folder the run works in (a campaign worktree for a mission run there):
  // key of hooks, skills, compaction history and tool-result storage.
  std::filesystem::path workspace_root;
  // The project the run belongs to: key of missions and background jobs.
  std::filesystem::path project_root;
  std::string session_id;  // empty when the run has no chat session
  std::string agent_id;
  std::string agent_name;

  // -- Fixed for the run ------------------------------------------------------
  // The run belongs to the lead agent: only then are workspace hooks loaded,
  // Delegate and Handoff carried out and background memory jobs started.
  bool lead = true;
  // Plan (read-only) mode: the catalogue offers and the dispatcher allows only
  // tools that change nothing.
  bool plan_mode = false;
  // The run continues its mission by itself until it is complete.
  bool auto_continue = false;
  // Raises the default turn budget like auto_continue.
  bool long_run = false;
  // A mission run must write its plan before editing. The closeout nudges for
  // a plan only when the mission is assigned to a roster agent of trust tier 0
  // (an agent that has not yet earned trust); trusted agents and unassigned
  // missions are left alone.
  bool quality_gate = false;
  // The operator granted full access for this run. It skips every approval
  // gate that would otherwise ask, the command gate included: a risky
  // command's question would be answered by the full-access notice, which
  // contains no approving option, so every risky command would be refused.
  bool full_access = false;
  // Ask before risky shell commands. The operator's "always allow" entries
  // live in the per-user configuration keyed by workspace path, never inside
  // the workspace: a cloned repository must not be able to pre-approve
  // commands. (Trust in a workspace's hooks is kept the same way, keyed by
  // workspace and hooks content.)
  bool command_approval = false;
  bool edit_review = false;        // every file edit is reviewed
  bool review_first_edit = false;  // the first file edit of the run is reviewed
  // Seconds after which an unanswered question is answered automatically
  // (0 = wait without limit). With nothing recommended, an approval gate's
  // question ends in its first option, which always refuses; a model's own
  // AskUser question gets "(proceed using your best judgment)" instead of an
  // arbitrary first option.
  std::uint32_t ask_timeout_secs = 0;
  std::optional<ToolPosture> tool_posture;  // absent: no restriction
  // A sub-run of a swarm: its questions are shown nowhere (the swarm's sink
  // adapter drops them), so every question it would put is answered at once
  // as unanswered: approval gates refuse, AskUser gets its no-answer text,
  // a tool body's own question fails. The operator channel itself stays, so
  // the gates still know an operator would have had to approve.
  bool questions_unseen = false;
  SandboxMode sandbox_mode = SandboxMode::Advisory;
  // Dispatch first asks the mission board whether a campaign is starting
  // whose next mission its conductor will run, and refuses to take it here.
  bool campaign_guard = false;
  // The model routes connected for this run (the planning tools' allowlist).
  std::vector<ConnectedRoute> connected_routes;
  // Standing authority to publish the team brain's staged files (commit and
  // push), from the operator setting "agent_publishes_team_memory"; the
  // system prompt tells the model the same value. Never read from a tool call.
  bool team_publish_permission = false;

  // -- Shared cells of the run ------------------------------------------------
  CancelFlag cancel;  // set when the operator stops the run; shared by sub-runs
  // Deferred tools are offered. Set by LoadTools, and at run start when the
  // session holds an open mission, the project has an unfinished campaign, or
  // the operator's latest message contains one of kDeferredUnlockPhrases. Only
  // ever set during a run.
  SharedFlag deferred_unlocked = make_shared_flag();
  // The session holds a live mission claim (switches the mission tools on).
  SharedFlag mission_active = make_shared_flag();
  // Set while the run's first edit still awaits review; see make_first_edit_pending.
  SharedFlag first_edit_pending = make_shared_flag();
  // Id of the tool call being executed.
  std::shared_ptr<SharedSlot<std::string>> running_call = std::make_shared<SharedSlot<std::string>>();
  std::shared_ptr<RunMarks> marks = std::make_shared<RunMarks>();
  // The one-shot team publication grant. Only an operator-facing action sets
  // it; a confirmed MemoryPublishTeam takes it with a compare-and-swap (and
  // gives it back when nothing was committed or pushed). Sub-runs share it.
  SharedFlag team_publish_grant = make_shared_flag();

  // -- Optional channels (null = absent) ------------------------------------
  // Present only when an operator can answer questions. Delegated sub-runs
  // share the lead run's channel: a single delegation's questions reach the
  // operator too; a swarm sub-run's are answered at once (questions_unseen).
  std::shared_ptr<OperatorChannel> operator_channel;
  // Operator steering; absent for sub-runs (steering never reaches them).
  std::shared_ptr<SteeringQueue> steering;
  // An image (data URL) that a tool left for the model's next request.
  std::shared_ptr<SharedSlot<std::string>> pending_image;
  // Side slots that tools fill and the loop empties after each tool call; the
  // records are passed on to the window as the tool produced them.
  std::shared_ptr<SharedQueue<Json>> image_outbox;
  std::shared_ptr<SharedSlot<Json>> open_workspace_request;
  std::shared_ptr<SharedSlot<Json>> dispatch_request;

  // A context for one tool call from outside any run (an outside agent's
  // call through the built-in MCP server): both folders are `root`, no tool
  // posture, no edit review, no operator to answer approvals or reviews, and
  // everything else at its default.
  static RunContext for_workspace(const std::filesystem::path& root);

  // The three catalogue options in force now.
  bool deferred_tools_unlocked() const { return flag_is_set(deferred_unlocked); }
  bool mission_tools_active() const { return flag_is_set(mission_active); }
  bool can_ask_operator() const { return operator_channel != nullptr; }
};

// A run context with every optional channel present (an attended lead run).
RunContext make_attended_run_context();

// The first-edit flag a run starts with when its creator has none to share:
// set exactly when only the first edit is reviewed (with every edit reviewed
// there is no "first edit" state to leave).
SharedFlag make_first_edit_pending(bool review_first_edit, bool edit_review);

// Whether the risky-command gate asks for this run (before looking at the
// command itself). Full access skips it: see RunContext::full_access.
inline bool command_gate_applies(const RunContext& ctx) {
  return ctx.command_approval && ctx.can_ask_operator() && !ctx.full_access;
}

// The context of a delegated sub-run, derived from its lead run's context:
// identity, places, fixed flags (the team publication permission among them)
// and the cancel flag, operator channel, first-edit flag, run marks and team
// publication grant are the lead's; the catalogue cells and the current-call
// cell are new (a sub-run's calls must not clear the lead's current call);
// steering, the pending image and the side slots are absent; plan mode is on,
// auto-continue and long runs off; the posture is the sub-agent's own.
RunContext derive_sub_run_context(const RunContext& lead, std::optional<ToolPosture> posture);

// True for a run label that names a delegated sub-run: at least 9 bytes,
// beginning with exactly "delegate:".
bool is_delegated_run_label(std::string_view label);

// Phrases of an operator message that unlock the deferred tools (workflow
// talk about pull requests, CI, campaigns and shipping), tested in order on
// the ASCII-lower-cased text.
inline constexpr std::string_view kDeferredUnlockPhrases[] = {
    "pull request", "open a pr",        "open pr",   "create a pr",   "create pr",  "github pr",
    "ci watch",     "watch ci",         "github actions", "campaign", "mission board", "ready for review",
    "ship this",    "ship it",          "merge to main",  "finish this", "finish the", "promote"};
bool mentions_deferred_unlock_phrase(std::string_view message);

}  // namespace vessarin::agent
