// The points at which the turn loop hands work to the parts of the system that
// live around it: the tool phase of a turn, the context upkeep before each
// request, the tool catalogue, the operator's hooks, the mission and
// diagnostics steps of the closeout, and the background memory jobs.
//
// The loop knows none of those parts: the composition root (core/src/engine)
// fills these seams with the real ones. The tool phase and the catalogue are
// required (a run without them does not start); every other seam is optional
// and an empty one means that part is absent: the loop then skips that step.
// A part that is not built yet is an optional typed service (MissionUpkeep,
// EditDiagnostics, CheckpointCommitter), null until it is.
//
// All seams are called on the run's own thread, one at a time.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/agent_log.hpp"
#include "agent/model/chat_message.hpp"
#include "agent/model/events.hpp"
#include "agent/model/provider_adapter.hpp"
#include "agent/model/run.hpp"
#include "agent/model/run_context.hpp"
#include "agent/model/run_outcome.hpp"
#include "agent/model/run_records.hpp"
#include "agent/model/tool_definition.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::agent::loop {

// ---------------------------------------------------------------------------
// The turn loop's own bookkeeping of a run. The counters of the run's work
// that the tool phase and the closeout share (calls so far, edits, the
// report-only phase, auto-continue off, closeout asked) live on the `Run`.
struct RunState {
  std::string run_label;           // "main", or "delegate:<agent>" for a sub-run
  bool lead = true;                // may delegate, hand off, run workspace hooks, start memory jobs
  bool delegated = false;          // the label begins with "delegate:"
  std::uint32_t turn = 0;          // index of the current turn, from 0
  std::uint32_t turn_limit = 30;
  std::string final_text;          // the last non-blank reply text
  bool auto_diagnostics = true;
  std::uint32_t stream_retries = 0;

  // Closeout bookkeeping.
  bool wrap_up = false;                // the output-cap wrap-up turn was asked for
  bool quality_gate_nudged = false;
  std::uint32_t auto_continue_passes = 0;
  std::uint32_t diagnostics_passes = 0;
  bool diagnostics_fed_back = false;
  bool reflection_asked = false;
  bool reply_before_reflection_had_text = false;
  std::uint32_t stop_hook_blocks = 0;

  // Delegated runs: report-only prompts sent (the phase itself is `Run::report_mode`).
  std::uint32_t report_prompts = 0;
};

// ---------------------------------------------------------------------------
// Tool phase of a turn: the reply asked for tools. The reply has already been
// appended to the conversation as an Assistant message holding `calls`.
struct ToolPhaseRequest {
  Run& run;                                // the run (its counters, sub-run starter, slots)
  const RunContext& ctx;                   // run.ctx
  const EventSink& sink;
  const AgentLog& log;
  const Clock& clock;
  Conversation& conversation;              // tool results are appended here
  const std::vector<ToolCall>& calls;      // in index order
  const std::optional<std::string>& finish_reason;
  const std::string& reply_text;
  RunState& state;
  const ProviderAdapter& adapter;
};

struct ToolPhaseDecision {
  enum class Next : std::uint8_t {
    NextTurn,     // results recorded, send the next request
    FinalAnswer,  // treat the reply as a final answer (closeout decisions)
    End,          // end the run with `stop_reason`
  };
  Next next = Next::NextTurn;
  std::string stop_reason;                 // for End: "handed-off", "cancelled", "length", ...
  std::optional<std::string> error;        // for End: an Error event sent before the end
  bool had_malformed_calls = false;        // for FinalAnswer: the reply held malformed calls
};

struct ToolPhaseSeams {
  std::function<ToolPhaseDecision(ToolPhaseRequest& request)> run_tool_phase;
};

// ---------------------------------------------------------------------------
// The tool catalogue of a turn.
struct TurnTools {
  Json builtin = Json::array();   // the built-in definitions (chat-completions shape)
  std::vector<Json> extra;        // MCP and extension definitions
};
struct CatalogueRequest {
  const RunContext& ctx;
  ToolCatalogueOptions options;   // read from the run context for this turn
  bool delegated = false;
};
struct CatalogueSeams {
  std::function<TurnTools(const CatalogueRequest& request)> turn_tools;
};

