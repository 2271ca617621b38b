// The agent panel's state: one per window, owning the agent runtime of every
// open project. Each open project's chats are a ProjectSession (its shown
// chat `visible` and its other chats `channels`); the panel holds the
// sessions and which one is shown (`shown()`, its chat `visible()`).
// Chat-level code takes the chat it acts on by reference with the panel's
// shared services (PanelServices) and, where it must weigh the chat's
// project, that project's session; it never reaches other chats
// through the panel, so acting on a chat that is not shown moves no chat and
// a failure part-way leaves every other chat as it was.
//
// Closing a project replaces its chats, never the panel. A fresh panel is
// idle: no chat runs, nothing is queued, every receiver is empty; it reads no
// file and starts no thread. Fields join this record with the views and runs
// that use them.
//
// What this part of the window holds (the maps, core/ and app/ARCHITECTURE.md, point here):
// The agent panel's record: `agent_panel::AgentPanel` (`app/src/agent_panel/agent_panel.hpp`), one per window: the
// visible `ChatChannel`, the shown project's `channels` and the other open projects' `parked_projects`
// (`ParkedProject`); fields join it with the views and runs that use them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "agent/chat_message.hpp"
#include "agent/roster/roster.hpp"
#include "agent_panel/chat_images.hpp"
#include "agent_panel/conversation_slots.hpp"
#include "agent_panel/campaign_scheduler/conductor_pass.hpp"
#include "agent_panel/campaign_scheduler/live_campaigns.hpp"
#include "agent_panel/run_start/run_types.hpp"
#include "agent_panel/season_fold.hpp"
#include "board/board_tab.hpp"
#include "chat_text/run_footer.hpp"
#include "credentials/accounts.hpp"
#include "markdown/render_cache.hpp"
#include "perf/job_gate.hpp"
#include "sessions/session_save.hpp"
#include "sessions/transcript.hpp"
#include "settings/model_choices.hpp"
#include "settings/settings.hpp"
#include "ui/context.hpp"
#include "ui/image.hpp"
#include "ui/texture.hpp"
#include "window_api/app_command.hpp"

namespace vessarin::agent::roster {
struct RosterServices;
}
namespace vessarin::codec {
struct CodecPanelSide;
}
namespace vessarin::avatars {
class AvatarCache;
}

namespace vessarin::agent_panel {

// Steering texts for a running chat: the composer adds, the run's turn loop
// takes them at its next step. Shared with the run's thread.
struct SteerInbox {
  std::mutex mu;
  std::vector<std::string> texts;
};

// A prompt prepared by the system (a recovery prompt, a wake-up), waiting
// for the chat to be free.
struct PendingKickoff {
  std::string display;
  std::string prompt;
  bool operator==(const PendingKickoff&) const = default;
};

// Cross-project work handed to a chat by a chat of another project.
struct CrossProjectOrigin {
  std::filesystem::path origin_folder;
  std::string origin_session_key;
  std::filesystem::path target_project;
  bool operator==(const CrossProjectOrigin&) const = default;
};

// The outcome of cross-project work a run carried, for the chat that asked:
// its origin and the status word ("finished", "failed: {}", ...).
struct CrossProjectReport {
  CrossProjectOrigin origin;
  std::string status;
};

// One queued operator prompt. `sequence_id` comes from the panel's queue
// counter (AgentPanel::next_queue_sequence).
struct OperatorQueueEntry {
  std::string display;
  std::string prompt;
  std::vector<std::string> image_data_urls;
  std::vector<sessions::AttachedDocument> documents;
  std::optional<CrossProjectOrigin> cross_project_origin;
  std::uint64_t sequence_id = 0;
  // Chat session files: the parts of a queued prompt its saved form keeps
  // besides the above, and the restored images decoded for display.
  std::vector<sessions::FileContext> file_contexts;
  std::vector<ImageAttachment> images;
};
// A chat's queued prompts, oldest first. A vector, not a deque: a queue
// holds a handful of prompts, and a vector moves without allocating, so the
// chats that hold it move (never copy) when a chat list grows.
using OperatorQueue = std::vector<OperatorQueueEntry>;

// The mission a chat works on: what its tab and mission card show of it.
inline constexpr std::string_view kMissionInProgress = "In progress";
struct MissionFocus {
  std::string mission_id;
  std::string title;
  // The mission's state as the chat shows it ("In progress" while a campaign
  // runs it); empty when the chat does not say.
  std::string status;
  bool operator==(const MissionFocus&) const = default;
};

// An app-control action an agent asked for, waiting for the window, with
// where the work it starts in another project reports back (an OpenProject
// with a prompt, from a chat with a run folder).
struct PendingAppAction {
  agent::AppAction action;
  std::optional<CrossProjectOrigin> origin;
};

// One chat.
struct ChatChannel {
  std::uint64_t channel_id = 0;
  // The session saved for this chat (none until its first save) and the key
  // its runs claim missions and start background jobs under:
  // "ses-{process id}-{n}", given when the chat is made.
  std::optional<std::string> session_id;
  std::string session_key;
  // The roster agent this chat talks to; none until one is chosen.
  std::optional<agent::roster::Agent> agent;
  std::optional<MissionFocus> mission_focus;
  // The last run's failure; cleared when a run starts.
  std::optional<std::string> last_error;
  // The specialist dispatch this chat was made for.
  std::optional<std::string> dispatch_id;
  // The lead chat (the smallest channel id of the project); recomputed by
  // every panel pass and never closed.
  bool is_lead = false;
  // Shared with the chat's run: true exactly while the chat is in the
  // foreground; setting the cancel flag stops the run.
  std::shared_ptr<std::atomic<bool>> foreground_flag = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> cancel_flag = std::make_shared<std::atomic<bool>>(false);
  // How often the run's event sink may ask for a repaint (milliseconds),
  // shared with the run: quicker while the window has focus.
  std::shared_ptr<std::atomic<std::uint32_t>> repaint_interval_ms = std::make_shared<std::atomic<std::uint32_t>>(125);
  std::vector<sessions::TranscriptEntry> transcript;
  bool running = false;
  std::optional<PendingQuestion> pending_question;
  OperatorQueue operator_queue;
  bool queue_paused = false;
  std::optional<PendingKickoff> pending_kickoff;
  // The pending kickoff is the campaign conductor's (it starts as an
  // automatic run), and the chat's current run is one the conductor started
  // (its failure is what the conductor's next pass reads).
  bool conductor_kickoff = false;
  bool conductor_run = false;
  // Images attached to the next prompt, as data URLs.
  std::vector<std::string> pending_images;
  std::shared_ptr<SteerInbox> steer_inbox = std::make_shared<SteerInbox>();
  settings::PermissionMode permission_mode = settings::PermissionMode::AcceptEdits;
  std::optional<std::filesystem::path> project_folder;
  std::uint32_t unread = 0;

