#include "agent_panel/phone/panel_phone_link_host.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

#include "account_manager/model_picker.hpp"
#include "account_manager/provider_sign_in.hpp"
#include "agent_panel/agent_panel.hpp"
#include "agent_panel/parts/agent_side_panel.hpp"
#include "agent_panel/parts/channel_tabs.hpp"
#include "agent_panel/hosts/panel_account_host.hpp"
#include "agent_panel/hosts/panel_mission_views_host.hpp"
#include "agent_panel/phone/phone_slash_catalog.hpp"
#include "agent_panel/hosts/review_controls.hpp"
#include "phone_link/phone_commands.hpp"
#include "phone_link/phone_project_commands.hpp"
#include "campaign_scheduler/campaign_ops.hpp"
#include "campaign_scheduler/campaign_shipping.hpp"
#include "chat_parts/run_services.hpp"
#include "files/prompt_drafts.hpp"
#include "jobs/job_table.hpp"
#include "mission_views/campaigns/campaign_launch.hpp"
#include "mission_views/mission_resume.hpp"
#include "phone_link/phone_link.hpp"
#include "phone_link/phone_resync.hpp"
#include "review_queue/review_items.hpp"
#include "util/blocking_pool.hpp"
#include "window_api/app_command.hpp"

namespace vessarin::agent_panel {

namespace stdfs = std::filesystem;
namespace client = remote::client;

namespace {

BlockingPool& phone_pool(const PanelServices& svc) {
  return svc.run_services && svc.run_services->start.pool != nullptr ? *svc.run_services->start.pool
                                                                      : BlockingPool::global();
}

}  // namespace

PanelPhoneLinkHost::PanelPhoneLinkHost(AgentPanel& panel, std::shared_ptr<PhoneInbox> inbox,
                                       std::optional<stdfs::path> workspace, std::vector<stdfs::path> own_projects)
    : panel_(panel), inbox_(std::move(inbox)), workspace_(std::move(workspace)), own_projects_(std::move(own_projects)) {}

settings::PermissionMode PanelPhoneLinkHost::mode() const { return panel_.services.agent_mode; }

void PanelPhoneLinkHost::set_mode(settings::PermissionMode mode) { panel_.services.agent_mode = mode; }

void PanelPhoneLinkHost::set_effort(std::string_view effort) {
  PanelServices& svc = panel_.services;
  svc.reasoning_effort = phone_effort_on_route(effort, svc.provider_family);
  save_reasoning_effort(ChoiceFiles{phone_folders(panel_.phone)}, svc.reasoning_effort);
  panel_.phone.effort_signature.reset();
}

void PanelPhoneLinkHost::set_model(const client::SetModel& pick) {
  PanelServices& svc = panel_.services;
  if (!apply_phone_model(svc, pick, phone_folders(panel_.phone))) return;
  panel_.phone.effort_signature.reset();
  refresh_model_id(svc, svc.agent_model_setting);
  svc.model_label = svc.model_override.empty() ? svc.agent_model_setting : svc.model_override;
}

void PanelPhoneLinkHost::focus_mission(const std::string& id) {
  panel_.focus = review_queue::PanelFocus{review_queue::PanelFocus::Kind::Mission, id};
}

void PanelPhoneLinkHost::focus_campaign(const std::string& id) {
  panel_.focus = review_queue::PanelFocus{review_queue::PanelFocus::Kind::Campaign, id};
}

void PanelPhoneLinkHost::switch_chat(std::uint64_t channel_id) {
  if (phone_switch_session(panel_.shown(), channel_id)) panel_.phone.chat_switched = true;
}

void PanelPhoneLinkHost::wait_prompt(client::Prompt prompt, std::optional<settings::PermissionMode> mode) {
  panel_.phone.prompts.push_back(PhonePrompt{std::move(prompt.text), std::move(prompt.images), mode});
}

void PanelPhoneLinkHost::queue_prompt(client::QueuePrompt prompt) {
  ChatChannel& chat = panel_.visible();
  OperatorQueueEntry entry;
  entry.display = phone_queue_label(prompt.text, prompt.images.size());
  entry.prompt = std::move(prompt.text);
  entry.image_data_urls = std::move(prompt.images);
  entry.sequence_id = panel_.services.next_queue_sequence();
  chat.prompts.operator_queue.push_back(std::move(entry));
  chat.record.save_requested = true;
}

void PanelPhoneLinkHost::dequeue(std::uint64_t sequence_id) {
  ChatChannel& chat = panel_.visible();
  const auto before = chat.prompts.operator_queue.size();
  std::erase_if(chat.prompts.operator_queue,
                [&](const OperatorQueueEntry& e) { return e.sequence_id == sequence_id; });
  if (chat.prompts.operator_queue.size() != before) chat.record.save_requested = true;
}

void PanelPhoneLinkHost::pause_queue(bool paused) { panel_.visible().prompts.queue_paused = paused; }

void PanelPhoneLinkHost::change_drafts(std::vector<phone_link::DraftOp> ops) {
  apply_phone_draft_ops(panel_.services, panel_.phone, panel_.shown(), std::move(ops), workspace_);
}

void PanelPhoneLinkHost::resume_mission(const std::string& id) {
  PanelMissionViewsHost missions(panel_);
  if (workspace_) agent_panel::resume_mission(missions, *workspace_, id);
}

void PanelPhoneLinkHost::merge_campaign(const std::string& id) {
  if (!workspace_) return;
  start_campaign_shipping(panel_.services, panel_.shipping, panel_.open_sessions(), *workspace_, id, false);
}

void PanelPhoneLinkHost::start_campaign(const std::string& id) {
  if (!workspace_) return;
  (void)campaigns::launch_campaign_mission(panel_.services, panel_.shown(), *workspace_, id, true, "campaign start");
}

void PanelPhoneLinkHost::abort_campaign(const std::string& id) {
  if (workspace_) abort_campaign_from_panel(panel_.services, panel_.visible(), *workspace_, id);
}

void PanelPhoneLinkHost::launch_test(const std::string& campaign_id) {
  queue_system_prompt(panel_.services, panel_.visible(), campaigns::launch_test_label(campaign_id),
                      campaigns::launch_test_prompt(campaign_id));
}

void PanelPhoneLinkHost::draft_pr(const std::string& campaign_id) {
  if (workspace_) open_campaign_draft_pr(panel_.services, panel_.shown(), *workspace_, campaign_id);
}

void PanelPhoneLinkHost::kill_job(std::uint64_t job_id) {
  PanelServices& svc = panel_.services;
  if (!workspace_ || !svc.run_services || svc.run_services->jobs == nullptr || !inbox_) return;
  (void)phone_kill_bg_job(panel_.phone, *svc.run_services->jobs, panel_.visible(), *workspace_, job_id, *inbox_,
                          phone_pool(svc));
}

void PanelPhoneLinkHost::sign_in(const std::string& provider) {
  std::shared_ptr<credentials::PhoneHubServices> services = inbox_ ? inbox_->sign_in_services() : nullptr;
  if (!services) return;
  ui::Context ctx = panel_.services.ctx;
  PanelAccountHost accounts(panel_);
  if (take_phone_sign_in_request(accounts, provider, std::move(services), ctx) == PhoneSignInOutcome::Busy) {
    tell_phone(std::string(kGrokSignInBusy));
  }
}

void PanelPhoneLinkHost::resync() { panel_.phone.resync_asked = true; }

void PanelPhoneLinkHost::reply(phone_link::PhoneReplies r) {
  PanelServices& svc = panel_.services;
  PanelPhoneState& phone = panel_.phone;
  const bool foreground = panel_.visible().foreground_flag->load();
  // The file diff, the statistics and the MCP page read files, run git and
  // write the secret store: one pool job answers them in this order.
  PhoneReplyWork replies;
  replies.workspace = workspace_;
  if (workspace_) replies.file_diff = std::move(r.file_diff);
  replies.progress = r.progress && foreground;
  if (r.draft && foreground) {
    // The file read and the re-encoding run on the pool; the reply goes to
    // the phones when the job ends.
    const std::uint64_t id = *r.draft;
    std::shared_ptr<std::atomic<int>> jobs = phone.draft_jobs;
    jobs->fetch_add(1);
    // Read drafts answer from the window's own list, which holds what the
    // file will once the pause after the last change is over.
    std::optional<files::PromptDraft> held;
    const ProjectSession& project = panel_.shown();
    const bool read = workspace_ && project.drafts_store.ready();
    if (read) {
      if (const auto at = phone_draft_index(project.prompt_drafts, id)) held = project.prompt_drafts[*at];
    }
    phone_pool(svc).post([inbox = inbox_, workspace = workspace_, id, jobs, read, held = std::move(held)] {
      agent::ev::Draft reply;
      if (held) {
        reply = phone_draft_reply_of(*held);
      } else if (read) {
        reply.id = id;
      } else {
        reply = phone_draft_reply(workspace, id);
      }
      if (inbox) inbox->publish(agent::AgentEvent{std::move(reply)});
      jobs->fetch_sub(1);
    });
  }
  if (workspace_) {
    replies.get_mcp_hub = r.mcp_hub;
    replies.mcp_secret = std::move(r.mcp_secret);
    replies.add_mcp_server = std::move(r.add_mcp_server);
  }
  post_phone_replies(panel_.phone, panel_.services, inbox_, std::move(replies));
}

void PanelPhoneLinkHost::tell_phone(std::string text) {
  if (inbox_) inbox_->publish(agent::AgentEvent{agent::ev::Notice{std::move(text)}});
}

app::CommandList& PanelPhoneLinkHost::commands() { return *panel_.commands; }

std::vector<stdfs::path> PanelPhoneLinkHost::own_projects() const {
  std::vector<stdfs::path> known = own_projects_;
  if (workspace_) known.push_back(*workspace_);
  return known;
}

PanelServices& PanelPhoneLinkHost::services() { return panel_.services; }

PanelPhoneState& PanelPhoneLinkHost::phone_state() { return panel_.phone; }

ProjectSession& PanelPhoneLinkHost::shown_project() { return panel_.shown(); }

CampaignCardLookups& PanelPhoneLinkHost::campaign_facts() { return panel_.campaign_views.facts; }

std::vector<review_queue::ReviewItem> PanelPhoneLinkHost::review_items(const std::optional<stdfs::path>& workspace,
                                                                       double now) {
  return build_review_queue(panel_.review_parts(), workspace, now);
}

std::string PanelPhoneLinkHost::chat_label(const ChatChannel& chat) const { return channel_label(chat); }

void PanelPhoneLinkHost::send_full_resync(std::string_view grok_model) {
  phone_full_resync(panel_.services, panel_.phone, panel_.visible(), panel_.file_list.file_index,
                    panel_.file_list.file_index_loading, panel_.model_lists, &phone_slash_catalog, inbox_, workspace_,
                    grok_model);
}

bool phone_switch_session(ProjectSession& project, std::uint64_t id) {
  if (id == project.visible.channel_id) return false;
  for (std::size_t i = 0; i < project.channels.size(); ++i) {
    if (project.channels[i].channel_id != id) continue;
    switch_to_channel(project, i);
    return true;
  }
  return false;
}

void PanelPhoneLinkHost::take_frames() {
  if (!inbox_) return;
  phone_link::apply_phone_frames(*this, inbox_->take_frames());
}

void PanelPhoneLinkHost::take_window_frames() {
  if (!inbox_) return;
  std::vector<remote::ClientFrame> frames = inbox_->take_window_frames();
  if (frames.empty()) return;
  phone_link::apply_phone_frames(*this, std::move(frames));
}

}  // namespace vessarin::agent_panel
