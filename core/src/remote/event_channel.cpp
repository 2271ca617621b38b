#include "remote/event_channel.hpp"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace vessarin::remote {

namespace detail {

struct ChannelSubscriber {
  std::uint64_t next = 0;  // sequence number of the next text it reads
  // Its waker is due at the next send: it found the ring empty (or has not
  // read yet) and no send has woken it since.
  bool armed = true;
  std::shared_ptr<const std::function<void()>> waker;
};

struct ChannelCore {
  explicit ChannelCore(std::size_t cap) : ring(std::max<std::size_t>(cap, 1)) {}

  // Subscriber count and flag follow `subs`; called under `mu`.
  void counted() {
    count.store(subs.size());
    flag->store(!subs.empty() && !closed);
  }

  mutable std::mutex mu;
  std::vector<std::shared_ptr<const std::string>> ring;  // slot of text n: n % ring.size()
  std::uint64_t tail = 0;                                // sequence number of the next text sent
  std::vector<std::shared_ptr<ChannelSubscriber>> subs;
  bool closed = false;
  std::atomic<std::size_t> count{0};  // read without the lock: a hint that saves work
  std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace detail

namespace {

using Wakers = std::vector<std::shared_ptr<const std::function<void()>>>;

void run(const Wakers& wakers) {
  for (const auto& waker : wakers) (*waker)();
}

}  // namespace

EventSubscription::EventSubscription(std::shared_ptr<detail::ChannelCore> core,
                                     std::shared_ptr<detail::ChannelSubscriber> sub)
    : core_(std::move(core)), sub_(std::move(sub)) {}

EventSubscription& EventSubscription::operator=(EventSubscription&& other) noexcept {
  if (this != &other) {
    leave();
    core_ = std::move(other.core_);
    sub_ = std::move(other.sub_);
  }
  return *this;
}

EventSubscription::~EventSubscription() { leave(); }

void EventSubscription::leave() {
  if (!core_ || !sub_) return;
  detail::ChannelCore& core = *core_;
  // The texts held go once nobody can read them; they are released after
  // the lock, so a send meanwhile is not held up by the freeing.
  std::vector<std::shared_ptr<const std::string>> released;
  {
    std::lock_guard lock(core.mu);
    std::erase(core.subs, sub_);
    if (core.subs.empty()) {
      released.resize(core.ring.size());
      released.swap(core.ring);
    }
    core.counted();
  }
  sub_.reset();
  core_.reset();
}

ChannelReceive EventSubscription::try_receive() {
  if (!core_ || !sub_) return ChannelClosed{};
  detail::ChannelCore& core = *core_;
  detail::ChannelSubscriber& sub = *sub_;
  std::lock_guard lock(core.mu);
  const std::uint64_t cap = core.ring.size();
  const std::uint64_t oldest = core.tail > cap ? core.tail - cap : 0;
  if (sub.next < oldest) {
    const std::uint64_t missed = oldest - sub.next;
    sub.next = oldest;
    return ChannelLagged{missed};
  }
  if (sub.next < core.tail) {
    ChannelText out{core.ring[sub.next % cap]};
    ++sub.next;
    return out;
  }
  if (core.closed) return ChannelClosed{};
  sub.armed = true;
  return ChannelEmpty{};
}

EventChannel::EventChannel(std::size_t capacity) : core_(std::make_shared<detail::ChannelCore>(capacity)) {
  has_subscribers_ = core_->flag;
}

EventChannel::~EventChannel() { close(); }

EventSubscription EventChannel::subscribe(std::function<void()> waker) {
  auto sub = std::make_shared<detail::ChannelSubscriber>();
  if (waker) sub->waker = std::make_shared<const std::function<void()>>(std::move(waker));
  {
    std::lock_guard lock(core_->mu);
    sub->next = core_->tail;
    core_->subs.push_back(sub);
    core_->counted();
  }
  return EventSubscription(core_, std::move(sub));
}

bool EventChannel::send(std::shared_ptr<const std::string> text) {
  if (!text) return false;
  Wakers wake;
  std::shared_ptr<const std::string> oldest;
  {
    std::lock_guard lock(core_->mu);
    if (core_->closed || core_->subs.empty()) return false;
    auto& slot = core_->ring[core_->tail % core_->ring.size()];
    oldest = std::move(slot);
    slot = std::move(text);
    ++core_->tail;
    for (const auto& sub : core_->subs) {
      if (sub->armed && sub->waker) wake.push_back(sub->waker);
      sub->armed = false;
    }
  }
  oldest.reset();
  run(wake);
  return true;
}

std::size_t EventChannel::subscriber_count() const { return core_->count.load(); }

void EventChannel::close() {
  Wakers wake;
  {
    std::lock_guard lock(core_->mu);
    if (core_->closed) return;
    core_->closed = true;
    core_->counted();
    for (const auto& sub : core_->subs) {
      if (sub->waker) wake.push_back(sub->waker);
      sub->armed = false;
    }
  }
  run(wake);
}

bool EventChannel::closed() const {
  std::lock_guard lock(core_->mu);
  return core_->closed;
}

void publish_event(EventChannel& channel, const agent::AgentEvent& event) {
  publish_event(channel, event, [](const ServerFrame& frame) { return write_server_frame(frame); });
}

void publish_event(EventChannel& channel, const agent::AgentEvent& event, const FrameWriter& write) {
  // No phone: nothing is copied or written, so a desktop without phones pays
  // nothing per event. The count is a hint; the send decides again.
  if (channel.subscriber_count() == 0) return;
  Result<std::string> text = write(ServerFrame(Event{event}));
  if (!text) return;
  (void)channel.send(std::make_shared<const std::string>(std::move(*text)));
}

agent::AgentEvent agent_event_of(const credentials::PhoneAuthEvent& event) {
  namespace ev = agent::ev;
  if (const auto* code = std::get_if<credentials::DeviceAuthorizationEvent>(&event)) {
    return ev::DeviceAuthorization{code->provider, code->verification_uri, code->verification_uri_complete,
                                   code->user_code, code->expires_in};
  }
  if (const auto* status = std::get_if<credentials::ProviderAuthStatusEvent>(&event)) {
    return ev::ProviderAuthStatus{status->provider, status->connected};
  }
  const auto& done = std::get<credentials::DeviceAuthorizationCompleteEvent>(event);
  return ev::DeviceAuthorizationComplete{done.provider, done.ok, done.message};
}

void ChannelPhoneHubServices::publish(const credentials::PhoneAuthEvent& event) {
  if (channel_->subscriber_count() == 0) return;
  publish_event(*channel_, agent_event_of(event));
}

}  // namespace vessarin::remote
