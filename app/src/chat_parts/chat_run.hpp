// A chat's run and what its last run reported. Both are replaced whole,
// never field by field: `ChatRun` when a run starts and when it ends (what
// the new value keeps of the old one is spelled out where it is made),
// `RunReport` when a run starts. A flag added here is therefore reset with
// the others without anyone remembering it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/model/run_records.hpp"
#include "chat_parts/campaign_plan.hpp"
#include "chat_parts/chat_records.hpp"
#include "chat_parts/conversation_view.hpp"
#include "chat_parts/run_types.hpp"
#include "chat_text/run_footer.hpp"
#include "util/cancel.hpp"

namespace vessarin::agent_panel {

// The edit checkpoint a run's user turn starts from: the newest checkpoint
// of the chat's session, read on the run's own thread before the run does
// anything (a file read the frame does not wait on, and one no edit of the
// run can slip in front of). The drain writes it into the turn it was asked
// for, found by the turn's history watermark.
struct TurnWatermark {
  std::uint64_t history = 0;
  std::shared_ptr<std::atomic<bool>> ready = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::uint64_t> seq = std::make_shared<std::uint64_t>(0);  // written before `ready`
};

// The live run: its thread and stop signal, its flags and its clock.
struct ChatRun {
  // The run's thread (one per run; cancelled when the chat goes) and the
  // stop signal the run reads (set too when the chat's `cancel_flag` is
  // seen set).
  std::shared_ptr<RunThread> run_thread;
  CancelFlag run_cancel;
  bool running = false;
  // A Plan-mode run.
  bool plan_run = false;
  // The operator approved the run's edits (the first-edit review is done);
  // a run handed on keeps the approval.
  bool edits_approved = false;
  // The run is one the campaign conductor started (its failure is what the
  // conductor's next pass reads).
  bool conductor_run = false;
  // The memory clean-up conversation runs in this chat: set when it is
  // queued, handed into the next run's prompt, gone when a run ends.
  bool memory_cleanup_run = false;
  // Cross-project work this run carries: its end reports back there.
  std::optional<CrossProjectOrigin> cross_project_origin;
  // The RunStart that presents the run's agent while it runs.
  std::optional<agent::AgentEvent> live_run_start;
  // The question the run waits on the operator's answer to.
  std::optional<PendingQuestion> pending_question;
  // The key of the performance window the run began (none when sampling was
  // off at its start); its end takes only that window.
  std::optional<std::uint64_t> run_perf_key;
  // The user turn's checkpoint watermark while the run's thread reads it.
  std::optional<TurnWatermark> turn_watermark;

  // A fresh run that keeps what was arranged for it before it started: the
  // conductor's mark, the memory clean-up, the origin of cross-project work,
  // the approval of edits and the thread handle (replaced once the new
  // thread runs). Everything else of `before` is dropped.
  static ChatRun starting(ChatRun&& before) {
    ChatRun run;
    run.conductor_run = before.conductor_run;
    run.memory_cleanup_run = before.memory_cleanup_run;
    run.cross_project_origin = std::move(before.cross_project_origin);
    run.run_thread = std::move(before.run_thread);
    run.edits_approved = before.edits_approved;
    return run;
  }
  // The value a chat holds once its run ended; `before` keeps the rest for
  // the run end to read. The thread handle and stop signal stay (the thread
  // winds down on its own), and so does the performance window's key when
  // the end filed no record (the run goes on, or its end files none). A run
  // handed to another agent or parked on a background job goes on, so it
  // stays the conductor's and keeps its question. The run end sets the
  // approval of edits itself.
  static ChatRun ended(ChatRun& before, bool goes_on) {
    ChatRun run;
    run.run_thread = std::move(before.run_thread);
    run.run_cancel = before.run_cancel;
    run.run_perf_key = before.run_perf_key;
    // A run that ended before the drain took its turn's watermark still
    // hands it over.
    run.turn_watermark = std::move(before.turn_watermark);
    if (goes_on) {
      run.conductor_run = before.conductor_run;
      run.pending_question = std::move(before.pending_question);
    }
    return run;
  }
};
static_assert(std::is_nothrow_move_constructible_v<ChatRun>);

// One memory a closed mission linked, by its place in the mission's links.
struct MissionDebriefItem {
  std::size_t link_position = 0;
  std::string id;  // the memory's id
  std::string kind;  // "lesson", "fact", ...
  std::string title;
  std::uint32_t recall_count = 0;
  std::uint32_t outcome_count = 0;
  float strength = 0;
  bool operator==(const MissionDebriefItem&) const = default;
};
struct MissionDebrief {
  std::string mission_id;
  std::string title;
  std::string description;
  std::optional<std::string> next_action;
  std::vector<MissionDebriefItem> items;
  bool operator==(const MissionDebrief&) const = default;
};

// What the chat's last (or current) run reported: its clock, the model and
// its price, the context and usage figures, the progression card, the
// memories known at its start, what it recalled, created and found, and how
// it ended. The views read it after the run ended too (the codec's lingering
// delegate tiles, the usage line, the plan offer).
struct RunReport {
  // Seconds of the window's monotonic clock.
  double run_started_at = 0;
  double last_activity_at = 0;
  std::optional<double> first_output_at;
  std::optional<std::string> selected_model;
  std::optional<agent::ContextBreakdown> context_breakdown;
  std::optional<agent::ev::Usage> last_usage;
  // A campaign a CampaignPlan call of this run created; the run end
  // settles it.
  std::optional<CreatedCampaign> created_campaign;
  double run_cost_usd = 0;
  std::optional<agent::ev::Progression> pending_progression;
  // The debrief of the mission the run closed, for the progression card's
  // mission section: set only beside a pending card, taken with it at the
  // run's end. The card itself keeps the wire form phones read (its mission
  // a title), so the memories travel here.
  std::optional<MissionDebrief> pending_debrief;
  // The roster's count of this run is being recorded (its ask's number):
  // the card's level and bar follow its answer. A run that ended first
  // leaves the text of its summary, which takes the card then.
  std::uint64_t progression_ask = 0;
  std::optional<std::string> progression_summary;
  // The memories the run left are read after its end (that ask's number,
  // 0 once answered); the card takes them.
  std::uint64_t learned_ask = 0;
  std::vector<agent::LearnedEntry> learned;
  // The focus mission's verification steps and evidence for the summary's
  // run record, read by a mission lookup the End waits for; taken by that
  // run end.
  std::optional<agent::VerifySnapshot> run_end_verify;
  // Filled by the run's thread before the run begins; read once its End
  // came through the chat's channel.
  std::shared_ptr<std::vector<std::string>> run_start_memory_ids;
  std::optional<std::pair<double, double>> run_price;
  std::pair<bool, std::uint32_t> context_window{false, 0};
  std::optional<std::string> run_model_label;
  std::vector<agent::RecalledEntry> recalled;
  std::optional<std::vector<::vessarin::chat_text::ReviewFinding>> review_findings;
  // A Plan-mode run of this chat ended with its plan (not cancelled): the
  // composer offers to carry it out. Saved nowhere, so a restart forgets it.
  bool plan_ready = false;
  // The run's failure.
  std::optional<std::string> last_error;
};

}  // namespace vessarin::agent_panel