  // -- Run start, event channel and operator queue (run_start/) -------------
  // The run's events, read by the panel's drain; every run of the chat sends
  // on it through its sink. The repaint throttle moves with the chat (its
  // interval is `repaint_interval_ms`).
  ChannelPtr<agent::AgentEvent> events = make_channel<agent::AgentEvent>();
  std::shared_ptr<agent::run_start::RepaintThrottle> repaint_throttle =
      std::make_shared<agent::run_start::RepaintThrottle>();
  // The run's thread (one per run; cancelled when the chat goes), the stop
  // signal the run reads (set too when `cancel_flag` is seen set), where the
  // operator's answers go, the first-edit flag and the steering texts the
  // run takes at its next step.
  std::shared_ptr<RunThread> run_thread;
  CancelFlag run_cancel;
  std::shared_ptr<agent::OperatorChannel> approval_slot = std::make_shared<agent::OperatorChannel>();
  agent::SharedFlag first_edit_gate = agent::make_shared_flag();
  std::shared_ptr<agent::SteeringQueue> steering = std::make_shared<agent::SteeringQueue>();
  bool edits_approved = false;

  // -- Event applier and conversation host ----------------------------------
  // The transcript index of the assistant or reasoning entry streaming last
  // opened (the applier sets it; the conversation host reveals it and clears
  // it), and the app-control actions the applier queued for the window.
  std::optional<std::size_t> last_stream_entry;
  std::vector<PendingAppAction> pending_app_actions;
  bool plan_run = false;
  bool isolated = false;
  bool merge_pending = false;
  bool holding = false;
  bool parked_on_background = false;
  bool kickoff_requested = false;
  bool wakeup_pending = false;
  bool fresh_context_pending = false;
  std::uint8_t next_run_effort = 255;  // a one-run effort override; 255 none
  std::optional<std::string> selected_model;
  std::optional<agent::ContextBreakdown> context_breakdown;
  std::optional<agent::ev::Usage> last_usage;
  std::optional<std::string> created_campaign;
  double run_cost_usd = 0;
  std::optional<double> first_output_at;
  double delegate_pulse_until = 0;
  std::optional<agent::AgentEvent> live_run_start;
  std::optional<agent::ev::Progression> pending_progression;
  std::vector<std::string> run_start_memory_ids;
  std::optional<std::pair<double, double>> run_price;
  std::pair<bool, std::uint32_t> context_window{false, 0};
  std::optional<std::string> run_model_label;
  double run_started_at = 0;
  double last_activity_at = 0;
  // The key of the performance window the run began (none when sampling was
  // off at its start); its end takes only that window.
  std::optional<std::uint64_t> run_perf_key;
  std::optional<std::filesystem::path> worktree_folder;
  std::optional<std::filesystem::path> isolation_worktree;
  // The branch of that worktree, merged back once the mission is done.
  std::optional<std::string> isolation_branch;
  std::optional<PendingDispatchConfirmation> pending_dispatch_confirmation;
  std::optional<CrossProjectOrigin> cross_project_origin;

  // -- Agent side of the window: a conversation item the window was asked to
  // reveal (its tool-call id), highlighted and brought into view by the
  // transcript, which clears `scroll_to_entry` once it is in view.
  std::optional<std::string> highlighted_entry;
  std::optional<std::string> scroll_to_entry;

