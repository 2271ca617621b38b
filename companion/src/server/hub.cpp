/*
 * Routes each decoded phone frame either straight into a handle of the shown run or onto the queue
 * the window drains. dispatch_client_frame holds the hub's lock while Apply picks the arm for the
 * frame's type, then calls the change callback with the lock released. The setters swap the
 * handles under that same lock, so a frame sees either the old run's controls or the new ones, not
 * a mixture.
 */
#include "server/hub.hpp"

#include "util/text.hpp"

namespace vessarin::remote::mod {

namespace {

// Returns an owned string, not a view, because callers assign the result over the very text it was
// trimmed from.
std::optional<std::string> trimmed_unless_empty(std::string_view value) {
  const std::string_view trimmed = text::trim(value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

// Run under the hub's lock: Answer, Steer and Cancel reach the run at once;
// every other frame joins the queue as it came, but for the arms below,
// which trim what the phone typed and drop a frame left with nothing to act
// on.
struct PhoneHub::Apply {
  PhoneHub& hub;
  // Stays true for a frame dropped as empty; only the Answer, Steer and Cancel arms can clear it.
  bool taken = true;

  template <class Frame>
  void queue(Frame&& f) {
    hub.frames_->send(ClientFrame(std::forward<Frame>(f)));
  }
  // An id-like text: trimmed, and the frame dropped when that leaves nothing.
  template <class Frame>
  void queue_trimmed(Frame& f, std::string& id) {
    // "  m7 " is queued as "m7", while "   " returns here and still counts as taken.
    std::optional<std::string> value = trimmed_unless_empty(id);
    if (!value) return;
    id = std::move(*value);
    queue(std::move(f));
  }

  // Catches the frame types without an overload below, since a non-template overload wins an equal
  // match. client::Prompt comes this way, so its text is queued untrimmed.
  template <class Frame>
  void operator()(Frame& f) {
    queue(std::move(f));
  }
  void operator()(client::Answer& f) {
    // Only a question the shown run asks; there is no fallback slot (see
    // set_run_controls).
    const auto ask = hub.asks_.find(f.id);
    // An id mapped to a null slot is treated like an unknown id.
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
  // "Grok" and "GROK" are both queued as "grok", so the window has one spelling to compare.
  void operator()(client::Reauthenticate& f) {
    if (text::equals_ignore_ascii_case(f.provider, "grok")) queue(client::Reauthenticate{"grok"});
  }
  void operator()(client::FocusMission& f) { queue_trimmed(f, f.id); }
  void operator()(client::ResumeMission& f) { queue_trimmed(f, f.id); }
  void operator()(client::CampaignMerge& f) { queue_trimmed(f, f.id); }
  void operator()(client::StartCampaign& f) { queue_trimmed(f, f.id); }
  void operator()(client::FocusCampaign& f) { queue_trimmed(f, f.id); }
  void operator()(client::CampaignLaunchTest& f) { queue_trimmed(f, f.id); }
  void operator()(client::CampaignDraftPr& f) { queue_trimmed(f, f.id); }
  void operator()(client::AbortCampaign& f) { queue_trimmed(f, f.id); }
  void operator()(client::CommitSourceControl& f) { queue_trimmed(f, f.message); }
  void operator()(client::GetFileDiff& f) { queue_trimmed(f, f.path); }
  void operator()(client::QueuePrompt& f) {
    std::string body(text::trim(f.text));
    // Images alone are enough: the frame is then queued with an empty text.
    if (body.empty() && f.images.empty()) return;
    queue(client::QueuePrompt{std::move(body), std::move(f.images)});
  }
  void operator()(client::DraftAdd& f) {
    std::string body(text::trim(f.text));
    if (body.empty() && f.images.empty()) return;
    queue(client::DraftAdd{std::move(body), std::move(f.images)});
  }
  void operator()(client::SetMcpSecret& f) {
    std::optional<std::string> name = trimmed_unless_empty(f.name);
    // The value is trimmed only for this test and queued exactly as typed, outer spaces included.
    if (!name || text::trim(f.value).empty()) return;
    queue(client::SetMcpSecret{std::move(*name), std::move(f.value)});
  }
  void operator()(client::AddMcpServer& f) {
    std::optional<std::string> name = trimmed_unless_empty(f.name);
    if (!name) return;
    f.name = std::move(*name);
    queue(std::move(f));
  }
};

bool dispatch_client_frame(PhoneHub& hub, ClientFrame frame) {
  std::shared_ptr<const PhoneHub::ChangeCallback> callback;
  bool taken = true;
  {
    std::lock_guard lock(hub.mu_);
    PhoneHub::Apply apply{hub};
    // Both arguments are lvalues: the arms may move texts out of the frame, and `taken` is set on
    // this object rather than on a copy.
    std::visit(apply, frame);
    taken = apply.taken;
    // Holding a shared pointer keeps the function alive if set_change_callback replaces it during
    // the call. The call waits for the unlock because the mutex is not recursive: a callback that
    // asks for project() would otherwise deadlock.
    callback = hub.change_callback_;
  }
  if (callback && *callback) (*callback)();
  return taken;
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

// A null `steer` is accepted; a Steer frame then reports false while Cancel still works.
void PhoneHub::set_run_controls(CancelFlag cancel, std::shared_ptr<SteeringTexts> steer,
                                std::shared_ptr<AnswerSlot> answer) {
  std::lock_guard lock(mu_);
  cancel_ = std::move(cancel);
  steer_ = std::move(steer);
  answer_ = std::move(answer);
}

// Leaves the asks in place: an Answer can still reach their slots until set_asks replaces the map.
void PhoneHub::clear_run_controls() {
  std::lock_guard lock(mu_);
  cancel_.reset();
  steer_.reset();
  answer_.reset();
}

bool PhoneHub::prompts_waiting() const {
  // Takes no hub lock, as the frames_ pointer is never reassigned. Only client::Prompt counts; a
  // waiting QueuePrompt does not.
  return frames_->any_queued([](const ClientFrame& f) { return std::holds_alternative<client::Prompt>(f); });
}

bool PhoneHub::has_run_controls() const {
  std::lock_guard lock(mu_);
  // The stop flag stands for the whole set, since the three are set and cleared together.
  return cancel_.has_value();
}

void PhoneHub::set_change_callback(ChangeCallback callback) {
  // An empty function becomes a null pointer. The allocation happens before the lock and the swap,
  // so if it throws the earlier callback stays installed.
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
  if (callback && *callback) (*callback)();
}

std::optional<std::filesystem::path> CurrentWorkspaceSlot::current_workspace() const {
  std::lock_guard lock(mu_);
  return folder_;
}

void CurrentWorkspaceSlot::set_current_workspace(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(mu_);
  folder_ = std::move(folder);
}

}  // namespace vessarin::remote::mod