// ---------------------------------------------------------------------------
// Context upkeep and turn preparation.
struct ContextWindow {
  std::uint64_t tokens = 128000;
  bool known = false;  // false: the model is unknown and the window assumed
};

struct CompactionReport {
  std::size_t elided = 0;        // messages removed (0: nothing happened)
  std::string log_detail;        // the "compact" line's detail
  std::string notice;            // the Notice shown to the operator
  bool native = false;           // a provider-side compaction item was applied
};

struct TurnCompactionRequest {
  const RunContext& ctx;
  const EventSink& sink;
  const AgentLog& log;
  std::string_view run_label;
  Conversation& conversation;
  const ProviderAdapter& adapter;
  ContextWindow window;
  std::uint64_t reserve = 0;     // tool-definition estimate + 32000
};

struct ImageRequest {
  const RunContext& ctx;
  Conversation& conversation;
  const ImageAttachments& prompt_images;  // the operator's images and their message
};

// The context upkeep before each request; null: the loop skips every one of
// these steps (the default window, no compaction, the prompt's own images).
class ContextUpkeep {
 public:
  virtual ~ContextUpkeep() = default;
  // The context window of a model.
  virtual ContextWindow context_window(std::string_view model) const = 0;
  // Compaction before the turn's request (provider-native or local). The loop
  // logs "compact", sends the Notice and starts the compaction memory job when
  // `elided` is above 0 and `native` is false; for a native compaction the
  // seam logs and notifies itself.
  virtual CompactionReport compact_for_turn(TurnCompactionRequest& request) const = 0;
  // Local compaction forced by a too-large answer: the number of messages elided.
  virtual std::size_t compact_forced(Conversation& conversation, std::uint64_t forced_window, std::uint64_t reserve,
                                     const std::filesystem::path& workspace_root) const = 0;
  // The scope nudge of a turn, when one is due.
  virtual std::optional<std::string> scope_nudge(std::uint32_t turn, std::uint32_t limit, bool delegated) const = 0;
  // The images of the request: a pending tool image (appending its message) or the prompt's.
  virtual ImageAttachments request_images(ImageRequest& request) const = 0;
  // The ContextBreakdown event's content; nullopt sends none.
  virtual std::optional<ContextBreakdown> context_breakdown(const Conversation& conversation,
                                                            std::uint64_t tool_tokens, ContextWindow window) const = 0;
  // Reports of background jobs of the project and session that finished since
  // the last look.
  virtual std::vector<std::string> finished_background_jobs(const RunContext& ctx) const = 0;
};

// ---------------------------------------------------------------------------
// Hooks of the run: the set-up stages and the Stop stage.
struct SetupHooksRequest {
  Run& run;                    // the hook list the stage loads is kept here
  const RunContext& ctx;
  const EventSink& sink;
  const AgentLog& log;
  std::string_view run_label;
  bool lead = true;
  std::string_view prompt;
  Conversation& conversation;  // hook context texts are appended as User messages
};
struct SetupHooksResult {
  enum class Outcome : std::uint8_t { Continue, HooksDenied, PromptBlocked, PromptDenied };
  Outcome outcome = Outcome::Continue;
  std::string error_message;  // the Error text for an outcome other than Continue
};
struct StopHooksRequest {
  Run& run;
  const RunContext& ctx;
  const EventSink& sink;
  const AgentLog& log;
  std::string_view run_label;
  const Conversation& conversation;
  std::string_view final_text;
  std::string_view stop_reason;
};
struct StopHooksResult {
  bool blocked = false;
  std::string block_message;      // the next turn's User message when honoured
  std::string still_blocking_notice;  // the Notice when a block is no longer honoured
};
struct HookSeams {
  std::function<SetupHooksResult(SetupHooksRequest& request)> run_setup_hooks;
  std::function<StopHooksResult(StopHooksRequest& request)> run_stop_hooks;
};

