// What the panel's chats share, and all that chat code may touch besides
// the chat it acts on (PanelServices), with the parts it is made of.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent/roster/roster.hpp"
#include "chat_parts/chat_images.hpp"
#include "chat_parts/chat_records.hpp"
#include "chat_parts/dispatch_board.hpp"
#include "chat_parts/panel_jobs.hpp"
#include "credentials/accounts.hpp"
#include "sessions/session_save.hpp"
#include "settings/model_choices.hpp"
#include "settings/settings.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {

struct PanelRunServices;

// The GitHub command-line tool's state, read lazily and cached, and the
// cached answer whether any model connection exists. The tool is asked on
// the blocking pool (it may take seconds); `github_probe_running` is set
// while that answer is on its way, and until the first one arrives GitHub
// counts as not signed in.
struct GithubStatus {
  bool github_checked = false;
  bool github_probe_running = false;
  std::optional<std::int64_t> github_checked_at;  // monotonic ms
  bool github_cli_installed = false;
  std::optional<std::string> github_login;
  bool github_recheck_pending = false;
  std::optional<bool> connection_cache;
  // The credential files' last answer (none before the first read), whether
  // a read is on the pool, and when the last one was asked (monotonic ms).
  // A read asked while one was on the pool (a sign-out, an account change)
  // is posted as that one answers: the one on the pool may predate it.
  std::optional<ModelConnectionFacts> connection_facts;
  bool connection_reading = false;
  bool connection_read_again = false;
  std::int64_t connection_asked_at = 0;
};

// The campaign conductor (campaign_scheduler/campaign_conductor.hpp): the
// campaign it drives (none: off); the serial mission whose kickoff it queued
// last and the checkout's fingerprint taken when that mission was continued;
// the missions running in worktrees of their own and the retry attempt of
// each whose run ended unfinished; the error of the last run it started that
// failed. One pass at a time is in flight; a mission held by a live run
// elsewhere waits until `conductor_wait_until` (clock ms).
// A campaign a run left ready for review while the agent ships campaigns:
// the panel's drain starts its ship.
struct ShipQueueRequest {
  std::filesystem::path workspace;
  std::string campaign_id;
};

struct ConductorState {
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
  // The check of the campaign a relaunch left to resume runs; the hand-offs
  // and the conductor wait for its answer.
  bool restart_resume_checking = false;
  // The campaigns whose launch job runs: a second Start of one does
  // nothing until its answer; a relaunch's resume waits for its own.
  std::set<std::string, std::less<>> campaigns_launching;
  bool restart_resume_launching = false;
  std::optional<std::int64_t> conductor_wait_until;
  // The campaigns whose ship job runs, with the checkout it promotes into:
  // the run admission counts such a checkout's writer lane as taken.
  std::map<std::string, std::filesystem::path, std::less<>> ships_in_flight;
  // The mission worktrees finished runs hand back for merging, first in
  // first out (the conductor's merge queue).
  std::vector<WorktreeShipRequest> ship_requests;
  std::vector<ShipQueueRequest> campaign_ship_queue;
};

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
  // The last number given to a run start's roster count (its answer is
  // taken only by the run that asked).
  std::uint64_t progression_asks = 0;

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
  GithubStatus github;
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
  // The job channels, and the campaign conductor's state.
  PanelJobChannels jobs;
  ConductorState conductor;
  // The campaigns whose abort job runs: their Abort controls wait for its
  // answer.
  std::set<std::string, std::less<>> campaign_aborts_in_flight;
  // Specialist dispatches: the waiting requests and their git jobs.
  DispatchBoard dispatches;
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

}  // namespace vessarin::agent_panel
