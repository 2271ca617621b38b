// The agent panel as the phone link's host: a phone's settings, selection,
// queue, draft, mission, campaign, job and sign-in commands carried out on
// the panel's shown chat and project with the operations the desktop's own
// controls use, its replies made on the pool. Made in the pass's
// `step_phone_commands` (`PanelPhoneLinkHost::take_frames`), where the phone's frames of the pass are taken,
// and in the mirror's step, where it lends the mirror the panel's parts.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "phone_link/phone_inbox.hpp"
#include "phone_link/phone_link_host.hpp"

namespace vessarin::agent_panel {

class AgentPanel;
struct ProjectSession;

// Makes the chat with channel id `id` the shown one, exchanging it with the
// shown chat in place; false (nothing moved) for the shown chat's own id or
// an id no chat has.
bool phone_switch_session(ProjectSession& project, std::uint64_t id);

class PanelPhoneLinkHost final : public phone_link::PhoneLinkHost, public phone_link::PhoneMirrorHost {
 public:
  // `own_projects`: the operator's recent projects (the open one is added).
  PanelPhoneLinkHost(AgentPanel& panel, std::shared_ptr<PhoneInbox> inbox,
                     std::optional<std::filesystem::path> workspace, std::vector<std::filesystem::path> own_projects);

  // The phone's frames of this pass, taken once and acted on in the order
  // they came (phone_link.hpp). Nothing without an inbox.
  void take_frames();
  // With the panel hidden: only the frames at the queue's front that act on
  // the window (PhoneInbox::take_window_frames); the chats' frames wait for
  // the panel's next pass.
  void take_window_frames();

  settings::PermissionMode mode() const override;
  void set_mode(settings::PermissionMode mode) override;
  void set_effort(std::string_view effort) override;
  void set_model(const remote::client::SetModel& pick) override;
  void focus_mission(const std::string& id) override;
  void focus_campaign(const std::string& id) override;
  void switch_chat(std::uint64_t channel_id) override;
  void wait_prompt(remote::client::Prompt prompt, std::optional<settings::PermissionMode> mode) override;
  void queue_prompt(remote::client::QueuePrompt prompt) override;
  void dequeue(std::uint64_t sequence_id) override;
  void pause_queue(bool paused) override;
  void change_drafts(std::vector<phone_link::DraftOp> ops) override;
  void resume_mission(const std::string& id) override;
  void merge_campaign(const std::string& id) override;
  void start_campaign(const std::string& id) override;
  void abort_campaign(const std::string& id) override;
  void launch_test(const std::string& campaign_id) override;
  void draft_pr(const std::string& campaign_id) override;
  void kill_job(std::uint64_t job_id) override;
  void sign_in(const std::string& provider) override;
  void resync() override;
  void reply(phone_link::PhoneReplies replies) override;
  void tell_phone(std::string text) override;
  app::CommandList& commands() override;
  std::vector<std::filesystem::path> own_projects() const override;
  PanelServices& services() override;
  PanelPhoneState& phone_state() override;
  ProjectSession& shown_project() override;
  CampaignCardLookups& campaign_facts() override;
  std::vector<review_queue::ReviewItem> review_items(const std::optional<std::filesystem::path>& workspace,
                                                     double now) override;
  std::string chat_label(const ChatChannel& chat) const override;
  void send_full_resync(std::string_view grok_model) override;

 private:
  AgentPanel& panel_;
  std::shared_ptr<PhoneInbox> inbox_;
  std::optional<std::filesystem::path> workspace_;
  std::vector<std::filesystem::path> own_projects_;
};

}  // namespace vessarin::agent_panel
