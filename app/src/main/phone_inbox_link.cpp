#include "main/phone_inbox_link.hpp"

#include <utility>
#include <vector>

#include "remote/event_channel.hpp"
#include "remote/mod/hub.hpp"

namespace vessarin::app {

namespace {

namespace ap = agent_panel;
namespace mod = remote::mod;

std::vector<ap::PhonePrompt> inbox_prompts(std::vector<mod::PendingPrompt> in) {
  std::vector<ap::PhonePrompt> out;
  out.reserve(in.size());
  for (mod::PendingPrompt& p : in) out.push_back(ap::PhonePrompt{std::move(p.text), std::move(p.images)});
  return out;
}

struct InboxDraftOp {
  ap::PhoneDraftOp operator()(mod::draft_op::Add& a) const { return ap::phone_draft::Add{std::move(a.text), std::move(a.images)}; }
  ap::PhoneDraftOp operator()(mod::draft_op::Edit& e) const {
    return ap::phone_draft::Edit{e.id, std::move(e.text), std::move(e.images), std::move(e.removed_positions)};
  }
  ap::PhoneDraftOp operator()(mod::draft_op::Remove& r) const { return ap::phone_draft::Remove{r.id}; }
  ap::PhoneDraftOp operator()(mod::draft_op::Move& m) const { return ap::phone_draft::Move{m.id, m.up}; }
  ap::PhoneDraftOp operator()(mod::draft_op::Run& r) const { return ap::phone_draft::Run{r.id}; }
};

class HubPhoneInbox final : public ap::PhoneInbox {
 public:
  HubPhoneInbox(std::shared_ptr<mod::PhoneHub> hub, std::shared_ptr<remote::EventChannel> events)
      : hub_(std::move(hub)), events_(std::move(events)) {}

  ap::PhoneCommands take_commands() override {
    using R = mod::PhoneRequests;
    mod::PhoneHub& h = *hub_;
    ap::PhoneCommands c;
    c.mode = h.take(&R::mode);
    c.effort = h.take(&R::reasoning_effort);
    c.focus_mission = h.take(&R::focus_mission);
    c.switch_session = h.take(&R::switch_session);
    c.queue_prompts = inbox_prompts(h.take(&R::queued_prompts));
    c.dequeue = h.take(&R::dequeued);
    c.queue_paused = h.take(&R::queue_paused);
    for (mod::DraftOp& op : h.take(&R::draft_ops)) c.draft_ops.push_back(std::visit(InboxDraftOp{}, op));
    c.resume_mission = h.take(&R::resume_mission);
    c.campaign_merge = h.take(&R::campaign_merge);
    c.start_campaign = h.take(&R::start_campaign);
    c.abort_campaign = h.take(&R::abort_campaign);
    c.focus_campaign = h.take(&R::focus_campaign);
    c.campaign_launch_test = h.take(&R::campaign_launch_test);
    c.campaign_draft_pr = h.take(&R::campaign_draft_pr);
    c.file_diff = h.take(&R::file_diff);
    c.kill_bg_job = h.take(&R::kill_bg_job);
    c.get_progress = h.take(&R::progress_requested);
    c.get_draft = h.take(&R::get_draft);
    c.get_mcp_hub = h.take(&R::mcp_hub_requested);
    if (std::optional<mod::McpSecretRequest> s = h.take(&R::mcp_secret)) {
      c.mcp_secret = ap::PhoneMcpSecret{std::move(s->name), std::move(s->value)};
    }
    if (std::optional<remote::mod::client::AddMcpServer> a = h.take(&R::add_mcp_server)) {
      c.add_mcp_server = ap::PhoneMcpServer{std::move(a->name), std::move(a->command), std::move(a->args),
                                            std::move(a->url), std::move(a->env)};
    }
    if (std::optional<mod::ModelRequest> m = h.take(&R::model)) {
      c.model = ap::PhoneModelPick{std::move(m->key), std::move(m->model)};
    }
    return c;
  }

  std::vector<ap::PhonePrompt> take_prompts() override { return inbox_prompts(hub_->take(&mod::PhoneRequests::prompts)); }
  bool prompts_waiting() const override { return hub_->prompts_waiting(); }

  void publish(const agent::AgentEvent& event) override { remote::publish_event(*events_, event); }
  std::size_t phone_count() const override { return events_->subscriber_count(); }
  bool take_resync() override { return hub_->take(&mod::PhoneRequests::resync); }
  void set_asks(ap::PhoneAskSlots asks) override { hub_->set_asks(mod::PhoneAsks(asks.begin(), asks.end())); }
  void set_run_handles(std::optional<ap::PhoneRunHandles> handles) override {
    if (handles) {
      hub_->set_run_controls(handles->cancel, handles->steering, handles->answer);
    } else {
      hub_->clear_run_controls();
    }
  }

 private:
  std::shared_ptr<mod::PhoneHub> hub_;
  std::shared_ptr<remote::EventChannel> events_;
};

}  // namespace

std::shared_ptr<ap::PhoneInbox> hub_phone_inbox(std::shared_ptr<mod::PhoneHub> hub,
                                               std::shared_ptr<remote::EventChannel> events) {
  return std::make_shared<HubPhoneInbox>(std::move(hub), std::move(events));
}

}  // namespace vessarin::app