  // Chat session files: what the session saves besides the fields above,
  // and the bookkeeping of its saves (the fingerprint of the last saved
  // state, the one handed to the writer and not yet reported, the id drawn
  // for a chat whose first save is still under way, the session epoch that
  // a reset moves on so a late report never lands in a new session).
  agent::Conversation api_messages;
  std::string composer_text;
  std::vector<ImageAttachment> composer_images;
  std::vector<sessions::AttachedDocument> composer_documents;
  std::string composer_notice;
  std::optional<agent::roster::Agent> assigned_agent;
  std::optional<std::filesystem::path> run_folder_override;
  std::optional<sessions::SaveFingerprint> save_fingerprint;
  std::optional<sessions::SaveFingerprint> save_in_flight;
  std::optional<std::string> save_pending_id;
  std::uint64_t save_epoch = 0;
  std::optional<std::int64_t> last_save_handover_ms;
  bool save_requested = false;
  // The entries the latest folds took from the transcript (at most 640,
  // oldest first), and whether a fold's writes are still running.
  std::vector<sessions::TranscriptEntry> folded_turns;
  bool fold_in_flight = false;
  // The chat's content was replaced as a whole (an open or a reset, which
  // also give it a fresh view state). The phone companion's mirror, which
  // republishes the shown chat, reads and clears it; that mirror is not
  // built yet.
  bool chat_swapped = false;

  // -- Event drain, applier and run end (event_drain.cpp, apply_events.cpp,
  // run_end.cpp): the streaming heartbeat and the codec lights' last pulses, the
  // chat's usage sums, the run's recalled memories, the workspace the agent
  // asked to open, the last run's review findings, the run-end flags the
  // views read, and where an isolated worktree is handed back to.
  std::uint64_t output_heartbeat = 0;
  double output_heartbeat_at = 0;
  double tool_pulse_at = 0;
  double memory_pulse_at = 0;
  std::uint32_t session_tokens = 0;
  std::uint32_t session_cache_read = 0;
  double session_cost_usd = 0;
  std::vector<agent::RecalledEntry> recalled;
  std::optional<std::string> open_workspace_request;
  std::optional<std::vector<::vessarin::chat_text::ReviewFinding>> review_findings;
  // The memory clean-up conversation runs in this chat: set when it is
  // queued, handed into the next run's prompt, cleared when a run ends.
  bool memory_cleanup_run = false;
  // A Plan-mode run of this chat ended with its plan (not cancelled): the
  // composer offers to carry it out. A run start clears it; it is saved
  // nowhere, so a restart forgets the offer.
  bool plan_ready = false;
  std::optional<std::filesystem::path> worktree_return_repo;

