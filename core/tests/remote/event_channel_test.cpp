// The event channel to paired phones: the ring (what a slow phone loses, what
// a late one sees, the end after a close), wakers that run once the lock is
// free and only when a reader waits, sends that never wait, publish_event's
// single writing (and none without a phone), the sign-ins' events in their
// phone form, and publishers and readers on many threads at once.
#include "remote/event_channel.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/json.hpp"

namespace vessarin::remote {
namespace {

std::shared_ptr<const std::string> text(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

// The text a receive gave, or a word for what it gave instead.
std::string shown(const ChannelReceive& r) {
  if (const auto* t = std::get_if<ChannelText>(&r)) return *t->text;
  if (const auto* lag = std::get_if<ChannelLagged>(&r)) return "lagged " + std::to_string(lag->missed);
  if (std::holds_alternative<ChannelClosed>(r)) return "closed";
  return "empty";
}

TEST(EventChannel, ASlowPhoneLosesTheOldestAndIsToldHowMany) {
  EventChannel channel;
  EventSubscription slow = channel.subscribe({});
  for (int i = 0; i < 513; ++i) ASSERT_TRUE(channel.send(text(std::to_string(i))));
  EXPECT_EQ(shown(slow.try_receive()), "lagged 1");
  EXPECT_EQ(shown(slow.try_receive()), "1");
  for (int i = 2; i < 513; ++i) ASSERT_EQ(shown(slow.try_receive()), std::to_string(i));
  EXPECT_EQ(shown(slow.try_receive()), "empty");

  // Far behind: the count of every text lost, then the oldest still held.
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(channel.send(text("b" + std::to_string(i))));
  EXPECT_EQ(shown(slow.try_receive()), "lagged 1488");
  EXPECT_EQ(shown(slow.try_receive()), "b1488");
}

TEST(EventChannel, ALatePhoneGetsOnlyWhatWasSentAfterItCame) {
  EventChannel channel;
  EXPECT_FALSE(channel.send(text("nobody hears this")));
  EventSubscription early = channel.subscribe({});
  ASSERT_TRUE(channel.send(text("first")));
  EventSubscription late = channel.subscribe({});
  ASSERT_TRUE(channel.send(text("second")));
  EXPECT_EQ(shown(early.try_receive()), "first");
  EXPECT_EQ(shown(early.try_receive()), "second");
  EXPECT_EQ(shown(late.try_receive()), "second");
  EXPECT_EQ(shown(late.try_receive()), "empty");
}

TEST(EventChannel, TheSubscriberCountAndFlagFollowThePhones) {
  EventChannel channel;
  const auto flag = channel.has_subscribers();
  EXPECT_EQ(channel.subscriber_count(), 0U);
  EXPECT_FALSE(flag->load());
  {
    EventSubscription a = channel.subscribe({});
    EventSubscription b = channel.subscribe({});
    EXPECT_EQ(channel.subscriber_count(), 2U);
    EXPECT_TRUE(flag->load());
    EventSubscription moved = std::move(a);
    EXPECT_EQ(channel.subscriber_count(), 2U);
    b = channel.subscribe({});  // the old b leaves, the new one comes
    EXPECT_EQ(channel.subscriber_count(), 2U);
    ASSERT_TRUE(channel.send(text("held")));
  }
  EXPECT_EQ(channel.subscriber_count(), 0U);
  EXPECT_FALSE(flag->load());
  // Whoever comes next starts afresh.
  EventSubscription next = channel.subscribe({});
  EXPECT_EQ(shown(next.try_receive()), "empty");
}

TEST(EventChannel, AfterACloseReadersFinishWhatIsHeldThenHearTheEnd) {
  int woken = 0;
  auto channel = std::make_unique<EventChannel>();
  EventSubscription sub = channel->subscribe([&] { ++woken; });
  ASSERT_TRUE(channel->send(text("last words")));
  EXPECT_EQ(woken, 1);
  channel->close();
  EXPECT_EQ(woken, 2);  // a reader hears of the close even with a text unread
  EXPECT_TRUE(channel->closed());
  EXPECT_FALSE(channel->has_subscribers()->load());
  EXPECT_FALSE(channel->send(text("too late")));
  publish_event(*channel, agent::AgentEvent(agent::ev::Text{"after the close"}));
  channel->close();  // once is enough
  EXPECT_EQ(woken, 2);
  EXPECT_EQ(shown(sub.try_receive()), "last words");
  EXPECT_EQ(shown(sub.try_receive()), "closed");
  // A channel that goes closes too; a subscription still held outlives it.
  EventSubscription other = channel->subscribe({});
  EXPECT_EQ(shown(other.try_receive()), "closed");
  auto fresh = std::make_unique<EventChannel>();
  EventSubscription kept = fresh->subscribe({});
  fresh.reset();
  EXPECT_EQ(shown(kept.try_receive()), "closed");
}

TEST(EventChannel, AWakerRunsOutsideTheLockAndOnlyWhenItsReaderWaits) {
  EventChannel channel;
  std::vector<std::string> read;
  int wakes = 0;
  std::optional<EventSubscription> sub;
  // The waker reads at once, on the sender's thread: under the channel's
  // lock this would never return.
  sub.emplace(channel.subscribe([&] {
    ++wakes;
    for (;;) {
      ChannelReceive r = sub->try_receive();
      if (!std::holds_alternative<ChannelText>(r)) break;
      read.push_back(shown(r));
    }
    // A waker may also ask the channel.
    EXPECT_GE(channel.subscriber_count(), 2U);
  }));
  EventSubscription idle = channel.subscribe({});
  ASSERT_TRUE(channel.send(text("a")));
  ASSERT_TRUE(channel.send(text("b")));
  EXPECT_EQ(read, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(wakes, 2);

  // A reader that has not come back to an empty ring is not woken again:
  // one wake stands for every text since.
  int lazy_wakes = 0;
  EventSubscription lazy = channel.subscribe([&] { ++lazy_wakes; });
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(channel.send(text("c" + std::to_string(i))));
  EXPECT_EQ(lazy_wakes, 1);
  EXPECT_EQ(shown(lazy.try_receive()), "c0");
  ASSERT_TRUE(channel.send(text("d")));
  EXPECT_EQ(lazy_wakes, 1);
  while (!std::holds_alternative<ChannelEmpty>(lazy.try_receive())) {
  }
  ASSERT_TRUE(channel.send(text("e")));
  EXPECT_EQ(lazy_wakes, 2);
}

TEST(EventChannel, SendingNeverWaitsForAPhoneThatReadsNothing) {
  EventChannel channel;
  EventSubscription stuck = channel.subscribe({});
  // Another thread holds its subscription and never reads; the sender goes
  // on through many times the ring's size.
  std::atomic<int> sent{0};
  std::jthread sender([&] {
    for (int i = 0; i < 20'000; ++i) {
      if (channel.send(text("x"))) sent.fetch_add(1);
    }
  });
  sender.join();
  EXPECT_EQ(sent.load(), 20'000);
  EXPECT_EQ(shown(stuck.try_receive()), "lagged " + std::to_string(20'000 - kEventChannelCapacity));
}

TEST(PublishEvent, WritesOnceForAnyNumberOfPhonesAndNotAtAllForNone) {
  EventChannel channel;
  int writes = 0;
  const FrameWriter counting = [&](const ServerFrame& frame) {
    ++writes;
    return write_server_frame(frame);
  };
  const agent::AgentEvent event(agent::ev::Text{"hello"});
  for (int i = 0; i < 5; ++i) publish_event(channel, event, counting);
  EXPECT_EQ(writes, 0);
  EXPECT_FALSE(channel.has_subscribers()->load());

  std::vector<EventSubscription> phones;
  for (int i = 0; i < 3; ++i) phones.push_back(channel.subscribe({}));
  publish_event(channel, event, counting);
  EXPECT_EQ(writes, 1);
  const std::string expected = R"({"type":"Event","data":{"type":"Text","data":"hello"}})";
  std::shared_ptr<const std::string> first;
  for (EventSubscription& phone : phones) {
    ChannelReceive r = phone.try_receive();
    ASSERT_TRUE(std::holds_alternative<ChannelText>(r));
    EXPECT_EQ(*std::get<ChannelText>(r).text, expected);
    // One text, shared by every phone.
    if (!first) first = std::get<ChannelText>(r).text;
    EXPECT_EQ(std::get<ChannelText>(r).text.get(), first.get());
  }

  // A frame that cannot be written is dropped; the next one goes out.
  publish_event(channel, agent::AgentEvent(agent::ev::OpenWorkspace{"/srv/\xff"}));
  publish_event(channel, agent::AgentEvent(agent::ev::Notice{"next"}));
  EXPECT_EQ(shown(phones[0].try_receive()), R"({"type":"Event","data":{"type":"Notice","data":"next"}})");
  EXPECT_EQ(shown(phones[0].try_receive()), "empty");
}

TEST(PhoneHubServices, TheSignInEventsReachAPhoneInThePhoneForm) {
  auto channel = std::make_shared<EventChannel>();
  ChannelPhoneHubServices services(channel);
  // Nobody listens: nothing is made.
  services.publish(credentials::ProviderAuthStatusEvent{"grok", false});
  EventSubscription phone = channel->subscribe({});
  services.publish(credentials::DeviceAuthorizationEvent{"grok", "https://accounts.example/device", std::nullopt,
                                                         "ABCD-1234", 900});
  services.publish(credentials::DeviceAuthorizationCompleteEvent{"grok", true, "Signed in."});
  services.publish(credentials::ProviderAuthStatusEvent{"grok", true});
  EXPECT_EQ(shown(phone.try_receive()),
            R"({"type":"Event","data":{"type":"DeviceAuthorization","data":{"provider":"grok",)"
            R"("verification_uri":"https://accounts.example/device","user_code":"ABCD-1234","expires_in":900}}})");
  EXPECT_EQ(shown(phone.try_receive()),
            R"({"type":"Event","data":{"type":"DeviceAuthorizationComplete","data":{"provider":"grok","ok":true,)"
            R"("message":"Signed in."}}})");
  EXPECT_EQ(shown(phone.try_receive()),
            R"({"type":"Event","data":{"type":"ProviderAuthStatus","data":{"provider":"grok","connected":true}}})");
  EXPECT_EQ(shown(phone.try_receive()), "empty");
}

// A reader on a thread of its own, woken through its waker, that checks each
// publisher's texts arrive in the order they were published.
class OrderedReader {
 public:
  explicit OrderedReader(EventChannel& channel)
      : sub_(channel.subscribe([this] {
          {
            std::lock_guard lock(mu_);
            woken_ = true;
          }
          cv_.notify_one();
        })),
        thread_([this] { run(); }) {}

  void join() { thread_.join(); }
  std::uint64_t received() const { return received_; }
  std::uint64_t missed() const { return missed_; }
  int out_of_order() const { return out_of_order_; }

 private:
  void run() {
    for (;;) {
      ChannelReceive r = sub_.try_receive();
      if (const auto* t = std::get_if<ChannelText>(&r)) {
        const Json frame = Json::parse(*t->text);
        const std::string body = frame["data"]["data"].get<std::string>();
        const auto colon = body.find(':');
        const int publisher = std::stoi(body.substr(0, colon));
        const long seq = std::stol(body.substr(colon + 1));
        auto [last, fresh] = last_.emplace(publisher, seq);
        if (!fresh) {
          if (seq <= last->second) ++out_of_order_;
          last->second = seq;
        }
        ++received_;
      } else if (const auto* lag = std::get_if<ChannelLagged>(&r)) {
        missed_ += lag->missed;
      } else if (std::holds_alternative<ChannelClosed>(r)) {
        return;
      } else {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return woken_; });
        woken_ = false;
      }
    }
  }

  // The waker's state comes before the subscription, which may wake at once.
  std::mutex mu_;
  std::condition_variable cv_;
  bool woken_ = false;
  EventSubscription sub_;
  std::map<int, long> last_;
  std::uint64_t received_ = 0;
  std::uint64_t missed_ = 0;
  int out_of_order_ = 0;
  std::thread thread_;
};

TEST(EventChannel, FourPublishersTwoReadersAndAComingAndGoingPhoneKeepEachPublishersOrder) {
  EventChannel channel;
  constexpr int kPublishers = 4;
  constexpr int kEach = 3000;
  OrderedReader one(channel);
  OrderedReader two(channel);
  std::atomic<bool> done{false};
  std::atomic<int> visits{0};
  // Phones that connect, read a little and leave while the others work.
  std::jthread visitor([&] {
    while (!done.load()) {
      EventSubscription visit = channel.subscribe({});
      (void)visit.try_receive();
      (void)channel.subscriber_count();
      visits.fetch_add(1);
    }
  });
  {
    std::vector<std::jthread> publishers;
    for (int p = 0; p < kPublishers; ++p) {
      publishers.emplace_back([&channel, p] {
        for (int i = 0; i < kEach; ++i) {
          publish_event(channel, agent::AgentEvent(agent::ev::Text{std::to_string(p) + ":" + std::to_string(i)}));
        }
      });
    }
  }
  done.store(true);
  visitor.join();
  channel.close();
  one.join();
  two.join();
  for (const OrderedReader* r : {&one, &two}) {
    EXPECT_EQ(r->out_of_order(), 0);
    // Every text sent reached the reader or was counted as lost.
    EXPECT_EQ(r->received() + r->missed(), static_cast<std::uint64_t>(kPublishers * kEach));
  }
  EXPECT_GT(visits.load(), 0);
}

}  // namespace
}  // namespace vessarin::remote
