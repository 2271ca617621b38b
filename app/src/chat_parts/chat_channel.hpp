// One chat: who it is and where it works, the channels it shares with its
// run, and its parts, each with one job: the run (`ChatRun`) and what the
// run reported (`RunReport`), the transcript (`ChatTranscript`), what waits
// to run (`ChatPrompts`), how it is shown (`ChatView`) and what its session
// file keeps (`ChatSessionRecord`). Code that needs one part takes that
// part.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "agent/model/chat_message.hpp"
#include "agent/roster/roster.hpp"
#include "chat_parts/campaign_plan.hpp"
#include "chat_parts/chat_prompts.hpp"
#include "chat_parts/chat_records.hpp"
#include "chat_parts/chat_run.hpp"
#include "chat_parts/chat_session_record.hpp"
#include "chat_parts/chat_transcript.hpp"
#include "chat_parts/chat_view.hpp"
#include "chat_parts/mission_card_state.hpp"
#include "chat_parts/run_types.hpp"
#include "settings/settings.hpp"

namespace vessarin::agent_panel {

struct ChatChannel {
  std::uint64_t channel_id = 0;
  // The key the chat's runs claim missions and start background jobs under:
  // "ses-{process id}-{n}", given when the chat is made.
  std::string session_key;
  // The roster agent this chat talks to; none until one is chosen.
  std::optional<agent::roster::Agent> agent;
  std::optional<MissionFocus> mission_focus;
  // The mission card's state beside the focus, and the automatically run
  // campaign a finished mission left with missions still to run.
  MissionCardState mission_card;
  std::optional<std::string> campaign_ready;
  // The lookup a mission or todo event started reads the project's files
  // on the pool: until its answer is applied the chat's later events wait
  // (the rest of their batch here, the others in `events`), so each still
  // sees the mission record its predecessors left, the run's end included.
  // The number tells a later lookup's answer from an earlier one's.
  struct MissionLookup {
    bool pending = false;
    std::uint64_t no = 0;
    std::vector<agent::AgentEvent> held_events;
  };
  MissionLookup mission_lookup;
  // The campaign planning dialog of this chat, and the plan its drafting
  // run fills.
  CampaignPlanDialog plan;
  // The number of the specialist dispatch this chat was made for (its card
  // carries the same number).
  std::optional<std::uint64_t> dispatch_id;
  // The scheduled automation this chat runs (it closes once its run ends).
  std::optional<std::string> automation_id;
  // The lead chat (the smallest channel id of the project); recomputed by
  // every panel pass and never closed.
  bool is_lead = false;
  settings::PermissionMode permission_mode = settings::PermissionMode::AcceptEdits;
  std::optional<std::filesystem::path> project_folder;
  std::uint32_t unread = 0;

  // -- Shared with the chat's runs ------------------------------------------
  // True exactly while the chat is in the foreground; setting the cancel
  // flag stops the run.
  std::shared_ptr<std::atomic<bool>> foreground_flag = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> cancel_flag = std::make_shared<std::atomic<bool>>(false);
  // How often the run's event sink may ask for a repaint (milliseconds):
  // quicker while the window has focus.
  std::shared_ptr<std::atomic<std::uint32_t>> repaint_interval_ms = std::make_shared<std::atomic<std::uint32_t>>(125);
  // The run's events, read by the panel's drain; every run of the chat sends
  // on it through its sink. The repaint throttle moves with the chat (its
  // interval is `repaint_interval_ms`).
  ChannelPtr<agent::AgentEvent> events = make_channel<agent::AgentEvent>();
  std::shared_ptr<agent::run_start::RepaintThrottle> repaint_throttle =
      std::make_shared<agent::run_start::RepaintThrottle>();
  // Where the operator's answers go, the first-edit flag and the steering
  // texts the run takes at its next step.
  std::shared_ptr<agent::OperatorChannel> approval_slot = std::make_shared<agent::OperatorChannel>();
  agent::SharedFlag first_edit_gate = agent::make_shared_flag();
  std::shared_ptr<agent::SteeringQueue> steering = std::make_shared<agent::SteeringQueue>();
  std::shared_ptr<SteerInbox> steer_inbox = std::make_shared<SteerInbox>();

  // -- Isolation and hand-offs -----------------------------------------------
  // The chat works in a worktree of its own (merged back once its mission is
  // done: `merge_pending`), its branch, and where it is handed back to.
  bool isolated = false;
  bool merge_pending = false;
  std::optional<std::filesystem::path> worktree_folder;
  std::optional<std::filesystem::path> isolation_worktree;
  std::optional<std::string> isolation_branch;
  std::optional<std::filesystem::path> worktree_return_repo;
  std::optional<PendingDispatchConfirmation> pending_dispatch_confirmation;
  // The app-control actions the applier queued for the window, and the
  // workspace the agent asked to open.
  std::vector<PendingAppAction> pending_app_actions;
  std::optional<std::string> open_workspace_request;

  // The chat's usage sums over its conversation.
  struct UsageSums {
    std::uint32_t session_tokens = 0;
    std::uint32_t session_cache_read = 0;
    double session_cost_usd = 0;
  };
  UsageSums usage;
  // The chat's content was replaced as a whole (an open or a reset, which
  // also give it a fresh view state). The phone mirror's resend of the
  // shown chat's history reads and clears it; that resend is not built yet.
  bool chat_swapped = false;

  // -- The parts -------------------------------------------------------------
  ChatRun run;
  RunReport report;
  ChatTranscript transcript;
  ChatPrompts prompts;
  ChatView view;
  ChatSessionRecord record;
};
// "ses-{process id}-{n}" with the next value of the process-wide counter:
// the key of a new chat.
std::string next_session_key();

// Where a panel's fresh chats come from: each takes the panel's next channel
// id (the lead chat is the one with the smallest) and a new session key.
class ChatIds {
 public:
  ChatChannel new_chat();

 private:
  std::uint64_t next_ = 1;
};

// A growing chat list and a moved project session move their chats; a chat
// that could throw while moving would be copied instead.
static_assert(std::is_nothrow_move_constructible_v<ChatChannel>);
static_assert(std::is_nothrow_move_assignable_v<ChatChannel>);

}  // namespace vessarin::agent_panel