  // -- Conversation host (conversation_host.hpp) ----------------------------
  // Entries folded away from the live view (shown again by show_earlier),
  // the reveal, jump and row state of the pane, and the document an
  // attachment asked to preview.
  std::vector<sessions::TranscriptEntry> earlier_transcript;
  ConversationView view;
  std::optional<DocumentPreviewRequest> document_preview;
  std::optional<ConsultReport> consult_report;
  bool consult_expanded = false;
};
// A growing chat list and a moved project session move their chats; a chat
// that could throw while moving would be copied instead.
static_assert(std::is_nothrow_move_constructible_v<ChatChannel>);
static_assert(std::is_nothrow_move_assignable_v<ChatChannel>);

struct ComposerCaches;
namespace rewind {
struct RewindDialogState;
}

// Results of the panel's one-shot jobs, one channel each, taken by the
// event drain in the frame after they arrive.
struct FileIndexResult {
  std::filesystem::path folder;
  std::vector<std::string> paths;
};
struct XaiModelsResult {
  std::optional<std::vector<std::string>> models;
  std::optional<std::string> message;
};
struct CopilotModelsResult {
  std::vector<settings::CopilotModel> models;
  std::optional<std::string> error;  // set: the refresh failed
};
struct SignInResult {
  bool ok = false;
  std::string text;  // the account label, or the error
};
struct DraftPullRequestResult {
  bool ok = false;
  std::string text;  // the pull request's address, or the error
  std::string heading;
  std::string campaign;
  std::string branch;
};
// The GitHub command-line tool's answer: installed, and the signed-in login.
struct GithubStateResult {
  bool cli_installed = false;
  std::optional<std::string> login;
};
// What a GitHub sign-out ended with: the status line's text.
struct GithubSignOutResult {
  std::string text;
};
struct CampaignShipResult {
  bool ok = false;
  std::string text;  // the result message, or the error
  std::string heading;
  std::string campaign_id;
  std::string campaign_title;
  bool recovery = false;
};
// A finished mission's isolated worktree waiting to be shipped back.
struct WorktreeShipRequest {
  std::string mission_id;
  std::string mission_title;
  std::filesystem::path worktree;
  std::filesystem::path repository;
  // The worktree's branch; empty when the chat did not know it.
  std::string branch;
  // The project the mission belongs to; empty when the chat had none.
  std::filesystem::path project;
};

// What the hand-off job of a finished isolated mission run did. It reads
// the mission and then merges it back (a completed mission: the commit,
// the merge into the integration worktree, the worktree's removal, or the
// block written when the merge failed or conflicted), resumes it, or blocks
// it; the drain posts the notes, keeps the retry count and retires a merged
// mission's worker chat.
enum class MissionHandoffKind {
  Merged,              // merged back (or `error` / `conflicts` say why not)
  Retried,             // set active again for a later pass: attempt `attempts` + 1
  PausedByAgent,       // failed or blocked by the agent (or an account problem)
  BlockedAfterAttempts,  // ended unfinished once too often: blocked for review
  Failed,              // the hand-off itself failed: `error` says why
};
struct MissionHandoffResult {
  std::filesystem::path workspace;
  WorktreeShipRequest entry;
  MissionHandoffKind kind = MissionHandoffKind::Merged;
  std::uint32_t attempts = 0;  // the retries before this hand-off
  std::optional<std::string> error;  // the merge-back failed: git's text
  std::vector<std::string> conflicts;  // the merge conflicted in these files
};
struct PanelJobChannels {
  ChannelPtr<FileIndexResult> file_index = make_channel<FileIndexResult>();
  ChannelPtr<XaiModelsResult> xai_models = make_channel<XaiModelsResult>();
  ChannelPtr<CopilotModelsResult> copilot_models = make_channel<CopilotModelsResult>();
  ChannelPtr<SignInResult> sign_in = make_channel<SignInResult>();
  ChannelPtr<DraftPullRequestResult> draft_pull_request = make_channel<DraftPullRequestResult>();
  ChannelPtr<CampaignShipResult> campaign_ship = make_channel<CampaignShipResult>();
  ChannelPtr<GithubStateResult> github_state = make_channel<GithubStateResult>();
  ChannelPtr<GithubSignOutResult> github_sign_out = make_channel<GithubSignOutResult>();
  ChannelPtr<ConductorPassResult> conductor_pass = make_channel<ConductorPassResult>();
  ChannelPtr<SettledCampaign> settled_campaign = make_channel<SettledCampaign>();
  ChannelPtr<SeasonFoldReport> season_fold = make_channel<SeasonFoldReport>();
  ChannelPtr<MissionHandoffResult> mission_handoff = make_channel<MissionHandoffResult>();
};

// A campaign ship waiting until no run is active.
struct QueuedShip {
  std::string campaign_id;
  bool automatic = false;
  bool operator==(const QueuedShip&) const = default;
};


// The chats of one open project: the one shown while the project is, and
// the rest. The panel holds one per open project; showing another project
// only changes which session is shown, so a switch moves no chat.
struct ProjectSession {
  // The project's folder; empty for the session of no project (a fresh
  // panel's, a closed project's), which the next project opened takes over.
  std::filesystem::path folder;
  ChatChannel visible;
  std::vector<ChatChannel> channels;
  // The value of the panel's show counter when the session was last shown:
  // the project switcher lists the other open projects latest first.
  std::uint64_t shown_stamp = 0;
  // The project's mission board model; it follows the project's brain
  // files on its own (BoardTab::refresh_if_changed).
  board::BoardTab board;

  // Runs `fn(chat)` on the shown chat, then on each of the others.
  template <typename F>
  void for_each(F&& fn) {
    fn(visible);
    for (ChatChannel& c : channels) fn(c);
  }
  template <typename F>
  void for_each(F&& fn) const {
    fn(visible);
    for (const ChatChannel& c : channels) fn(c);
  }
  // Whether any chat of the project runs.
  bool running() const;
};
// Sessions move whole (a growing session list, a project closed): never a
// copy of their chats.
static_assert(std::is_nothrow_move_constructible_v<ProjectSession>);

// The view the conversation pane shows: the Timeline (a row per entry), the
// Focus view, or the Recap list. Focus and Timeline are the operator's
// persisted choice (`chat_focus_mode`); Recap is shown over that choice and
// leaving it returns there.
enum class TranscriptView : std::uint8_t { Timeline, Focus, Recap };

// The state of one project's agent work, in rising urgency.
enum class ProjectRunStatus : std::uint8_t { Idle, Working, NeedsInput };
// "idle", "working", "needs input".
const char* run_status_text(ProjectRunStatus status);

// What the panel's chats share, and all that chat code may touch besides
// the chat it acts on: the window's context, the run services, the model
// choice, the queue counter and deferred notices, the settings copies, the
// shown project's roster cache, the session writer and image textures, the
// job channels and the requests chat code leaves for the panel. It holds no
// chat: code given a chat and these services cannot reach another chat, so
// acting on a chat that is not shown never moves chats around.
struct PanelServices {
  ui::Context ctx;
  // The next value of the window's operator-queue sequence: 1 first, only
  // growing, across every chat of the panel.
  std::uint64_t next_queue_sequence() { return ++queue_sequence; }
  std::uint64_t queue_sequence = 0;

