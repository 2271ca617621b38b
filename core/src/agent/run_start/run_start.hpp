// The run start task: every operator run, whatever serves it, starts here.
// The task builds the run's system prompt on the blocking pool (the mission
// check, the artifact index warm-up, the prompt and its briefing), hands a
// pending restart hand-off to the model exactly once, reports what the
// briefing recalled, makes the route usable (an API route's adapter, the Grok
// or ChatGPT sign-in, refreshed when it is about to expire) and hands the run
// to the run entry; a Copilot run is handed to the Copilot route instead. Everything it reports goes through the request's sink.
//
// It runs on the calling thread (a run is one thread of its own) and returns
// when the run entry returns, or at once after a failure event.
//
// What the area holds (core/ARCHITECTURE.md points here):
// `request_from` (`run_request.hpp`: the request both programs start from, with the settings' switches, the
// first-edit gate of the permission mode, the question timeout and `sandbox_mode_of`), and
// `run_start_task` over a `RunStartRequest` and `RunStartServices`: the prompt build on the blocking pool
// ("prompt.build" around it, "prompt.mission" around the mission check, "prompt.system" around
// `build_system_prompt`; the index warm-up thread; notices of the build routed to the run's sink as `Notice`), the
// mission check (`mission_check_applies`, `keeps_mission`, `check_mission`: the 24 small-talk texts, five words,
// topic score 0.3, the resume, hand-over and wake-up exceptions, release with "Paused — operator changed topic",
// `create_run_mission` for 3600 s, `Mission` and `Todos`, the mission on the profiler's run window), the restart
// hand-off read once before the build (`read_restart_handoff`: never through a link, a folder or blank is none) and
// deleted after it under the brain write lock only when the prompt holds its block and its `file_stamp` is
// unchanged (`consume_restart_handoff`), `Recalled`, the route (API through `providers::build_api_route_adapter`;
// Grok after `ensure_grok_session`; ChatGPT through `build_codex_sign_in_adapter`, which refreshes a session in its
// last minute; Copilot: `build_copilot_request` and the Copilot route, `agent/copilot`, instead of the run entry),
// `build_run_args` (one `agent_publishes_team_memory` value for the prompt and the run's `team_publish_permission`)
// and the run entry; the prompt-usage recorder (`prompt_usage.hpp`: `record_prompt_usage`, the `PromptUsageWorker`
// thread registered in the prompt's usage slot); the window's run-start rules (`run_admission.hpp`:
// `check_run_admission` over a `TrafficSnapshot` and `RunAdmissionKind`, the `DeferralReason` texts,
// `push_deferred_notice` keeping 8 without consecutive repeats, `is_internal_prompt`, `is_local_endpoint`,
// `run_conversation_window` of 60 without leading tool results, `project_name_for`, the first-edit switches,
// the effort kept per route, `run_route_label`, `perf_trace_from_env`), the model routes (`model_route.hpp`:
// `parse_agent_model_route`, `route_is_available`, `mission_concurrency_limit`), the model offer
// (`model_offer.hpp`: `available_models_for_route`, `has_model_connection`, `route_options` as the run's connected
// routes) and the window's run sink (`panel_sink.hpp`: `make_panel_sink`: phone copy (History as RemoteHistory),
// notifications through `raise_run_notifications` (the fan-out of `agent/phone_notify`, which the headless driver's
// sink uses too), the chat's channel, the "stream" counter, the per-chat `RepaintThrottle` on the injected `Clock`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/context/attached_files.hpp"
#include "agent/copilot/copilot_route.hpp"
#include "agent/loop/run_entry.hpp"
#include "agent/model/chat_message.hpp"
#include "agent/model/events.hpp"
#include "agent/model/run_context.hpp"
#include "agent/providers/route.hpp"
#include "agent/roster/roster.hpp"
#include "brain/base/layout.hpp"
#include "prompt/system_prompt.hpp"
#include "util/cancel.hpp"

namespace vessarin {
class BlockingPool;
class Clock;
}
namespace vessarin::credentials {
class CodexSessions;
class GrokSessions;
}
namespace vessarin::relaunch {
class MissionBoard;
}
namespace vessarin::perf {
class PerfRecorder;
}
namespace vessarin::agent::mcp_client {
class ActiveMcpWorkspace;
}

