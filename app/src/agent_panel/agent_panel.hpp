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
// A chat is `ChatChannel` (chat_channel.hpp) and its parts; a project's chats
// are a `ProjectSession` (project_session.hpp); what chats share is
// `PanelServices` (panel_services.hpp), a member of the panel.
//
// What this part of the window holds (app/ARCHITECTURE.md points here):
// Chats in typed parts (`parts/panel_parts.hpp`); code takes the parts it reads (`PanelServices`, a `ChatChannel`,
// its `ProjectSession`, a part, the command list, `PanelSessions`, `ReviewParts`, `ChatTabParts`); only the pass,
// the event drain, the session restore and the hosts take `AgentPanel&`. Here: the panel and its pass
// (`agent_panel_pass.hpp`). Below it: `parts/` (the rail and chat tabs, the consult report, the project start
// offer, upkeep, avatars and portraits, the pieces that never take the panel); `runs/` (events applied, the codec's
// step, a run's end, the season fold); `run_start/` (a run started from the panel, the operator queue); `pass/`
// (the pass's parts and their list); `hosts/` (the panel as each area's host: `conversation_host.hpp` around the
// transcript, the campaign, chat view, composer, composer tools, dispatch, mission views, account, command center
// and control overlay hosts, the portrait wells, the board's side, and the review queue's title bar chips and jump
// in `review_controls.hpp`); `chats/` (the event drain, session opening and the restore of a project's last
// session); `phone/` (the phone link's host `phone/panel_phone_link_host.hpp`, where a phone's frames are taken,
// and the slash catalogue the mirror's resync sends). The areas they host lie below in app/layers.cmake
// (`chat_view/`, `composer/`, `composer_tools/`, `dispatch/`, `mission_views/`, `phone_link/`, `command_center/`,
// `control_overlay/`, `codec_bubbles/`, `rewind/`, `account_manager/`).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/model/shared_cells.hpp"
#include "agent/roster/roster.hpp"
#include "command_center/command_center.hpp"
#include "agent_panel/parts/panel_parts.hpp"
#include "phone_link/phone_inbox.hpp"
#include "campaign_scheduler/campaign_card_lookup.hpp"
#include "campaign_scheduler/live_campaigns.hpp"
#include "chat_parts/chat_channel.hpp"
#include "chat_parts/chat_images.hpp"
#include "chat_parts/conversation_slots.hpp"
#include "chat_parts/panel_jobs.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "chat_view/queue_window/queue_window.hpp"
#include "dispatch/automation_state.hpp"
#include "markdown/render_cache.hpp"
#include "mission_views/campaigns/campaign_card.hpp"
#include "mission_views/campaigns/plan_dialog_host.hpp"
#include "perf/job_gate.hpp"
#include "review_queue/review_items.hpp"
#include "sessions/session_record.hpp"
#include "ui/context.hpp"
#include "ui/image.hpp"
#include "ui/texture.hpp"
#include "window_api/app_command.hpp"
#include "window_api/retained_state.hpp"
#include "workspace/project_start.hpp"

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
class GitStatusView;

struct ComposerCaches;
namespace rewind {
struct RewindDialogState;
}

struct ReviewParts;
struct ChatTabParts;

// A restore of the project's last session while the blocking pool reads
// the sessions listing and the chosen session file: the chat it is for (by
// id and save epoch) and the project, so an answer whose chat or project
// went is dropped.
struct PendingSessionRestore {
  std::uint64_t chat = 0;
  std::uint64_t epoch = 0;
  std::filesystem::path workspace;
  std::shared_ptr<agent::SharedSlot<std::optional<sessions::SavedSession>>> answer;
  // A past conversation the operator picked: an unreadable one says so.
  bool report_failure = false;
};

// The saved chat to restore in the shown project, and whether the restore
// ran; opening or closing a project clears both, so it runs again there.
struct SessionRestore {
  std::optional<std::string> session_id;
  bool attempted = false;
  // The restore while the pool reads the listing and the chosen session
  // (restore_last_session asks, take_restored_session fills the chat).
  std::optional<PendingSessionRestore> pending;
  // The campaign a relaunch left owed a continuation, found when its project
  // opened (while that project was still the shown one); the restart resume
  // takes it from here.
  std::optional<std::string> restart_resume_campaign;
};