  // Model choice (model picker, account manager): the accounts, the chosen
  // route and model.
  std::vector<credentials::Account> accounts;
  settings::ActiveProvider provider_family = settings::ActiveProvider::Grok;
  std::string codex_model{settings::kDefaultCodexModel};
  std::string copilot_model{settings::kDefaultCopilotModel};
  std::optional<settings::AccountSelection> selected_account;
  agent::ReasoningEffort reasoning_effort = agent::ReasoningEffort::Auto;
  std::vector<std::string> codex_models;
  std::vector<std::string> account_models;  // the Grok model ids
  std::vector<settings::CopilotModel> copilot_models;
  std::optional<std::string> selected_model;  // what the Copilot route resolved "auto" to

  // -- Run start and operator queue (run_start/) ----------------------------
  // Why work waits, newest last (at most 8).
  std::deque<std::string> deferred_notices;
  // What runs are started with; null until the window installs it (a start
  // then only leaves a note).
  std::shared_ptr<PanelRunServices> run_services;
  // Set once the chats were saved for a self-restart: the window is closing,
  // and a run started now (a queued prompt, the run that asked for the
  // restart ending) would take the continuation meant for the relaunched
  // window, or die half done with the process.
  bool closing_for_restart = false;
  // The model typed over the picker's choice (empty: none), and the model
  // id the next run uses (the window's agent side refreshes it every frame).
  std::string typed_model;
  std::string model_override;
  // The GitHub command-line tool's state, read lazily and cached, and the
  // cached answer whether any model connection exists. The tool is asked on
  // the blocking pool (it may take seconds); `github_probe_running` is set
  // while that answer is on its way, and until the first one arrives GitHub
  // counts as not signed in.
  bool github_checked = false;
  bool github_probe_running = false;
  std::optional<std::int64_t> github_checked_at;  // monotonic ms
  bool github_cli_installed = false;
  std::optional<std::string> github_login;
  bool github_recheck_pending = false;
  std::optional<bool> connection_cache;
  // The operator's agent mode and the model the panel's runs use, copied
  // from the settings at the start of every pass.
  settings::PermissionMode agent_mode = settings::PermissionMode::AcceptEdits;
  std::string model_label;
  // The operator's own model setting as the run-settings popup edits it;
  // the window writes it and `agent_mode` back to the settings after the
  // pass (`store_run_choices`), so a choice made in the popup holds.
  std::string agent_model_setting;

  // The copies of the settings the panel reads while drawing and its chats
  // read while starting runs.
  struct SettingsMirror {
    bool mission_auto_continue = true;
    bool agent_handles_campaigns = true;
    bool agent_publishes_team_memory = true;
    settings::BusySendMode busy_send_mode = settings::BusySendMode::Queue;
    // Hold a routed prompt with a choice of agents for the operator's pick.
    bool manual_agent_pick = false;
    settings::SandboxMode sandbox_mode = settings::SandboxMode::Advisory;
    // The Grok usage button's page (the setting, else the built-in address).
    std::string grok_usage_url;
    std::uint32_t ask_timeout_secs = 0;
    bool command_approval = true;
    bool edit_review = false;
    bool review_first_edit = true;
    bool quality_gate = false;
    bool ci_auto_fix = false;
    bool auto_draft_pr_on_campaign_finish = false;
    bool worktree_isolation = false;
    std::uint64_t mission_concurrency = 1;
    bool console_intro_seen = false;
    settings::CodecSize codec_size = settings::CodecSize::Full;
    bool codec_collapsed = false;
    // The panel changed the codec's size or collapsed state itself.
    bool codec_change_pending = false;
    // The conversation pane's reduced effects (no pulses or ripples).
    bool reduced_effects = false;
    // The chat display choices the chat display popup edits; the window
    // saves them on the panel's cmd::SavePanelSettings.
    bool chat_focus_mode = true;
    settings::ChatFont chat_font = settings::ChatFont::Sans;
    float chat_font_size = 12.0f;
  };
  SettingsMirror settings_mirror;