namespace vessarin::agent::run_start {

namespace stdfs = std::filesystem;

// Which sign-in serves a run that has no API route.
enum class SubscriptionRoute : std::uint8_t { Grok = 0, Codex = 1, Copilot = 2 };

struct RunIdentity {
  std::string session_id;  // empty: no chat session (no mission check, no conversation id)
  std::string agent_id;
  std::string agent_name;
};

// The run's switches. The comments say where each goes: the system prompt,
// the run, or both.
struct RunStartFlags {
  bool read_only = false;       // run (plan mode); when set the mission check does not run
  bool can_delegate = false;    // both (the prompt's team mode)
  bool auto_continue = false;   // run
  bool full_access = false;     // both
  bool command_approval = false;   // run: ask before risky commands
  bool edit_review = false;        // run: review every edit
  bool review_first_edit = false;  // run: confirm the first edit
  bool quality_gate = false;       // run
  // Both: the prompt promises what the run's tools then allow. One value for
  // the prompt's sentence and the run's team_publish_permission, so the
  // prompt never promises an authority the tool refuses.
  bool agent_publishes_team_memory = false;
  bool agent_handles_campaigns = false;  // both (the run: the campaign guard)
  bool memory_review = false;  // prompt only
  bool ci_auto_fix = false;    // prompt only
  bool long_run = false;       // run only
};

// Passed unchanged to the system prompt builder.
struct PromptBuildExtras {
  std::optional<roster::Agent> agent;  // the roster agent the prompt presents
  std::vector<prompt::KnownProject> known_projects;
};

// Passed unchanged to the run entry. Null cells: the run entry's own.
struct ForwardedCells {
  std::shared_ptr<OperatorChannel> operator_channel;
  std::shared_ptr<SteeringQueue> steering;
  SharedFlag first_edit_pending;  // null: derived from the review flags
  std::vector<ConnectedRoute> connected_routes;
};

struct RunStartRequest {
  stdfs::path project_root;    // brain, missions, hand-off; the run's project root
  stdfs::path workspace_root;  // where the run works (a campaign worktree or the project root)
  std::string prompt;
  RunIdentity identity;
  Conversation history;
  std::vector<std::string> images;  // data URLs
  std::vector<context::AttachedFile> attached_files;
  // The model of a sign-in route (Grok, ChatGPT or Copilot); an API route
  // names its own.
  std::string model;
  std::optional<providers::ApiRoute> api_route;
  SubscriptionRoute subscription_route = SubscriptionRoute::Grok;
  // The ChatGPT backend's Codex base to use instead of the default (empty:
  // the default); the headless driver points it at a test server.
  std::string codex_base_url;
  std::optional<ToolPosture> tool_posture;
  ReasoningEffort effort = ReasoningEffort::Auto;
  RunStartFlags flags;
  std::uint32_t ask_timeout_secs = 0;
  SandboxMode sandbox_mode = SandboxMode::Advisory;
  // None: no turn limit (the window's runs); the driver may set one.
  std::optional<std::uint32_t> max_turns;
  CancelFlag stop;  // set when the operator stops the run
  EventSink sink;
  PromptBuildExtras extras;
  ForwardedCells forwarded;

