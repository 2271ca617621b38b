// The panel's one-shot jobs: what each sends back on its channel (taken by
// the event drain in the frame after it arrives), the channels, and the
// ships and hand-offs of finished missions waiting their turn.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/model/chat_message.hpp"
#include "agent/model/run_records.hpp"
#include "agent/roster/roster.hpp"
#include "brain/missions/campaign_scheduling.hpp"
#include "brain/rpg/quest_records.hpp"
#include "chat_parts/chat_run.hpp"
#include "chat_parts/conductor_effects.hpp"
#include "chat_parts/dispatch_board.hpp"
#include "chat_parts/mission_card_state.hpp"
#include "sessions/transcript.hpp"
#include "settings/model_choices.hpp"
#include "util/channel.hpp"

namespace vessarin::agent_panel {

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
// What the credential files said about the model connections, read on the
// blocking pool: the Grok and ChatGPT sign-ins as the panel shows them, the
// ids of the panel's accounts whose key the secret store holds, and whether
// the stored accounts file has a usable account.
struct ModelConnectionFacts {
  bool grok_signed_in = false;
  std::optional<std::string> grok_email;
  std::optional<std::string> grok_name;
  std::uint64_t grok_expires_at_ms = 0;
  bool codex_signed_in = false;
  std::optional<std::string> codex_email;
  std::optional<std::string> codex_account_id;
  std::optional<std::string> codex_plan;
  std::vector<std::string> keyed_accounts;
  bool stored_accounts_usable = false;
  // Which read this is, taken as it began: an answer of an older read than
  // the one shown is stale (it may predate a sign-in or sign-out) and goes.
  std::uint64_t ticket = 0;
  // The ids of the accounts the read looked for keys of, in the panel's
  // order: an answer read for another list than the panel now has (a poll
  // asked before a reload of the accounts file) is out of date, whatever
  // its ticket.
  std::vector<std::string> read_for;
};
// A browser or phone sign-in's end, or a sign-out's: the text, and the
// credential files as the job read them once it was done (none: not read).
struct SignInResult {
  bool ok = false;
  std::string text;  // the account label, or the error
  std::optional<ModelConnectionFacts> connection;
};
struct DraftPullRequestResult {
  bool ok = false;
  std::string text;  // the pull request's address, or the error
  std::string heading;
  std::string campaign;
  std::string branch;
};
// What a Draft PR click needs before the pull request job: the campaign's
// integration branch (none: it has no integration worktree) and its title,
// read on the pool for the project that asked.
struct DraftPullRequestLookup {
  std::filesystem::path workspace;
  std::string campaign_id;
  std::optional<std::string> branch;
  std::string title;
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
// A ship's campaign as the job before it read it: none found, finished
// (nothing to ship), or its title; with what the ask carried.
struct CampaignShipLookup {
  std::filesystem::path workspace;
  std::string campaign_id;
  bool automatic = false;
  std::string heading;
  bool found = false;
  bool finished = false;
  std::string title;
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
// block written when the commit or merge failed or the merge conflicted),
// resumes it, hands it to another agent, or blocks it; the drain posts
// the notes, keeps the retry count and retires a merged or resumed
// mission's worker chat.
enum class MissionHandoffKind {
  Merged,              // merged back (or `error` / `conflicts` say why not)
  Retried,             // set active again for a later pass: attempt `attempts` + 1
  Reassigned,          // a read-only owner's mission given to a write-capable agent
  ReassignFailed,      // a read-only owner's mission no write-capable agent could take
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
  // The mission worktree's commit failed (git's text): nothing was merged
  // or removed, so the work stays in the worktree.
  std::optional<std::string> commit_error;
  std::vector<std::string> conflicts;  // the merge conflicted in these files
};
// Whether the campaign a relaunch left to resume may continue: its title
// when it exists and may, none when it is gone or may not.
struct RestartResumeCheck {
  std::string campaign_id;
  std::optional<std::string> title;
};
// What a season fold of a chat did.
struct FoldResult {
  std::optional<std::string> season;        // id of the episode memory; none when not stored
  std::optional<std::string> started_with;  // preview of the first operator prompt folded
  std::size_t folded = 0;
  // Why the folded entries could not be written to the evicted log.
  std::optional<std::string> log_error;
};

// What the fold job sends back to the panel.
struct SeasonFoldReport {
  std::uint64_t channel_id = 0;
  std::uint64_t epoch = 0;  // the chat's save epoch when the fold was planned
  bool fresh_chat = false;
  FoldResult result;
  std::vector<sessions::TranscriptEntry> folded;  // automatic folds only
};

// What the operator's /compact job made of a copy of a chat's provider
// messages; the drain adopts it only while the chat still holds `original`.
struct CompactionReport {
  std::uint64_t channel_id = 0;
  std::uint64_t epoch = 0;  // the chat's save epoch when the job started
  std::filesystem::path folder;
  agent::Conversation original;
  agent::Conversation compacted;
  std::uint64_t before_tokens = 0;
  std::uint64_t after_tokens = 0;
  std::optional<std::string> archive;  // the history file, workspace-relative
};

// A mission card's gate removal as its job ended: the chat that asked, the
// notice to post (none: the gate was no longer there) and, once removed,
// the mission's gate count.
struct GateRemovalResult {
  std::uint64_t channel_id = 0;
  std::filesystem::path workspace;
  std::string mission_id;
  std::optional<std::string> notice;
  std::optional<std::uint32_t> verify_count;
};
// A resume's read and claim: the mission (none: not in the quest store)
// and its assigned agent when the roster has it, for the chat that asked
// at its save epoch then.
struct MissionResumeResult {
  std::uint64_t channel_id = 0;
  std::uint64_t epoch = 0;
  std::filesystem::path workspace;
  std::optional<brain::rpg::Quest> mission;
  std::optional<agent::roster::Agent> agent;
};
// The resume card's offer as a job read it from the quest store, for the
// chat that asked (its ask number then).
struct ResumeOfferResult {
  std::uint64_t channel_id = 0;
  std::uint64_t ask_no = 0;
  std::filesystem::path workspace;
  std::optional<MissionResumeOffer> offer;
};
// A campaign's abort as its job ended: the error, or the worktree tidy's
// summary (none when it removed and kept nothing).
struct CampaignAbortResult {
  std::uint64_t channel_id = 0;
  std::filesystem::path workspace;
  std::string campaign_id;
  std::optional<std::string> error;
  std::optional<std::string> tidy;
};

// A project start's folder test and marker as its job ended: the chat that
// asked and whether the folder looked new (which kickoff it takes).
struct ProjectStartResult {
  std::uint64_t channel_id = 0;
  std::filesystem::path workspace;
  bool new_folder = false;
};

// A campaign launch as its job ended, for the chat shown when it was asked
// (its error and notes go there): the campaign's title when it has no
// missions; else the run limits' refusal as taken at the ask; else it was
// admitted, its approach and reopened missions written. A plan approval
// creates the campaign in the same job: why it could not (the dialog's
// error), or what it stored.
struct CampaignLaunchResult {
  std::uint64_t channel_id = 0;
  std::filesystem::path workspace;
  std::string campaign_id;
  std::string what;
  std::optional<std::string> no_missions_title;
  std::optional<std::uint8_t> deferred;  // an agent::run_start::DeferralReason
  // A relaunch's resume: posted in the chat once admitted.
  std::optional<std::string> admitted_note;
  bool from_plan = false;
  std::optional<std::string> create_error;
  std::string title;
  std::string goal;
  std::size_t mission_count = 0;
};
// A campaign a run created, settled off the frame: what the run end then
// posts in the chat (the campaign's goal, count and title as stored).
enum class CreatedCampaignOutcome : std::uint8_t {
  SavedWithoutMissions,  // the note, no card
  Card,                  // the created campaign's card
  Review,                // finished in the run: shipped by the agent, else the note and review card
  Nothing,               // promoting, done or aborted meanwhile
};
struct CreatedCampaignSettlement {
  std::uint64_t channel_id = 0;
  std::filesystem::path workspace;
  std::string campaign_id;
  std::string title;
  std::string goal;
  std::uint64_t mission_count = 0;
  CreatedCampaignOutcome outcome = CreatedCampaignOutcome::Card;
  // While a phone listens, the card's finish texts for it, looked up by the
  // job (git's worktree list and the campaign files); none without a phone.
  std::optional<brain::missions::FinishLabel> phone_finish;
};

// A run end's records written off the frame: the checkpoint the run's
// summary offers to restore (its entry found again by its text), or the
// older provider messages the evicted log took (the chat drops them then,
// while it still holds them: its first and last archived message as they
// were stored).
struct RunEndRecordResult {
  std::uint64_t channel_id = 0;
  std::uint64_t epoch = 0;  // the chat's save epoch at the run end
  std::string summary_text;
  std::uint64_t restore_seq = 0;
  std::size_t archived = 0;
  bool archive_written = false;
  std::string archived_first;
  std::string archived_last;
};

// The roster's count of a run, recorded under the brain lock off the
// frame, for the run of the chat that asked (`ask`, its report's
// progression ask then).
// The same channel carries the memories a run left (`of_learned`), read
// after its end for its progression card.
struct AgentRunRecorded {
  std::uint64_t channel_id = 0;
  std::uint64_t ask = 0;
  agent::roster::AgentRunProgress progress;
  bool of_learned = false;
  std::vector<agent::LearnedEntry> learned;
};

// What a chat's mission or todo event needs from the project's files, read
// on the pool for the chat that asked (its lookup number then): the focus
// mission's command-step count, the closed mission's debrief, the
// automatically run campaign its completion leaves ready, the claimed
// mission a todo list without a focus belongs to, and the roster agent the
// focus mission is assigned to (asked only while the chat runs without one).
struct MissionLookupResult {
  std::uint64_t channel_id = 0;
  std::uint64_t lookup_no = 0;
  std::filesystem::path workspace;
  std::string mission_id;
  std::optional<std::uint32_t> verify_count;
  std::optional<MissionDebrief> debrief;
  std::optional<std::string> ready_campaign;
  std::optional<MissionFocus> claimed;
  std::optional<std::vector<agent::TodoEntry>> todos;
  std::optional<agent::roster::Agent> agent;
  // A run end's read of the focus mission, for its summary's run record.
  std::optional<agent::VerifySnapshot> run_end_verify;
};

struct PanelJobChannels {
  ChannelPtr<FileIndexResult> file_index = make_channel<FileIndexResult>();
  ChannelPtr<XaiModelsResult> xai_models = make_channel<XaiModelsResult>();
  ChannelPtr<CopilotModelsResult> copilot_models = make_channel<CopilotModelsResult>();
  ChannelPtr<SignInResult> sign_in = make_channel<SignInResult>();
  ChannelPtr<DraftPullRequestResult> draft_pull_request = make_channel<DraftPullRequestResult>();
  ChannelPtr<DraftPullRequestLookup> draft_pull_request_lookup = make_channel<DraftPullRequestLookup>();
  ChannelPtr<CampaignShipResult> campaign_ship = make_channel<CampaignShipResult>();
  ChannelPtr<CampaignShipLookup> campaign_ship_lookup = make_channel<CampaignShipLookup>();
  ChannelPtr<GithubStateResult> github_state = make_channel<GithubStateResult>();
  ChannelPtr<ModelConnectionFacts> model_connection = make_channel<ModelConnectionFacts>();
  // The credential files as a sign-out or an account change left them, read
  // by its job once it was done.
  ChannelPtr<ModelConnectionFacts> model_connection_changed = make_channel<ModelConnectionFacts>();
  ChannelPtr<GithubSignOutResult> github_sign_out = make_channel<GithubSignOutResult>();
  ChannelPtr<ConductorPassResult> conductor_pass = make_channel<ConductorPassResult>();
  ChannelPtr<SettledCampaign> settled_campaign = make_channel<SettledCampaign>();
  ChannelPtr<SeasonFoldReport> season_fold = make_channel<SeasonFoldReport>();
  ChannelPtr<MissionHandoffResult> mission_handoff = make_channel<MissionHandoffResult>();
  ChannelPtr<RestartResumeCheck> restart_resume = make_channel<RestartResumeCheck>();
  ChannelPtr<CompactionReport> compaction = make_channel<CompactionReport>();
  ChannelPtr<GateRemovalResult> gate_removal = make_channel<GateRemovalResult>();
  ChannelPtr<MissionResumeResult> mission_resume = make_channel<MissionResumeResult>();
  ChannelPtr<ResumeOfferResult> resume_offer = make_channel<ResumeOfferResult>();
  ChannelPtr<CampaignAbortResult> campaign_abort = make_channel<CampaignAbortResult>();
  ChannelPtr<ProjectStartResult> project_start = make_channel<ProjectStartResult>();
  ChannelPtr<CampaignLaunchResult> campaign_launch = make_channel<CampaignLaunchResult>();
  // A relaunch's campaign resume: taken by the idle step that asked.
  ChannelPtr<CampaignLaunchResult> restart_launch = make_channel<CampaignLaunchResult>();
  ChannelPtr<CreatedCampaignSettlement> created_campaign = make_channel<CreatedCampaignSettlement>();
  ChannelPtr<RunEndRecordResult> run_end_records = make_channel<RunEndRecordResult>();
  ChannelPtr<AgentRunRecorded> agent_run_recorded = make_channel<AgentRunRecorded>();
  ChannelPtr<MissionLookupResult> mission_lookup = make_channel<MissionLookupResult>();
  // Brain writes the operator asks for from the panel (a gate's removal, a
  // resume's claim, a campaign's abort or launch, a run end's records), one
  // after another per project.
  std::shared_ptr<DispatchGitLanes> brain_lanes = std::make_shared<DispatchGitLanes>();
};

// A campaign ship waiting until no run is active.
struct QueuedShip {
  std::string campaign_id;
  bool automatic = false;
  bool operator==(const QueuedShip&) const = default;
};


}  // namespace vessarin::agent_panel