  // The roster of the shown project as the panel last read it, and of which
  // folder (chat code reads it to find agents; the panel refreshes it).
  std::vector<agent::roster::Agent> roster;
  std::optional<std::filesystem::path> roster_workspace;
  // Ends the engine's desktop control when a chat is closed (its run may
  // hold it); the window sets it.
  std::function<void()> release_desktop_control;
  // The panel's one ordered session writer and the textures of restored
  // images, both made on first use.
  std::shared_ptr<sessions::SessionWriter> session_writer;
  std::shared_ptr<ChatImageTextures> chat_images;
  // The job channels; the mission worktrees finished runs hand back for
  // merging, first in first out (the conductor's merge queue).
  PanelJobChannels jobs;
  std::vector<WorktreeShipRequest> ship_requests;
  // -- Campaign conductor (campaign_scheduler/campaign_conductor.hpp) -------
  // The campaign it drives (none: off); the serial mission whose kickoff it
  // queued last and the checkout's fingerprint taken when that mission was
  // continued; the missions running in worktrees of their own and the retry
  // attempt of each whose run ended unfinished; the error of the last run
  // it started that failed. One pass at a time is in flight; a mission held
  // by a live run elsewhere waits until `conductor_wait_until` (clock ms).
  std::optional<std::string> conductor_campaign;
  std::optional<std::string> serial_mission_id;
  std::optional<brain::missions::SerialBaseline> serial_baseline;
  std::set<std::string, std::less<>> missions_in_flight;
  std::map<std::string, std::uint32_t, std::less<>> mission_retries;
  std::optional<std::string> last_run_error;
  bool conductor_pass_running = false;
  // A finished mission run's hand-off job runs; the next hand-off and the
  // conductor wait for it.
  bool mission_handoff_running = false;
  std::optional<std::int64_t> conductor_wait_until;
  // The campaigns whose ship job runs, with the checkout it promotes into:
  // the run admission counts such a checkout's writer lane as taken.
  std::map<std::string, std::filesystem::path, std::less<>> ships_in_flight;
  // The outcomes of cross-project work whose run chat code closed; the
  // panel reports them to the chats that asked right after the closing
  // chat's events (settle_cross_project_reports).
  std::vector<CrossProjectReport> cross_project_reports;
  // The codec's cue marks, raised by chat code for any chat's run: its first
  // output (text, reasoning or a tool call) arrived, or it ended (not handed
  // off, not parked on a background job). The window plays the cues and
  // clears the marks right after the pass.
  bool reply_chime_pending = false;
  bool run_end_chime_pending = false;
};

class AgentPanel : public PanelServices {
 public:
  // A fresh, idle panel; `ctx` is kept so work outside the UI thread can ask
  // for repaints. Cannot fail.
  static AgentPanel create(ui::Context ctx);

  // The model picker's view state: its page, search and open group, and the
  // effort last checked.
  std::uint8_t picker_page = 0;  // 0 Model, 1 Effort, 2 Mode
  std::string model_search;
  std::optional<std::string> shown_model_group;
  bool tall_model_list = false;
  std::optional<std::string> effort_signature;

  // One session per open project (never none): the shown one and the
  // parked ones, whose runs go on and whose queues advance in the
  // background. Sessions stay where they are while another is shown; a
  // closed project's session is replaced by a fresh one.
  std::vector<ProjectSession> sessions;
  std::size_t shown_index = 0;
  std::uint64_t show_counter = 0;
  ProjectSession& shown() { return sessions[shown_index]; }
  const ProjectSession& shown() const { return sessions[shown_index]; }
  bool is_shown(const ProjectSession& session) const { return &session == &sessions[shown_index]; }
  // The shown project's shown chat.
  ChatChannel& visible() { return shown().visible; }
  const ChatChannel& visible() const { return shown().visible; }
  // The session of the project in `folder` (the shown one by its shown
  // chat's folder, which the panel's pass keeps), none when no session holds it.
  ProjectSession* session_of(const std::filesystem::path& folder);
  const ProjectSession* session_of(const std::filesystem::path& folder) const;
  // Shows the project in `folder`: its parked session, else a new one with a
  // fresh chat. The shown session stays where it is, parked; no chat moves.
  // The folder the shown session leaves with is `left` when it has none yet.
  void show_project(const std::filesystem::path& left, const std::filesystem::path& folder);
  // Drops the parked sessions of the project in `folder` with their chats
  // (a project removed from the list); the shown session stays shown.
  void drop_parked_sessions(const std::filesystem::path& folder);
  std::uint64_t next_channel_id = 1;
  // The saved chat to restore in the shown project, and whether the restore
  // ran; opening or closing a project clears both, so it runs again there.
  std::optional<std::string> restore_session_id;
  bool restore_attempted = false;
  // The campaign a relaunch left owed a continuation, found when its project
  // opened (while that project was still the shown one); the restart resume
  // takes it from here.
  std::optional<std::string> restart_resume_campaign;
  // The chat list changed (a project switch): the list view rebuilds.
  bool chats_changed = false;

  // -- Agent side of the window (agent_side_panel.cpp; the window's
  // agent_side.cpp and app_requests_apply.cpp) -----------------------------
  // The queued messages modal's flag and the two attachment previews; the
  // window's project lists for the panel; and the list the panel pushes what
  // it asks of the window on (open a project or a file, the account manager,
  // a settings save), which the window carries out right after the pass.
  bool queued_modal_open = false;
  std::optional<ImageAttachment> image_preview;
  std::optional<std::pair<std::string, std::string>> document_preview;  // name, text
  // The recent projects and the open ones (at most 8), and the known
  // projects (name, folder, active) as the window lists them.
  std::vector<std::filesystem::path> project_list;
  struct KnownProject {
    std::string name;
    std::string path;
    bool active = false;
    bool operator==(const KnownProject&) const = default;
  };
  std::vector<KnownProject> known_projects;
  // The window's command list (a list of the panel's own until the window
  // gives it its list).
  std::shared_ptr<app::CommandList> commands = std::make_shared<app::CommandList>();
  // The last outcome of a file, terminal or MCP request.
  std::optional<std::string> status_line;
  // Replaces the one-line notice (shown until the next one).
  void set_notice(std::string text) { status_line = std::move(text); }