// The windows the panel opens beside the chat and what they keep.
struct PanelWindows {
  // The queued messages modal's flag and its state.
  bool queued_modal_open = false;
  std::shared_ptr<QueueWindowState> queue_window = std::make_shared<QueueWindowState>();
  // The two attachment previews.
  std::optional<ImageAttachment> image_preview;
  std::optional<std::pair<std::string, std::string>> document_preview;  // name, text
  // The file the preview window shows.
  std::optional<std::filesystem::path> file_preview_path;
  // The rewind dialog's open flag (its opener is the composer toolbar's
  // entry) and what the open dialog read (none while it is closed).
  bool rewind_dialog_open = false;
  std::shared_ptr<rewind::RewindDialogState> rewind_dialog;
  // The lead banner was closed; the pane's kept values, and the ask
  // bubble's animation (0 closed .. 1 open).
  bool lead_banner_dismissed = false;
  PanePassThrough pane_kept;
  float ask_bubble_t = 0;
};

// The shown project's unique file names (lower-case name to the path git
// tracks), which turn bare file names in replies into file links: the window
// hands over its file index's table (none before it did), and `generation`
// moves with every new table so the render cache rewrites what it prepared
// with the old one.
struct PanelFileNames {
  std::shared_ptr<const view_model::PathIndex> names;
  std::uint64_t generation = 0;
};

// What the chat's and the phone's campaign cards look up.
struct PanelCampaignViews {
  // The transcript's campaign cards: what they look up once per campaign.
  campaigns::CampaignCardCache cards;
  // What the cards show of their campaigns from disk and git, each looked
  // up by a job and kept until it changes.
  CampaignCardLookups facts;
  campaigns::PlanHostCache plan_host;
};

// What the panel keeps of its composer.
struct PanelComposer {
  // Its focus, caret and mention state.
  ComposerFocus focus;
  // The source-control snapshot the composer's Git changes strip shows (the
  // window gives it; without it there is no strip).
  std::shared_ptr<GitStatusView> git_status_view;
  // Where the composer's region was last drawn and in which frame (a guided
  // tour spotlights it only in the frame it was drawn).
  ui::Rect rect;
  int rect_frame = -1;
};

class AgentPanel {
 public:
  // What the panel's chats share; chat code is handed this and the chat it
  // acts on, never the panel.
  PanelServices services;

  // A fresh, idle panel; `ctx` is kept so work outside the UI thread can ask
  // for repaints. Cannot fail.
  static AgentPanel create(ui::Context ctx);

  ModelPickerView picker;

  // One session per open project (never none): the shown one and the
  // parked ones, whose runs go on and whose queues advance in the
  // background. Sessions stay where they are while another is shown; a
  // closed project's session is replaced by a fresh one.
  std::vector<ProjectSession> sessions;
  std::size_t shown_index = 0;
  ProjectSession& shown() { return sessions[shown_index]; }
  // The sessions as code that must reach every chat takes them.
  PanelSessions open_sessions() { return PanelSessions{sessions, shown_index}; }
  const ProjectSession& shown() const { return sessions[shown_index]; }
  bool is_shown(const ProjectSession& session) const { return &session == &sessions[shown_index]; }
  // The shown project's shown chat.
  ChatChannel& visible() { return shown().visible; }
  const ChatChannel& visible() const { return shown().visible; }
  // What the review queue reads and moves (hosts/review_controls.hpp, which
  // defines it).
  ReviewParts review_parts();
  // What the rail's clicks and the close confirmation change
  // (parts/channel_tabs.hpp).
  ChatTabParts chat_tab_parts();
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
  // The ids linked to the shown project's live runs, each once: the live
  // campaigns of this frame, the shown chat's mission while it runs, then
  // the missions of its other running chats.
  std::vector<std::string> linked_run_ids() const;
  // The performance panel's rows of what the chats keep. "agent turns {}
  // fleet {} parked {}/{} runs {} queues {}/{}/{}": the transcript entries and
  // the chats of every open project, the parked projects and their chats, the
  // running chats, the queued prompts, the waiting kickoffs and the prompt
  // drafts. "focused turns/history/heights {}/{}/{}": the shown chat's
  // transcript entries, its provider messages and the Timeline's heights kept
  // by row.
  void retained_state_rows(app::RetainedStateRows& rows) const;
  SessionRestore restore;
  // The chat list changed (a project switch): the list view rebuilds.
  void note_chats_changed() { chats_changed_ = true; }
  bool chats_changed() const { return chats_changed_; }

