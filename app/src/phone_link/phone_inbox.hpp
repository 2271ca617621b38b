// What a paired phone leaves for the agent panel, as the panel's pass takes
// it: the frames the phone sent, in their order, taken once per pass by the
// phone link (phone_link.hpp through agent_panel/phone/panel_phone_link_host.hpp),
// and the way back to the phones. The window implements `PhoneInbox` over
// the phone hub (main/phone_inbox_link.hpp) and hands it to the pass in
// `AgentPanel::PassInputs`; the hub's queue is locked only while the frames
// are moved out, so every frame is acted on after it is released. The
// phone's records (a prompt, a draft operation, a model pick, an MCP secret
// or server) are the frames' own (remote/client_frame.hpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <filesystem>
#include <utility>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/model/events.hpp"
#include "agent/model/run_context.hpp"
#include "phone_link/phone_snapshots.hpp"
#include "campaign_scheduler/live_campaigns.hpp"
#include "phone_link/phone_link_host.hpp"
#include "remote/client_frame.hpp"
#include "settings/settings.hpp"
#include "settings/user_files.hpp"
#include "util/cancel.hpp"

namespace vessarin::scm {
class StatusSnapshot;
}
namespace vessarin::credentials {
class PhoneHubServices;
}

namespace vessarin::agent_panel {

// A phone prompt waiting for the shown chat to be free: its text, its
// images as data URLs, and the mode it runs with when a later frame of its
// burst changed the mode (none: the mode in force when it starts).
struct PhonePrompt {
  std::string text;
  std::vector<std::string> images;
  std::optional<settings::PermissionMode> mode;
  bool operator==(const PhonePrompt&) const = default;
};

// A draft operation from the phone, on the project's prompt drafts by id.
// With `removed_positions` an Edit keeps the draft's stored images but those
// at the positions and appends `images`; without, `images` replace them.
namespace phone_draft {
using Add = remote::client::DraftAdd;
using Edit = remote::client::DraftEdit;
using Remove = remote::client::DraftRemove;
using Move = remote::client::DraftMove;
using Run = remote::client::DraftRun;
}  // namespace phone_draft
using PhoneDraftOp = phone_link::DraftOp;

// The model entry the phone picked: its key ("grok", "codex", "copilot" or
// an account id) and the model.
using PhoneModelPick = remote::client::SetModel;
// An MCP secret the phone stores (name trimmed, value as sent).
using PhoneMcpSecret = remote::client::SetMcpSecret;
// An MCP server the phone asks to add (name trimmed, the rest as sent).
using PhoneMcpServer = remote::client::AddMcpServer;

// A server a phone added, as the desktop asks the operator about it: the
// project, its name, what it starts or reaches and what its environment
// reads (placeholders only, never a value).
struct PhoneMcpConfirmation {
  std::filesystem::path workspace;
  std::string name;
  std::optional<std::string> command;
  std::vector<std::string> args;
  std::optional<std::string> url;
  std::map<std::string, std::string> env;  // key to its placeholder
  bool operator==(const PhoneMcpConfirmation&) const = default;
};
class PhoneMcpConfirmationBox {
 public:
  void put(PhoneMcpConfirmation c) {
    std::lock_guard lock(mu_);
    waiting_.push_back(std::move(c));
  }
  std::vector<PhoneMcpConfirmation> take() {
    std::lock_guard lock(mu_);
    return std::exchange(waiting_, {});
  }
  // Why an operator's "Enable" did not switch a server on, for the chat.
  void put_note(std::string note) {
    std::lock_guard lock(mu_);
    notes_.push_back(std::move(note));
  }
  std::vector<std::string> take_notes() {
    std::lock_guard lock(mu_);
    return std::exchange(notes_, {});
  }