  // A close asked for a chat that still works, waiting for the operator's
  // confirmation: the chat's index in the shown session's `channels`, none
  // for the shown chat.
  std::optional<std::optional<std::size_t>> pending_close;

  // The roster of the shown project, cached with what the tabs and the codec
  // draw of each agent: its two progression factors (the first is its
  // reliability), its level and reliability, and its avatar texture.
  struct AgentStats {
    std::uint32_t level = 1;
    float reliability = 0;
    bool operator==(const AgentStats&) const = default;
  };
  std::map<std::string, std::array<float, 2>, std::less<>> agent_factors;
  std::map<std::string, AgentStats, std::less<>> agent_stats;
  std::map<std::string, ui::Texture, std::less<>> agent_avatars;
  // The codec's figures, clean-up check, anchors and bubble switches
  // (codec/panel_side.hpp; codec_side_of makes it on first use).
  std::shared_ptr<codec::CodecPanelSide> codec_side;
  // Expression portraits, keyed "{agent id}:{expression}".
  std::map<std::string, ui::Texture, std::less<>> avatar_cache;
  // How the roster is read and avatar textures made: the window sets the
  // engine's roster services and picture cache and an uploader into its GL
  // context; tests give their own. Without services the reliability is the
  // one of fresh skill records; without an uploader no texture is made.
  using TextureUploader = std::function<std::optional<ui::Texture>(std::string_view name, const ui::RgbaImage&)>;
  std::shared_ptr<const agent::roster::RosterServices> roster_services;
  std::shared_ptr<avatars::AvatarCache> avatar_pictures;
  TextureUploader avatar_uploader;
  // Textures made by refresh_roster so far (tests count uploads).
  std::uint64_t avatar_uploads = 0;
  // Markdown of the transcript, the cards, delegate reports and the consult
  // window: the render cache every show_markdown call of this panel receives.
  markdown::MarkdownRenderCache markdown_cache;
  // The shown project's unique file names (lower-case name to the path git
  // tracks), which turn bare file names in replies into file links: the
  // window hands over its file index's table (none before it did), and
  // `file_names_generation` moves with every new table so the render cache
  // rewrites what it prepared with the old one.
  std::shared_ptr<const view_model::PathIndex> file_names;
  std::uint64_t file_names_generation = 0;

  // Whether a chat of the project in `folder` runs; none when the panel
  // holds no chats of that project.
  std::optional<bool> project_busy(const std::filesystem::path& folder) const;

  // The run status of the project in `folder` (shown chats main first: a
  // pending question wins at once, then any running chat); none when the
  // panel holds no chats of that project.
  std::optional<ProjectRunStatus> project_has_active_run(const std::filesystem::path& folder) const;

  // A fresh chat with the next channel id.
  ChatChannel new_chat();
  // Replaces the shown project's chats with one fresh chat (closing a
  // project); refused while a chat of that project runs.
  bool replace_project_chats();
  // Whether any chat of the shown project runs.
  bool project_running() const;
  // Reloads the roster of `workspace` with its factors and stats; with
  // `load_avatars` the avatar textures are made again (and the expression
  // portraits forgotten), else only those of agents that left are dropped.
  void refresh_roster(const ui::Context& ctx, const std::filesystem::path& workspace, bool load_avatars);
  // Whether a re-read roster can keep the avatars: the cache is of
  // `workspace`, holds avatars, and every agent of `agents` has one.
  bool avatars_cover(const std::filesystem::path& workspace, const std::vector<agent::roster::Agent>& agents) const;

  // -- Conversation host (conversation_host.hpp, ask_bubble.hpp) -----------
  // The lead banner was closed; the file the preview window shows (and its
  // loaded text), the pane's kept values, and the ask bubble's animation (0
  // closed .. 1 open).
  bool lead_banner_dismissed = false;
  std::optional<std::filesystem::path> file_preview_path;
  PanePassThrough pane_kept;
  float ask_bubble_t = 0;

  // The per-frame pass (agent_panel_pass.cpp); true when it started a run.
  struct PassInputs;
  bool ui(ui::Context& ctx, const PassInputs& inputs);
  // The steps the last pass ran, in order (PassStep values).
  std::vector<std::uint8_t> pass_trace;

  // Chat session files (agent_panel/session_open.cpp, session_save.cpp):
  // opening a saved session into the shown chat, emptying it, attaching a
  // workspace file to the composer, and the past-conversations pick.
  // Shows the saved session `id` of `workspace` in the visible chat; false
  // (chat untouched) for an invalid id or an unreadable file.
  bool open_saved_session(const ui::Context& ctx, const std::filesystem::path& workspace, std::string_view id);
  // Empties the visible chat; its session id survives only with `keep_session_id`.
  void reset_session(bool keep_session_id);
  // Folds the visible chat once it holds more than 160 entries (after a
  // session opens and when a run ends).
  void auto_fold_transcript();
  // Folds the whole visible chat and empties it, keeping its session.
  void start_fresh_chat();
  // Attaches the workspace file at `path` (workspace-relative) to the composer.
  bool add_workspace_document(std::string_view path);
  // The past-conversations pick: saves the shown chat, then opens `session_key`
  // of `project` in its place. Refused (with a note) while a run is active.
  bool open_saved_conversation(const ui::Context& ctx, const std::filesystem::path& project,
                               std::string_view session_key);

