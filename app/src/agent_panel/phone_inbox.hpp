// What a paired phone leaves for the agent panel, as the panel's pass takes
// it: the commands of step 5 (mode, effort, focus, the shown chat, the
// queue, the drafts, missions and campaigns, a file, a job, the statistics,
// a draft to show, the MCP page and the model), the prompts of step 10,
// and the way back to the phones. The window implements `PhoneInbox` over
// the phone hub (main/phone_feature.hpp) and hands it to the pass in
// `AgentPanel::PassInputs`; the hub's lock is held only while a field is
// moved out, so every command is acted on after it is released.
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

#include "agent/events.hpp"
#include "agent/run_context.hpp"
#include "agent_panel/phone_snapshots.hpp"
#include "campaign_scheduler/live_campaigns.hpp"
#include "settings/user_files.hpp"
#include "util/cancel.hpp"

namespace vessarin::scm {
class StatusSnapshot;
}

namespace vessarin::agent_panel {

// A prompt from the phone: its text and its images as data URLs.
struct PhonePrompt {
  std::string text;
  std::vector<std::string> images;
  bool operator==(const PhonePrompt&) const = default;
};

// A draft operation from the phone, on the project's prompt drafts by id.
namespace phone_draft {
struct Add {
  std::string text;
  std::vector<std::string> images;
  bool operator==(const Add&) const = default;
};
// With `removed_positions` the draft keeps its stored images but those at
// the positions and gets `images` appended; without, `images` replace them.
struct Edit {
  std::uint64_t id = 0;
  std::string text;
  std::vector<std::string> images;
  std::optional<std::vector<std::uint64_t>> removed_positions;
  bool operator==(const Edit&) const = default;
};
struct Remove {
  std::uint64_t id = 0;
  bool operator==(const Remove&) const = default;
};
struct Move {
  std::uint64_t id = 0;
  bool up = false;
  bool operator==(const Move&) const = default;
};
struct Run {
  std::uint64_t id = 0;
  bool operator==(const Run&) const = default;
};
}  // namespace phone_draft
using PhoneDraftOp = std::variant<phone_draft::Add, phone_draft::Edit, phone_draft::Remove, phone_draft::Move,
                                  phone_draft::Run>;

// The model entry the phone picked: its key ("grok", "codex", "copilot" or
// an account id) and the model.
struct PhoneModelPick {
  std::string key;
  std::string model;
  bool operator==(const PhoneModelPick&) const = default;
};

// An MCP secret the phone stores (name trimmed, value as sent).
struct PhoneMcpSecret {
  std::string name;
  std::string value;
  bool operator==(const PhoneMcpSecret&) const = default;
};
// An MCP server the phone asks to add (name trimmed, the rest as sent).
struct PhoneMcpServer {
  std::string name;
  std::optional<std::string> command;
  std::vector<std::string> args;
  std::optional<std::string> url;
  std::map<std::string, std::string> env;
  bool operator==(const PhoneMcpServer&) const = default;
};

// The commands step 5 applies, each taken from the inbox once per pass.
struct PhoneCommands {
  std::optional<std::string> mode;
  std::optional<std::string> effort;
  std::optional<std::string> focus_mission;
  std::optional<std::uint64_t> switch_session;
  std::vector<PhonePrompt> queue_prompts;
  std::vector<std::uint64_t> dequeue;
  std::optional<bool> queue_paused;
  std::vector<PhoneDraftOp> draft_ops;
  // Missions and campaigns, by id (trimmed, never empty).
  std::optional<std::string> resume_mission;
  std::optional<std::string> campaign_merge;
  std::optional<std::string> start_campaign;
  std::optional<std::string> abort_campaign;
  std::optional<std::string> focus_campaign;
  std::optional<std::string> campaign_launch_test;
  std::optional<std::string> campaign_draft_pr;
  // One file of the project (trimmed path), a background job to stop, and
  // the progression statistics.
  std::optional<std::string> file_diff;
  std::optional<std::uint64_t> kill_bg_job;
  bool get_progress = false;
  std::optional<std::uint64_t> get_draft;
  // The MCP page.
  bool get_mcp_hub = false;
  std::optional<PhoneMcpSecret> mcp_secret;
  std::optional<PhoneMcpServer> add_mcp_server;
  std::optional<PhoneModelPick> model;
  bool empty() const {
    return !mode && !effort && !focus_mission && !switch_session && queue_prompts.empty() && dequeue.empty() &&
           !queue_paused && draft_ops.empty() && !resume_mission && !campaign_merge && !start_campaign &&
           !abort_campaign && !focus_campaign && !campaign_launch_test && !campaign_draft_pr && !file_diff &&
           !kill_bg_job && !get_progress && !get_draft && !get_mcp_hub && !mcp_secret && !add_mcp_server && !model;
  }
};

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
  // Step 5's fields, taken in their order (each left empty).
  virtual PhoneCommands take_commands() = 0;
  // Step 10's prompts, in arrival order (the list left empty).
  virtual std::vector<PhonePrompt> take_prompts() = 0;
  // Whether prompts wait for step 10; reads only, takes nothing.
  virtual bool prompts_waiting() const = 0;
  // Sends one event to every paired phone; nothing while none listens. Safe
  // from any thread (a pool job's reply).
  virtual void publish(const agent::AgentEvent& event) = 0;
  // How many phones listen now.
  virtual std::size_t phone_count() const = 0;
  // The phone asked for everything again (the flag left cleared).
  virtual bool take_resync() = 0;
  // The questions a phone's Answer may reach (the map replaced whole), and
  // the run its Steer and Cancel reach (none: no run).
  virtual void set_asks(PhoneAskSlots asks) = 0;
  virtual void set_run_handles(std::optional<PhoneRunHandles> handles) = 0;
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