  // -- Agent side of the window (agent_side_panel.cpp; the window's
  // agent_side.cpp and agent_side_requests.cpp) ---------------------------
  // The windows the panel opens beside the chat; the window's project lists
  // for the panel; and the list the panel pushes what it asks of the window
  // on (open a project or a file, the account manager, a settings save),
  // which the window carries out right after the pass.
  PanelWindows windows;
  PanelProjects projects;
  // The window's command list (a list of the panel's own until the window
  // gives it its list).
  std::shared_ptr<app::CommandList> commands = std::make_shared<app::CommandList>();
  // The last outcome of a file, terminal or MCP request: the one-line
  // notice, shown until the next one replaces it.
  const std::optional<std::string>& notice() const { return status_line_; }
  void set_notice(std::string text) { status_line_ = std::move(text); }

  // A close asked for a chat that still works, waiting for the operator's
  // confirmation: the chat's index in the shown session's `channels`, none
  // for the shown chat.
  std::optional<std::optional<std::size_t>> pending_close;

  // The shown project's roster as the tabs and the codec draw it.
  RosterCache roster_cache;
  using AgentStats = RosterCache::AgentStats;
  using TextureUploader = RosterCache::TextureUploader;
  // The codec's figures, clean-up check, anchors and bubble switches
  // (codec/panel_side.hpp; codec_side_of makes it on first use).
  std::shared_ptr<codec::CodecPanelSide> codec_side;
  // Markdown of the transcript, the cards, delegate reports and the consult
  // window: the render cache every show_markdown call of this panel receives.
  markdown::MarkdownRenderCache markdown_cache;
  PanelFileNames file_index;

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
  // The files are read by a job: the cache changes when `take_roster` takes
  // its answer on a later frame (an answer of an earlier ask is dropped).
  void refresh_roster(const ui::Context& ctx, const std::filesystem::path& workspace, bool load_avatars);
  void refresh_roster(const ui::Context& ctx, const std::filesystem::path& workspace, RosterAvatars avatars);
  // Applies the roster read that landed (the avatar textures made here);
  // true when one was applied.
  bool take_roster();
  // Whether a roster read of `workspace` (any folder: none given) runs.
  bool roster_reading(const std::optional<std::filesystem::path>& workspace = std::nullopt) const;
  // Whether a re-read roster can keep the avatars: the cache is of
  // `workspace`, holds avatars, and every agent of `agents` has one.
  bool avatars_cover(const std::filesystem::path& workspace, const std::vector<agent::roster::Agent>& agents) const;

  // The per-frame pass (agent_panel_pass.cpp); true when it started a run.
  struct PassInputs;
  bool ui(ui::Context& ctx, const PassInputs& inputs);
  // The steps the last pass ran, in order (PassStep values).
  const std::vector<std::uint8_t>& last_pass_trace() const { return pass_trace; }

  // The first frame of the panel for a project: once per opened project, an
  // empty and idle visible chat is to be replaced by the requested session
  // (`restore.session_id`, taken) or else the newest saved one. The listing
  // and the session are read on the blocking pool; the chat's queue waits
  // (`ChatSessionRecord::restore_pending`) until take_restored_session.
  void restore_last_session(const ui::Context& ctx, const std::filesystem::path& workspace);
  // Asks the pool for the session `id` of `workspace` (none: the newest saved
  // one) for the visible chat; with `report_failure` an unreadable session
  // leaves kOpenFailedNote in the chat.
  void ask_session_read(const std::filesystem::path& workspace, std::optional<std::string> id, bool report_failure);
  // A later frame: the read session fills the chat it was asked for, with
  // what joined the chat meanwhile after it; an answer whose chat or project
  // went, or whose chat started a run, is dropped. True when a session was
  // restored.
  bool take_restored_session(const ui::Context& ctx);
  // Drops the restore still being read (a session opened on purpose, another
  // project's restore); its chat's queue and saves wait no longer.
  void cancel_session_restore();
  // Chat session files (agent_panel/chats/session_open.cpp, session_restore.cpp):
  // opening a saved session into the shown chat, emptying it, attaching a
  // workspace file to the composer, and the past-conversations pick.
  // Shows the saved session `id` of `workspace` in the visible chat; false
  // (chat untouched) for an invalid id or an unreadable file.
  bool open_saved_session(const ui::Context& ctx, const std::filesystem::path& workspace, std::string_view id);
  // Shows a read session in the visible chat. What the chat held already
  // (notes, queued prompts) goes after the session's transcript and queue.
  void apply_saved_session(const ui::Context& ctx, const std::filesystem::path& workspace, sessions::SavedSession session);
  // Empties the visible chat; its session id survives only with `keep_session_id`.
  void reset_session(bool keep_session_id);
  // Folds the visible chat once it holds more than 160 entries (after a
  // session opens and when a run ends).
  void auto_fold_transcript();
  // Folds the whole visible chat and empties it, keeping its session.
  void start_fresh_chat();
  // Attaches the workspace file at `path` (workspace-relative) to the composer.
  bool add_workspace_document(std::string_view path);
  // The past-conversations pick: saves the shown chat, empties it, then asks
  // the pool for `session_key` of `project`, which a later frame's
  // take_restored_session shows in its place. Refused (with a note) while a
  // run is active or for an id that is not a session id.
  bool open_saved_conversation(const ui::Context& ctx, const std::filesystem::path& project,
                               std::string_view session_key);