  // Where the start's own notices go (those of the prompt build and the
  // index warm-up): the run's events, as Notice.
  NoticeSink notices() const { return run_notice_sink(sink); }
};

// What the task works through; the owner (the engine) keeps each alive for
// the run. Null members: that service is absent (no board: no mission check
// and no mission links; no Grok or ChatGPT sessions: those routes end as not
// signed in; no warm-up: the briefing builds the index itself).
struct RunStartServices {
  prompt::SystemPromptServices prompt;
  relaunch::MissionBoard* board = nullptr;
  credentials::GrokSessions* grok = nullptr;
  credentials::CodexSessions* codex = nullptr;
  loop::RunSeams seams;
  // Loads or builds the project's recall index and drops it, so the
  // briefing finds it ready; it tells the operator through `notices` (the
  // run's).
  std::function<void(const stdfs::path& project_root, const NoticeSink& notices)> warm_index;
  BlockingPool* pool = nullptr;          // null: the process's blocking pool
  const Clock* clock = nullptr;          // null: the system clock
  perf::PerfRecorder* perf = nullptr;    // null: the process's recorder
  // The run entry; empty: loop::start_agent_run. Tests stop here.
  std::function<void(loop::AgentRunArgs)> start_run;
  // The workspace whose MCP servers the window acts on: a run's workspace
  // becomes it when the run starts. Null: no MCP workspace is kept.
  mcp_client::ActiveMcpWorkspace* mcp_workspace = nullptr;
  // What the Copilot route reaches: the CLI, the operator's acceptances, the
  // stored MCP secrets, the allow-list, the clock of its run limit.
  copilot::CopilotServices copilot;
};

// The 24 short replies that never move a session off its mission.
inline constexpr std::string_view kSmallTalk[] = {
    "hi",  "hello", "hey",  "yo",   "sup",  "thanks", "thank you", "ty",     "thx",    "ok",      "okay",  "k",
    "kk",  "yes",   "yep",  "yeah", "no",   "nope",   "cool",      "nice",   "great",  "got it",  "gotcha", "perfect"};
inline constexpr std::string_view kTopicChangeNote = "Paused \u2014 operator changed topic";
inline constexpr std::uint64_t kRunMissionClaimSeconds = 3600;
inline constexpr double kTopicKeepScore = 0.3;
inline constexpr std::size_t kTopicKeepWords = 5;
inline constexpr std::string_view kPlanModeDraftMarker = "[plan-mode draft]";
inline constexpr std::string_view kAutomaticWakeupMarker = "[automatic wakeup]";
inline constexpr std::string_view kContextPrepFailedPrefix = "Failed to prepare workspace context: ";
inline constexpr std::string_view kContextPrepFailedReason = "context-prep-failed";

// Whether the mission check looks at this prompt at all (before the board is
// asked): a session, not read-only, a prompt that is not blank, not small
// talk and not a plan-mode draft.
bool mission_check_applies(std::string_view prompt, std::string_view session_id, bool read_only);

// Whether the session's mission stays its mission for this prompt: fewer
// than 5 words, a resume or hand-over prompt, an automatic wake-up, or a
// topic score of 0.3 or more (a missing or non-numeric score keeps it too).
bool keeps_mission(std::string_view prompt, std::optional<double> topic_score);

// The mission check on the board: keeps, or releases and replaces, the
// session's claimed mission, then sends Mission and Todos for it through
// `sink` and gives its id. None when the check does not apply or the session
// holds no claim.
std::optional<std::string> check_mission(relaunch::MissionBoard& board, const RunStartRequest& request,
                                         const EventSink& sink, const Clock& clock);

// The hand-off as read before the build: its trimmed text and the file's
// stamp at the read.
struct HandoffRead {
  std::string text;
  std::optional<brain::FileStamp> stamp;
};

// Reads ".vessarin/brain/restart-handoff.md" of the project (retrying, never
// following a link out of the brain folder); none when it is missing,
// unreadable, a folder or blank.
std::optional<HandoffRead> read_restart_handoff(const stdfs::path& project_root, const Clock& clock);

// After the build, under the brain write lock: deletes the hand-off file when
// the prompt carries its block verbatim and the file is unchanged since the
// read (a hand-off written meanwhile stays for the next run). True when the
// file was deleted.
bool consume_restart_handoff(const stdfs::path& project_root, const HandoffRead& read,
                             std::string_view system_prompt, const Clock& clock);

// The briefing's memories as the Recalled event lists them.
std::vector<RecalledEntry> recalled_entries(const std::vector<brief::BriefMemory>& memories);

// The run entry's arguments from the request and the built system prompt
// (the caller adds the adapter and the sink).
loop::AgentRunArgs build_run_args(RunStartRequest& request, std::string system_prompt);

// The Copilot route's view of the run: the prompt build's system prompt, the
// request's conversation and files, and the run's operator settings for the
// CLI's permission requests.
copilot::CopilotRunRequest build_copilot_request(RunStartRequest& request, std::string system_prompt);

// The whole task (see the file comment).
void run_start_task(const RunStartServices& services, RunStartRequest request);

}  // namespace vessarin::agent::run_start
