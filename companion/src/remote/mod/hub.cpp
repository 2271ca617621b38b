/*
 * Turns each decoded phone frame into a change of the hub's record and lets the window's thread
 * take what has gathered. dispatch_client_frame locks the hub, visits the frame with Apply, and
 * calls the change callback once the lock is released. Many frames only fill a field of the
 * waiting requests, while Answer, Steer and Cancel act through handles that set_asks and
 * set_run_controls must have installed before. take_all swaps the waiting requests for an empty
 * record under the same lock, so a frame lands either in the batch taken or in the next one.
 */
#include "remote/mod/hub.hpp"

#include "util/text.hpp"

namespace vessarin::remote::mod {

namespace {

std::optional<std::string> trimmed_unless_empty(std::string_view value) {
  const std::string_view trimmed = text::trim(value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

// One arm per frame, run under the hub's lock. Each arm either changes one
// field with a single operation that leaves it as it was when it throws, or
// builds the new value first and then moves it in.
struct PhoneHub::Apply {
  PhoneHub& hub;
  // Initialised from `hub`, so it must stay declared after it: members are initialised in
  // declaration order.
  PhoneRequests& r = hub.requests_;
  // Only the Answer, Steer and Cancel arms change this. A frame ignored for blank text still
  // counts as taken.
  bool taken = true;

  // An id-like text: trimmed, and ignored when that leaves nothing.
  static void id_into(std::optional<std::string>& field, const std::string& id) {
    // A blank id leaves an earlier request of the same kind waiting instead of wiping it.
    if (auto value = trimmed_unless_empty(id)) field = std::move(*value);
  }

  void operator()(client::Prompt& f) { r.prompts.push_back(std::move(f)); }
  void operator()(client::Answer& f) {
    // Only a question the shown run asks; there is no fallback slot (see
    // set_run_controls).
    const auto ask = hub.asks_.find(f.id);
    // An id listed with a null slot is treated like an id that was not asked.
    if (ask == hub.asks_.end() || !ask->second) {
      taken = false;
      return;
    }
    ask->second->put(std::move(f.text));
  }
  void operator()(client::Steer& f) {
    taken = hub.steer_ != nullptr;
    if (hub.steer_) hub.steer_->push(std::move(f.text));
  }
  void operator()(client::Cancel&) {
    taken = hub.cancel_.has_value();
    if (hub.cancel_) hub.cancel_->cancel();
  }
  void operator()(client::SetMode& f) { r.mode = std::move(f.mode); }
  void operator()(client::SetModel& f) { r.model = std::move(f); }
  void operator()(client::SetProject& f) { r.project_root = std::move(f.root); }
  void operator()(client::SetReasoningEffort& f) { r.reasoning_effort = std::move(f.effort); }
  void operator()(client::Reauthenticate& f) {
    // Stored in one spelling whatever case the phone sent. Another provider's name changes
    // nothing.
    if (text::equals_ignore_ascii_case(f.provider, "grok")) r.reauthenticate = std::string("grok");
  }
  void operator()(client::FocusMission& f) { id_into(r.focus_mission, f.id); }
  void operator()(client::ResumeMission& f) { id_into(r.resume_mission, f.id); }
  void operator()(client::CampaignMerge& f) { id_into(r.campaign_merge, f.id); }
  void operator()(client::StartCampaign& f) { id_into(r.start_campaign, f.id); }
  void operator()(client::FocusCampaign& f) { id_into(r.focus_campaign, f.id); }
  void operator()(client::CampaignLaunchTest& f) { id_into(r.campaign_launch_test, f.id); }
  void operator()(client::CampaignDraftPr& f) { id_into(r.campaign_draft_pr, f.id); }
  void operator()(client::AbortCampaign& f) { id_into(r.abort_campaign, f.id); }
  void operator()(client::Resync&) { r.resync = true; }
  void operator()(client::SwitchSession& f) { r.switch_session = f.seq; }
  void operator()(client::QueuePrompt& f) {
    std::string body(text::trim(f.text));
    // Images alone are enough for a prompt; only one with neither text nor images is dropped.
    if (body.empty() && f.images.empty()) return;
    r.queued_prompts.push_back(PendingPrompt{std::move(body), std::move(f.images)});
  }
  void operator()(client::Dequeue& f) { r.dequeued.push_back(f.id); }
  void operator()(client::SetQueuePaused& f) { r.queue_paused = f.paused; }
  // All draft operations share one list, which keeps their order across kinds: an edit sent before
  // a move is also taken before it.
  void operator()(client::DraftAdd& f) {
    std::string body(text::trim(f.text));
    if (body.empty() && f.images.empty()) return;
    r.draft_ops.emplace_back(draft_op::Add{std::move(body), std::move(f.images)});
  }
  void operator()(client::DraftEdit& f) { r.draft_ops.emplace_back(std::move(f)); }
  void operator()(client::DraftRemove& f) { r.draft_ops.emplace_back(f); }
  void operator()(client::DraftMove& f) { r.draft_ops.emplace_back(f); }
  void operator()(client::DraftRun& f) { r.draft_ops.emplace_back(f); }
  void operator()(client::SyncSourceControl&) { r.sync_source_control = true; }
  void operator()(client::StageAllSourceControl&) { r.stage_all_source_control = true; }
  // The message follows the rule for ids: it is trimmed, and a blank one requests no commit.
  void operator()(client::CommitSourceControl& f) { id_into(r.commit_message, f.message); }
  void operator()(client::GetFileDiff& f) { id_into(r.file_diff, f.path); }
  void operator()(client::KillBgJob& f) { r.kill_bg_job = f.id; }
  void operator()(client::GetProgress&) { r.progress_requested = true; }
  void operator()(client::GetDraft& f) { r.get_draft = f.id; }
  void operator()(client::GetMcpHub&) { r.mcp_hub_requested = true; }
  void operator()(client::SetMcpSecret& f) {
    std::optional<std::string> name = trimmed_unless_empty(f.name);
    // The value is trimmed only for this test. It is stored as sent, with any spaces around it.
    if (!name || text::trim(f.value).empty()) return;
    r.mcp_secret = McpSecretRequest{std::move(*name), std::move(f.value)};
  }
  void operator()(client::AddMcpServer& f) {
    std::optional<std::string> name = trimmed_unless_empty(f.name);
    if (!name) return;
    // The trimmed name goes back into the frame first, because the next line moves the whole frame
    // into the request.
    f.name = std::move(*name);
    r.add_mcp_server = std::move(f);
  }
};

bool dispatch_client_frame(PhoneHub& hub, ClientFrame frame) {
  std::shared_ptr<const PhoneHub::ChangeCallback> callback;
  bool taken = true;
  {
    std::lock_guard lock(hub.mu_);
    PhoneHub::Apply apply{hub};
    // `apply` is passed as an lvalue so that `taken` can be read afterwards, and `frame` is this
    // function's own copy, so the arms may move its texts out.
    std::visit(apply, frame);
    taken = apply.taken;
    // Copying the pointer keeps the callback alive if another thread replaces it during the call.
    // It also cannot throw, so a recorded frame is not followed by a failure here.
    callback = hub.change_callback_;
  }
  if (callback && *callback) (*callback)();
  return taken;
}

PhoneRequests PhoneHub::take_all() {
  std::lock_guard lock(mu_);
  return std::exchange(requests_, PhoneRequests{});
}

void PhoneHub::set_project(std::optional<std::string> name) {
  std::lock_guard lock(mu_);
  project_ = std::move(name);
}

std::optional<std::string> PhoneHub::project() const {
  std::lock_guard lock(mu_);
  return project_;
}

void PhoneHub::set_asks(PhoneAsks asks) {
  std::lock_guard lock(mu_);
  asks_ = std::move(asks);
}

// Leaves the asks as they are, as clear_run_controls does; they change only through set_asks.
void PhoneHub::set_run_controls(CancelFlag cancel, std::shared_ptr<SteeringTexts> steer,
                                std::shared_ptr<AnswerSlot> answer) {
  std::lock_guard lock(mu_);
  cancel_ = std::move(cancel);
  steer_ = std::move(steer);
  answer_ = std::move(answer);
}

void PhoneHub::clear_run_controls() {
  std::lock_guard lock(mu_);
  cancel_.reset();
  steer_.reset();
  answer_.reset();
}

bool PhoneHub::prompts_waiting() const {
  std::lock_guard lock(mu_);
  // Looks at direct prompts only; entries in queued_prompts do not count.
  return !requests_.prompts.empty();
}

bool PhoneHub::has_run_controls() const {
  std::lock_guard lock(mu_);
  // The stop flag stands for all three handles: set_run_controls always fills it, while the two
  // pointers may be null.
  return cancel_.has_value();
}

void PhoneHub::set_change_callback(ChangeCallback callback) {
  // Allocated before locking, so a failure leaves the installed callback in place. An empty
  // function becomes a null pointer, which the callers test for.
  auto held = callback ? std::make_shared<const ChangeCallback>(std::move(callback)) : nullptr;
  std::lock_guard lock(mu_);
  change_callback_ = std::move(held);
}

void PhoneHub::notify_change() {
  std::shared_ptr<const ChangeCallback> callback;
  {
    std::lock_guard lock(mu_);
    callback = change_callback_;
  }
  // Runs on the thread that called notify_change, with the hub unlocked; the mutex is not
  // recursive, so a callback that uses the hub would otherwise block.
  if (callback && *callback) (*callback)();
}

std::optional<std::filesystem::path> CurrentWorkspaceSlot::current_workspace() const {
  std::lock_guard lock(mu_);
  // Returns a copy made under the lock, so a route keeps its folder value even if the project
  // changes meanwhile.
  return folder_;
}

void CurrentWorkspaceSlot::set_current_workspace(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(mu_);
  folder_ = std::move(folder);
}

}  // namespace vessarin::remote::mod