// ---------------------------------------------------------------------------
// Missions, diagnostics and checkpoints used by the closeout, the catalogue
// flags at run start and the cancellation bookkeeping.

// The mission engine's upkeep of a run: the quality gate, auto-continue, the
// mission card, auto-close and the bookkeeping after a stop. One optional
// service: without it the closeout skips those steps.
class MissionUpkeep {
 public:
  virtual ~MissionUpkeep() = default;
  // The claimed mission has no plan yet (the quality gate asks for one).
  virtual bool mission_needs_plan(const RunContext& ctx) = 0;
  // The nudge that continues an unfinished claimed mission, if one is due.
  virtual std::optional<std::string> mission_continue_nudge(const RunContext& ctx) = 0;
  // A background job of the run's project and session is still running.
  virtual bool background_job_running(const RunContext& ctx) = 0;
  virtual void publish_claimed_mission_card(const RunContext& ctx, const EventSink& sink) = 0;
  // Completes or aborts the claimed mission at the run's end, from the run's
  // edits (`Run::edits_made`, `Run::edited_files`).
  virtual void auto_close_mission(const Run& run, const EventSink& sink, bool diagnostics_fed_back) = 0;
  // Bookkeeping when the operator stopped the run (abort a claimed mission).
  virtual void on_run_cancelled(const RunContext& ctx, const EventSink& sink) = 0;
};

struct MissionSeams {
  // The session holds a live mission claim (switches the mission tools on).
  std::function<bool(const RunContext& ctx)> session_has_claimed_mission;
  // May set ctx.deferred_unlocked for a workflow phrase in the last User text.
  std::function<void(const RunContext& ctx, std::string_view last_user_text)> preload_deferred_tools;
  // Null until the mission engine is built.
  std::shared_ptr<MissionUpkeep> upkeep;
};

// Problems an automatic type-check finds in the edited files (the project's
// own checker); it stops with the run (`RunContext::cancel`).
class EditDiagnostics {
 public:
  virtual ~EditDiagnostics() = default;
  // The report on the run's edited files (`Run::edited_files` in its
  // workspace) to feed back; nullopt when there are none.
  virtual std::optional<std::string> report(const Run& run) = 0;
};

// The run-end checkpoint commit of the workspace.
class CheckpointCommitter {
 public:
  virtual ~CheckpointCommitter() = default;
  // Commits the run's edits (`Run::edits_made`, `Run::edited_files`) with
  // its last reply text.
  virtual void commit(const Run& run, std::string_view final_text) = 0;
};

struct CloseoutSeams {
  // Each null until its service is built; the closeout then skips its step.
  std::shared_ptr<EditDiagnostics> diagnostics;
  std::shared_ptr<CheckpointCommitter> checkpoints;
};

// ---------------------------------------------------------------------------
// Background memory jobs (lead runs only; the seam decides and returns at once).
struct MemoryJobRequest {
  const RunContext& ctx;
  bool lead = true;
  bool edits_made = false;
  const Conversation& conversation;
  const EventSink& sink;
};
struct MemorySeams {
  std::function<void(const MemoryJobRequest& request)> start_run_end_memory_job;
  std::function<void(const MemoryJobRequest& request)> start_compaction_memory_job;
  // The workspace's stored memory records as JSON objects (with at least
  // "status" and "kind"); an error when they cannot be loaded.
  std::function<Result<std::vector<Json>>(const std::filesystem::path& workspace_root)> load_project_memories;
};

// ---------------------------------------------------------------------------
struct RunSeams {
  ToolPhaseSeams tool_phase;  // required
  CatalogueSeams catalogue;   // required
  std::shared_ptr<const ContextUpkeep> context;
  HookSeams hooks;
  MissionSeams missions;
  CloseoutSeams closeout;
  MemorySeams memory;
};

// The first required seam that is missing ("tool phase", "tool catalogue"),
// or nothing when the run can start.
std::optional<std::string_view> missing_required_seam(const RunSeams& seams);

}  // namespace vessarin::agent::loop