  // -- Event drain (event_drain.cpp) -----------------------------------------
  // Once a frame: the job results, the run events of every chat of every
  // open project, kickoffs and wake-ups, the parked projects' queues. Never
  // blocks. `workspace`: the shown project's root.
  void drain_events(ui::Context& ctx, const std::optional<std::filesystem::path>& workspace);
  // Takes every sign-in result; true when one was taken.
  bool poll_sign_in_results(ui::Context& ctx);
  // -- Provider sign-ins (provider_sign_in.cpp) ------------------------------
  // Carries out a `ProviderSignInAction` a control chose (0: none), after
  // forgetting the cached answer whether any model connection exists.
  void handle_provider_sign_in(std::uint8_t action, ui::Context& ctx);
  // What the job channels' results change: the workspace file list, the
  // xAI and Copilot model refreshes, the sign-in state, the campaigns being
  // shipped and whether the primary checkout changed.
  std::optional<std::filesystem::path> file_index_folder;
  std::vector<std::string> file_index;
  bool file_index_loading = false;
  // Moves with every change of `file_index` (readers keep what they derived
  // from it while it stays).
  std::uint64_t file_index_revision = 0;
  // The quiet-time gate the file-list jobs wait at: the window hands over
  // its own, so typing and scrolling hold them back.
  std::shared_ptr<perf::JobGate> background_gate = std::make_shared<perf::JobGate>();
  bool xai_models_loading = false;
  bool xai_models_loaded = false;
  std::optional<std::string> model_status;
  bool copilot_models_loading = false;
  std::optional<std::string> copilot_status;
  bool sign_in_in_progress = false;
  std::uint8_t sign_in_provider = 255;  // 0 Grok, 1 ChatGPT; 255 none
  std::optional<std::string> sign_in_status;
  std::set<std::string, std::less<>> shipping_campaigns;
  // Ships asked while a run was active, first in first out
  // (campaign_scheduler/campaign_shipping.hpp).
  std::deque<QueuedShip> ship_queue;
  // The campaigns with a running mission, as the transcript's campaign
  // cards read them (campaign_scheduler/live_campaigns.hpp).
  LiveCampaignCache live_campaigns;
  std::vector<std::string> live_campaign_list;  // this frame's, sorted
  bool checkout_changed = false;

  // -- Composer (composer/): the prompt field had the keyboard focus in the
  // last frame (Ctrl+Enter counts only then), a request to give it focus,
  // and what the composer keeps between frames (whether its CI watch strip
  // showed, the accounts its run-settings chip names; composer_caches.hpp).
  bool composer_focused = false;
  bool focus_composer_requested = false;
  // The composer's text was put there from outside this frame (the window's
  // composer slot): the field shows it even while it is being edited.
  bool composer_text_replaced = false;
  // A pick of the mention list put the caret's word in: the field, once it
  // has the focus again, puts its caret at the end.
  bool composer_caret_to_end = false;
  // The mention completion's remembered query (none: forgotten) and its
  // selected row.
  std::optional<std::string> mention_query;
  std::size_t mention_selected = 0;
  std::shared_ptr<ComposerCaches> composer_caches;

  // -- View options, Recap view and rewind dialog (view_options.hpp, recap/,
  // rewind/): the view the pane shows (the window starts it from the
  // persisted `chat_focus_mode`), the rewind dialog's open flag (its opener
  // is the composer toolbar's entry) and what the open dialog read (none
  // while it is closed).
  TranscriptView transcript_view = TranscriptView::Timeline;
  bool rewind_dialog_open = false;
  std::shared_ptr<rewind::RewindDialogState> rewind_dialog;

 private:
  AgentPanel() = default;
};

// Runs `fn(session)` on each parked session, in the order they were opened.
template <typename Panel, typename F>
void for_each_parked_session(Panel& panel, F&& fn) {
  for (auto& s : panel.sessions) {
    if (!panel.is_shown(s)) fn(s);
  }
}

// The parked sessions, in the order they were opened.
std::vector<ProjectSession*> parked_sessions(AgentPanel& panel);

// Runs `fn(session, chat)` on each parked session's shown chat, then on its
// list, session by session.
template <typename F>
void for_each_parked_chat(AgentPanel& panel, F&& fn) {
  for_each_parked_session(panel, [&](ProjectSession& s) { s.for_each([&](ChatChannel& c) { fn(s, c); }); });
}

// Runs `fn(chat)` on every chat of the panel: the shown one, the shown
// project's list, and each parked session's shown chat and list.
template <typename F>
void for_each_chat(AgentPanel& panel, F&& fn) {
  panel.shown().for_each(fn);
  for_each_parked_session(panel, [&](ProjectSession& s) { s.for_each(fn); });
}

}  // namespace vessarin::agent_panel