 private:
  std::mutex mu_;
  std::vector<PhoneMcpConfirmation> waiting_;
  std::vector<std::string> notes_;
};

// The shown chat's run as a phone reaches it: its stop, its steering texts
// and its answer slot; and the open questions of every chat by ask id.
struct PhoneRunHandles {
  CancelFlag cancel;
  std::shared_ptr<agent::SteeringQueue> steering;
  std::shared_ptr<agent::OperatorChannel> answer;
};
using PhoneAskSlots = std::map<std::string, std::shared_ptr<agent::OperatorChannel>>;

class PhoneInbox {
 public:
  virtual ~PhoneInbox() = default;
  // The frames the phones sent since the last take, oldest first (the queue
  // left empty).
  virtual std::vector<remote::ClientFrame> take_frames() = 0;
  // The frames at the front of the queue that act on the window rather than
  // a chat (phone_link::acts_on_the_window), up to the first that does not:
  // what is taken while the panel is hidden, so a phone can still switch the
  // project, sign in and use source control then, and nothing overtakes a
  // frame sent before it.
  virtual std::vector<remote::ClientFrame> take_window_frames() { return {}; }
  // Whether a phone prompt waits in the queue; reads only, takes nothing.
  virtual bool prompts_waiting() const = 0;
  // Sends one event to every paired phone; nothing while none listens. Safe
  // from any thread (a pool job's reply).
  virtual void publish(const agent::AgentEvent& event) = 0;
  // How many phones listen now.
  virtual std::size_t phone_count() const = 0;
  // The questions a phone's Answer may reach (the map replaced whole), and
  // the run its Steer and Cancel reach (none: no run).
  virtual void set_asks(PhoneAskSlots asks) = 0;
  virtual void set_run_handles(std::optional<PhoneRunHandles> handles) = 0;
  // Where a sign-in a phone asked for sends its progress to the phones;
  // none: a phone's sign-in is not taken.
  virtual std::shared_ptr<credentials::PhoneHubServices> sign_in_services() { return nullptr; }
};

// The panel's side of the phone: the prompts waiting for an idle chat, the
// marks the mirror reads, and where the one-value choice files are.
struct PhoneSkillLookup;

struct PanelPhoneState {
  // Phone prompts, first in first out, until the shown chat is free.
  std::deque<PhonePrompt> prompts;
  // The first prompt's skill command looked up on the pool (the skills'
  // folder listed, the skill's file read): the prompt stays first in the
  // queue until it answers.
  std::shared_ptr<PhoneSkillLookup> skill_lookup;
  // The shown chat was switched from the phone: the next mirror is forced.
  bool chat_switched = false;
  // A phone asked for everything again: the next mirror is forced.
  bool resync_asked = false;
  // The effort last sent to the phones (none: send it again).
  std::optional<std::string> effort_signature;
  // Where the model, route, account and effort files are written; none: the
  // operator's own folders.
  std::optional<settings::UserFolders> folders;
  // Draft operations waiting for the drafts of the project they came for
  // to be read.
  std::vector<PhoneDraftOp> held_draft_ops;
  std::optional<std::filesystem::path> held_draft_ops_for;
  // GetDraft replies still being made on the pool (tests wait for zero).
  std::shared_ptr<std::atomic<int>> draft_jobs = std::make_shared<std::atomic<int>>(0);
  // The file diff, progress and MCP replies of a pass, made in pass order
  // by one pool job per pass (tests wait for zero).
  std::shared_ptr<std::atomic<int>> reply_jobs = std::make_shared<std::atomic<int>>(0);
  // MCP servers a phone added (written disabled) waiting for the operator's
  // "Enable" or "Keep disabled": the reply jobs hand them over here, the
  // pass moves them into `mcp_confirmations` (shown first to last).
  std::shared_ptr<PhoneMcpConfirmationBox> mcp_confirmation_box = std::make_shared<PhoneMcpConfirmationBox>();
  std::deque<PhoneMcpConfirmation> mcp_confirmations;

  // The mirror (phone_mirror.hpp): the phones counted at the last pass and
  // what was last sent of each item (none: never sent, so the next differs).
  std::size_t phones_seen = 0;
  std::optional<std::string> mode_sent;
  std::optional<std::string> model_sent;
  std::optional<std::vector<agent::ProjectEntry>> projects_sent;
  std::optional<std::vector<agent::SessionEntry>> sessions_sent;
  std::optional<std::string> queue_signature;
  std::optional<std::string> jobs_signature;
  // A job of the last list sent was running.
  bool job_running = false;
  // The source-control summary last looked at (the same one again is not
  // compared field by field) and the signature of what was last sent.
  std::shared_ptr<const scm::StatusSnapshot> source_control_seen;
  std::optional<std::string> source_control_signature;
  // The second half's caches (phone_snapshots.hpp), and the campaigns with
  // a running mission as its campaign cards last worked them out.
  PhoneSnapshotState snapshots;
  LiveCampaignCache live_campaigns;
  // The resync's MCP-view and roster jobs under way (tests wait for zero).
  std::shared_ptr<std::atomic<int>> resync_jobs = std::make_shared<std::atomic<int>>(0);
  // The session whose run the hub's handles are (none: no run), and the
  // questions last handed to it.
  std::optional<std::string> run_handles_key;
  std::optional<PhoneAskSlots> asks_shared;
};

}  // namespace vessarin::agent_panel