  // -- Event drain (event_drain.cpp) -----------------------------------------
  // Once a frame: the job results, the run events of every chat of every
  // open project, kickoffs and wake-ups, the parked projects' queues. Never
  // blocks. `workspace`: the shown project's root.
  void drain_events(ui::Context& ctx, const std::optional<std::filesystem::path>& workspace);
  // Applies every run event every open chat has waiting, however many (a
  // frame's drain takes a bounded share). A self-restart saves the chats
  // right after: what their runs reported before it belongs in them, above
  // its notice.
  void apply_all_pending_events(ui::Context& ctx, const std::optional<std::filesystem::path>& workspace);
  // Takes every sign-in result; true when one was taken.
  bool poll_sign_in_results(ui::Context& ctx);
  // -- Provider sign-ins (account_manager/provider_sign_in.hpp) ------------
  // Carries out a `ProviderSignInAction` a control chose (0: none), after
  // forgetting the cached answer whether any model connection exists.
  void handle_provider_sign_in(std::uint8_t action, ui::Context& ctx);
  // What the job channels' results change: the workspace file list, the
  // xAI and Copilot model refreshes, the sign-in state, the campaigns being
  // shipped and whether the primary checkout changed.
  WorkspaceFileList file_list;
  ModelListState model_lists;
  CampaignShipping shipping;

  // -- Composer (composer/).
  PanelComposer composer;

  // -- Project start offer (project_start.hpp).
  // Hands the visible chat the start or initialise kickoff and marks the
  // project started; nothing while that chat runs.
  void start_project(const std::optional<std::filesystem::path>& workspace);

  // -- View options and Recap view (view_options.hpp, recap/): the view the
  // pane shows (the window starts it from the persisted `chat_focus_mode`).
  TranscriptView transcript_view = TranscriptView::Timeline;

  // -- Review queue (review_controls.hpp): its windows, notice, file part and
  // the automation results; and the one mission or campaign the panel's
  // views look at (a review jump sets it).
  review_queue::ReviewPanelState review;
  PanelCampaignViews campaign_views;
  std::optional<review_queue::PanelFocus> focus;
  // -- Agent Command Center (command_center/): its missions read off the frame.
  command_center::CommandCenterState command_center;
  // -- Scheduled automations (automation_runs.hpp).
  AutomationRunState automations;
  // -- Paired phones (phone_link/phone_inbox.hpp): their waiting prompts and
  // the marks the mirror reads.
  PanelPhoneState phone;

 private:
  AgentPanel() = default;
  // Where fresh chats come from, and the stamp the next shown session takes
  // (which session was shown last).
  ChatIds chat_ids_;
  std::uint64_t show_counter = 0;
  bool chats_changed_ = false;
  std::optional<std::string> status_line_;
  // The steps the last pass ran, in order (PassStep values).
  std::vector<std::uint8_t> pass_trace;
  // Runs the pass's parts in their order (pass/pass_parts.cpp), recording
  // each one's step after it ran; true when one started a run.
  bool run_pass_parts(ui::Context& ctx, const PassInputs& inputs);
};

// Runs `fn(session)` on each parked session, in the order they were opened.
template <typename Panel, typename F>
void for_each_parked_session(Panel& panel, F&& fn) {
  for (auto& s : panel.sessions) {
    if (!panel.is_shown(s)) fn(s);
  }
}

// Runs `fn(session, chat)` on each parked session's shown chat, then on its
// list, session by session.
template <typename Panel, typename F>
void for_each_parked_chat(Panel& panel, F&& fn) {
  for_each_parked_session(panel, [&](auto& s) { s.for_each([&](auto& c) { fn(s, c); }); });
}

// Runs `fn(chat)` on every chat of the panel: the shown one, the shown
// project's list, and each parked session's shown chat and list.
template <typename Panel, typename F>
void for_each_chat(Panel& panel, F&& fn) {
  panel.shown().for_each(fn);
  for_each_parked_session(panel, [&](auto& s) { s.for_each(fn); });
}

}  // namespace vessarin::agent_panel
