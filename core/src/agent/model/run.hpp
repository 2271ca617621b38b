// One agent run's own state: what the run entry makes when a run starts and
// every phase of the run reaches through it, instead of process-wide tables
// keyed by the address of some cell of the run context.
//
// The RunContext inside is the part that is copied into every tool worker and
// sub-run (places, flags, shared cells); the rest belongs to this run alone:
// its label and prompt, its event sink, the way it asks the operator, the
// sub-run starter, the catalogue options of the current turn, the counters of
// its work that the turn loop, the tool phase and the closeout share, and the
// typed slots where the areas above the shared model keep their own run-long
// state (the hook list its set-up stage kept, the tool phase's memory across
// turns, what Read already showed).
//
// A delegated sub-run gets a Run of its own, made by its turn loop: the lead's
// cancel flag and operator channel through its derived context, but no hooks,
// no sub-run starter, fresh counters and fresh slots.
//
// What the area holds (core/ARCHITECTURE.md points here):
// The shared model (the files directly in `agent/`): messages (`chat_message.hpp`), the fifty event variants with
// their desktop and phone JSON forms, one writer over one field list per record (`events.hpp`, `agent::EventForm`),
// run records and outcomes, progression statistics, the run context (`run_context.hpp`), this `Run` and its typed
// slots (`run_slots.hpp`: one value per type, `obtain<T>()` from any thread, `find<T>()`, `put`), tool definitions,
// arguments and results, hook events, shared cells, the agent log and the incomplete-call checks
// (`tool_call_checks.hpp`). The loop knows only this area and the providers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/model/chat_message.hpp"
#include "agent/model/events.hpp"
#include "agent/model/run_context.hpp"
#include "agent/model/run_outcome.hpp"
#include "agent/model/run_slots.hpp"
#include "agent/model/tool_definition.hpp"
#include "util/result.hpp"

namespace vessarin::agent {

// A question a tool body puts to the operator in the middle of its work (an
// AskUser card in the window or on a paired phone).
struct OperatorQuestion {
  std::string request_id;            // unique per call, e.g. "open-project-{ms}"
  std::string question;
  std::vector<std::string> options;  // the first option always refuses
};

// Asks the operator through the run's question cards and waits for the
// answer text; an error when the run was stopped, the question timed out or
// nobody can answer.
using OperatorAsk = std::function<Result<std::string>(const OperatorQuestion& question)>;

class Run;

// Starting a delegated sub-run from inside a run: a second turn loop with the
// same adapter, on the calling thread.
struct SubRunSpec {
  std::string run_label;             // must begin with "delegate:"
  Conversation conversation;         // the sub-run's first request
  RunContext ctx;                    // normally derive_sub_run_context of the lead's
  EventSink sink;                    // normally a forwarding adapter of the lead's sink
  std::optional<std::uint32_t> max_turns;
};
using SubRunStarter = std::function<RunOutcome(SubRunSpec spec)>;

class Run : public std::enable_shared_from_this<Run> {
 public:
  Run() = default;
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Identity, places, fixed flags and the shared cells of the run.
  RunContext ctx;
  // "main", or "delegate:<agent>" for a sub-run.
  std::string label = "main";
  // The operator's prompt the run was started with (a mission made for
  // unplanned work is titled from it).
  std::string prompt;
  EventSink sink;

  // How tool bodies ask the operator; empty when the run has no operator
  // (then a body that must ask refuses rather than act unasked).
  OperatorAsk ask;
  // Starts a delegated sub-run; empty when the run may not delegate.
  SubRunStarter start_sub_run;

  // The catalogue options of the turn being served (written by the turn loop
  // before it builds each turn's catalogue).
  ToolCatalogueOptions catalogue_options;

  // -- The run's work so far. The tool phase writes these and the turn loop
  // and the closeout read them, all on the run's own thread, one at a time.
  // Well-formed calls dispatched, guarded ones included.
  std::uint64_t tools_so_far = 0;
  // An editing tool succeeded in this run, and the paths it named, in
  // first-edit order without repeats.
  bool edits_made = false;
  std::vector<std::string> edited_files;
  // Mission auto-continue is off (the tool phase gave its last stale-card nudge).
  bool auto_continue_off = false;
  // A delegated run is in its report-only phase (its tool budget was reached
  // or its turns ran out).
  bool report_mode = false;
  // The closeout prompt was asked (also set by the delegated tool budget).
  bool closeout_asked = false;

  // Run-long state of the areas above the shared model, one value per type:
  // the operator's hooks as the set-up stage kept them (`hooks::RunHooks`;
  // none for sub-runs and runs whose hooks were denied or absent), the tool
  // phase's memory across turns (`tool_phase::ToolPhaseState`), what Read
  // already showed (`files::ReadCache`, made by the first Read on whichever
  // tool worker runs it).
  RunSlots slots;

  // Images tools leave for the window travel in the context's shared
  // `image_outbox`, so every copy of the context made for a worker reaches it.
};

}  // namespace vessarin::agent
