// What the phone link asks of the panel that holds the chats: the settings
// and selection a phone changes, the shown chat's queue and drafts, the
// missions and campaigns it starts, stops and ships, a background job to
// stop, the sign-in, the mirror's resync, the replies made on the pool, and
// the window's command list and own projects; and (`PhoneMirrorHost`) the
// panel's parts the phone mirror reads. The agent panel implements both
// (agent_panel/phone/panel_phone_link_host.hpp), so the phone link never takes the
// panel itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "remote/client_frame.hpp"
#include "review_queue/review_items.hpp"
#include "settings/settings.hpp"

namespace vessarin::app {
class CommandList;
}
namespace vessarin::agent_panel {
struct ChatChannel;
struct PanelPhoneState;
struct PanelServices;
struct ProjectSession;
class CampaignCardLookups;
}  // namespace vessarin::agent_panel

namespace vessarin::phone_link {

// A phone's operation on the project's prompt drafts, by draft id.
using DraftOp = std::variant<remote::client::DraftAdd, remote::client::DraftEdit, remote::client::DraftRemove,
                             remote::client::DraftMove, remote::client::DraftRun>;

// The replies one burst of frames asks for, made by the panel's pool jobs
// after the burst (one job for the file diff, the statistics and the MCP
// page in that order, one for the draft): a later request of a kind
// replaces an earlier one.
struct PhoneReplies {
  std::optional<std::string> file_diff;  // a path of the open project
  bool progress = false;
  std::optional<std::uint64_t> draft;
  bool mcp_hub = false;
  std::optional<remote::client::SetMcpSecret> mcp_secret;
  std::optional<remote::client::AddMcpServer> add_mcp_server;
  bool empty() const { return !file_diff && !progress && !draft && !mcp_hub && !mcp_secret && !add_mcp_server; }
};

class PhoneLinkHost {
 public:
  virtual ~PhoneLinkHost() = default;

  // -- Settings and selection -------------------------------------------
  // The agent mode the next run starts with, and a new one for it.
  virtual settings::PermissionMode mode() const = 0;
  virtual void set_mode(settings::PermissionMode mode) = 0;
  // The phone's effort text on the current route (saved, sent again).
  virtual void set_effort(std::string_view effort) = 0;
  // A model entry ("grok", "codex", "copilot" or an account id) with its model.
  virtual void set_model(const remote::client::SetModel& pick) = 0;
  virtual void focus_mission(const std::string& id) = 0;
  virtual void focus_campaign(const std::string& id) = 0;
  // Shows the chat with that channel id (nothing for the shown one or an
  // unknown id).
  virtual void switch_chat(std::uint64_t channel_id) = 0;

  // -- The shown chat -----------------------------------------------------
  // A prompt that waits for the shown chat to be free, run with `mode` when
  // one is given, else with the mode in force when it starts.
  virtual void wait_prompt(remote::client::Prompt prompt, std::optional<settings::PermissionMode> mode) = 0;
  virtual void queue_prompt(remote::client::QueuePrompt prompt) = 0;
  virtual void dequeue(std::uint64_t sequence_id) = 0;
  virtual void pause_queue(bool paused) = 0;
  // The operations in order on the project's drafts; none: those held for
  // the drafts' read go on once it answered.
  virtual void change_drafts(std::vector<DraftOp> ops) = 0;

  // -- Missions, campaigns, jobs (with a project open, but the launch
  // test, which the shown chat takes without one) ------------------------
  virtual void resume_mission(const std::string& id) = 0;
  virtual void merge_campaign(const std::string& id) = 0;
  virtual void start_campaign(const std::string& id) = 0;
  virtual void abort_campaign(const std::string& id) = 0;
  virtual void launch_test(const std::string& campaign_id) = 0;
  virtual void draft_pr(const std::string& campaign_id) = 0;
  virtual void kill_job(std::uint64_t job_id) = 0;

  // -- The phones ---------------------------------------------------------
  // A sign-in the phone asked for ("grok"); the phone is told when one runs.
  virtual void sign_in(const std::string& provider) = 0;
  // Everything is sent to the phones again on the mirror's next pass.
  virtual void resync() = 0;
  virtual void reply(PhoneReplies replies) = 0;
  virtual void tell_phone(std::string text) = 0;

  // -- The window ---------------------------------------------------------
  virtual app::CommandList& commands() = 0;
  // The operator's recent projects and the open one.
  virtual std::vector<std::filesystem::path> own_projects() const = 0;
};

// What the phone mirror (phone_mirror.hpp) asks of the panel: the parts it
// reads and keeps its marks in, and the few things only the panel knows.
// The agent panel's phone link host implements it too.
class PhoneMirrorHost {
 public:
  virtual ~PhoneMirrorHost() = default;

  virtual agent_panel::PanelServices& services() = 0;
  virtual agent_panel::PanelPhoneState& phone_state() = 0;
  // The shown project; its `visible` is the shown chat.
  virtual agent_panel::ProjectSession& shown_project() = 0;
  virtual agent_panel::CampaignCardLookups& campaign_facts() = 0;
  // What waits for the operator in the open project at `now` (the UI
  // clock, seconds), sorted as the review queue lists it.
  virtual std::vector<review_queue::ReviewItem> review_items(const std::optional<std::filesystem::path>& workspace,
                                                             double now) = 0;
  // A chat's name as its tab shows it.
  virtual std::string chat_label(const agent_panel::ChatChannel& chat) const = 0;
  // The full resync a forced mirror sends before its job list.
  virtual void send_full_resync(std::string_view grok_model) = 0;
};

}  // namespace vessarin::phone_link
