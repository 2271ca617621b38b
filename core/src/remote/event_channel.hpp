// The event channel to paired phones and the one way events reach it.
//
// `EventChannel` is a bounded broadcast ring of shared frame texts: every
// text sent goes to every subscriber that exists at that moment, in sending
// order, and a subscriber starts at the tail (nothing earlier is replayed).
// The ring keeps the newest `capacity` texts; a subscriber that falls further
// behind loses the oldest, and its next receive says how many. Sending never
// waits: not for a lock held by a reader's work, not for a slow phone, not
// for a waker (wakers run after the lock is released, on the sender's
// thread, and must only schedule the read, as the phone server posts it to
// its own loop). The application holds the channel; the phone server's
// sessions and relay links hold subscriptions.
//
// `publish_event` writes an event once as an Event frame text and sends it,
// however many phones listen, and does nothing at all while none does.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "agent/model/events.hpp"
#include "credentials/phone_hub.hpp"
#include "remote/frames.hpp"
#include "util/result.hpp"

namespace vessarin::remote {

inline constexpr std::size_t kEventChannelCapacity = 512;

// What one receive gives: nothing yet, the next text, the count of texts lost
// since the last receive (the following receive gives the oldest text still
// held), or the end (the channel closed and every text held for this
// subscriber was read).
struct ChannelEmpty {
  bool operator==(const ChannelEmpty&) const = default;
};
struct ChannelText {
  std::shared_ptr<const std::string> text;
};
struct ChannelLagged {
  std::uint64_t missed = 0;
  bool operator==(const ChannelLagged&) const = default;
};
struct ChannelClosed {
  bool operator==(const ChannelClosed&) const = default;
};
using ChannelReceive = std::variant<ChannelEmpty, ChannelText, ChannelLagged, ChannelClosed>;

namespace detail {
struct ChannelCore;
struct ChannelSubscriber;
}  // namespace detail

// One phone's place in the channel. Dropping it ends the subscription.
class EventSubscription {
 public:
  EventSubscription(EventSubscription&&) noexcept = default;
  EventSubscription& operator=(EventSubscription&& other) noexcept;
  EventSubscription(const EventSubscription&) = delete;
  EventSubscription& operator=(const EventSubscription&) = delete;
  ~EventSubscription();

  // Never waits. After ChannelEmpty the subscriber's waker runs once the
  // next text arrives (or the channel closes); a reader woken reads until
  // ChannelEmpty again, since a wake stands for any number of texts.
  ChannelReceive try_receive();

 private:
  friend class EventChannel;
  EventSubscription(std::shared_ptr<detail::ChannelCore> core, std::shared_ptr<detail::ChannelSubscriber> sub);
  void leave();

  std::shared_ptr<detail::ChannelCore> core_;
  std::shared_ptr<detail::ChannelSubscriber> sub_;
};

class EventChannel {
 public:
  explicit EventChannel(std::size_t capacity = kEventChannelCapacity);
  // Closes the channel: subscriptions still held read what is left, then
  // ChannelClosed.
  ~EventChannel();
  EventChannel(const EventChannel&) = delete;
  EventChannel& operator=(const EventChannel&) = delete;

  // A subscriber at the tail. `waker` (may be empty) runs after a send that
  // gives this subscriber a text while it had found the ring empty, or had
  // not read yet, and at close.
  EventSubscription subscribe(std::function<void()> waker);

  // Puts the text into the ring for every current subscriber; false (and the
  // text is released) when there is none or the channel is closed. Safe from
  // any number of threads at once; never waits for a reader.
  bool send(std::shared_ptr<const std::string> text);

  std::size_t subscriber_count() const;
  // True while at least one subscriber exists; shared with readers that test
  // it at every event (a run's sink). Only the channel writes it.
  const std::shared_ptr<std::atomic<bool>>& has_subscribers() const { return has_subscribers_; }

  void close();
  bool closed() const;

 private:
  std::shared_ptr<detail::ChannelCore> core_;
  std::shared_ptr<std::atomic<bool>> has_subscribers_;
};

// Writes a ServerFrame as its text (write_server_frame in production; tests
// count its calls).
using FrameWriter = std::function<Result<std::string>(const ServerFrame&)>;

// Sends the event to every subscribed phone: with no subscriber it returns
// at once (no copy, no writing); otherwise it writes a copy of the event once
// as an Event frame and sends the text. A frame that cannot be written is
// dropped; a send the channel refuses (the last phone just left, or the
// channel closed) is ignored. Never fails towards the caller, never waits.
void publish_event(EventChannel& channel, const agent::AgentEvent& event);
void publish_event(EventChannel& channel, const agent::AgentEvent& event, const FrameWriter& write);

// The sign-ins' phone events as agent events (the same fields).
agent::AgentEvent agent_event_of(const credentials::PhoneAuthEvent& event);

// What a sign-in hands its phone events to: publish_event on the channel.
class ChannelPhoneHubServices final : public credentials::PhoneHubServices {
 public:
  explicit ChannelPhoneHubServices(std::shared_ptr<EventChannel> channel) : channel_(std::move(channel)) {}
  void publish(const credentials::PhoneAuthEvent& event) override;

 private:
  std::shared_ptr<EventChannel> channel_;
};

}  // namespace vessarin::remote
