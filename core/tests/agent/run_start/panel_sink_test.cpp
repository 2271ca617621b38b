// The window's run sink on a manual clock: what reaches the phone, which
// notifications go out (to a recording web push and to the script server
// standing in for ntfy), the channel (also after its receiver closed), and
// the repaint throttle (now, then the rest of the interval; 0 counts as 1).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "agent/run_start/panel_sink.hpp"
#include "support/script_server.hpp"
#include "support/wait.hpp"
#include "util/time.hpp"

namespace vessarin::agent::run_start {
namespace {

struct Harness {
  ManualClock clock{1'000'000, 0};
  ChannelPtr<AgentEvent> channel = make_channel<AgentEvent>();
  std::shared_ptr<RepaintThrottle> throttle = std::make_shared<RepaintThrottle>();
  std::shared_ptr<std::atomic<std::uint32_t>> interval = std::make_shared<std::atomic<std::uint32_t>>(50);
  std::shared_ptr<std::atomic<bool>> phone = std::make_shared<std::atomic<bool>>(false);
  std::mutex mu;
  std::vector<std::int64_t> repaints;
  std::vector<AgentEvent> published;
  std::vector<std::string> notes;  // "category|title|body"
  std::vector<std::string> withdrawn;
  bool ask_installed = false;
  // Whether the program has a phone companion: the web push and the link.
  bool with_phone = true;

  // The paired phones' web push, recording what it is asked to send.
  class Push final : public phone_notify::PhonePush {
   public:
    explicit Push(Harness& h) : h_(h) {}
    void push(phone_notify::PhoneCategory c, const std::string& t, const std::string& b, bool) const override {
      std::lock_guard lock(h_.mu);
      h_.notes.push_back(std::to_string(static_cast<int>(c)) + "|" + t + "|" + b);
    }

   private:
    Harness& h_;
  };

  // The paired phones, recording what they are told.
  class Phones final : public PhoneLink {
   public:
    explicit Phones(Harness& h) : h_(h) {}
    void publish(const AgentEvent& e) override { h_.published.push_back(e); }
    bool ask(const std::string& t, const std::string& b, const std::string& id,
             const std::vector<std::string>&) override {
      if (!h_.ask_installed) return false;
      h_.notes.push_back("ask|" + t + "|" + b + "|" + id);
      return true;
    }
    void withdraw(const std::string& id) override { h_.withdrawn.push_back(id); }

   private:
    Harness& h_;
  };

  // The ntfy service's stand-in; the notification holders go before it, so
  // their posts end while it still answers.
  testing::ScriptServer ntfy;
  std::shared_ptr<phone_notify::PhoneNotifyHolders> notify;

  Harness() { ntfy.add(testing::json_response(200, "{}")); }
  ~Harness() { notify.reset(); }

  // The ntfy posts once `count` have arrived ("title|body").
  std::vector<std::string> ntfy_posts(std::size_t count) {
    EXPECT_TRUE(ntfy.wait_for_requests(count, testing::kWaitLimit));
    std::vector<std::string> out;
    for (const auto& r : ntfy.requests()) out.push_back(r.header("title") + "|" + r.body);
    return out;
  }

  EventSink sink(std::string label = "shop", std::shared_ptr<const std::atomic<bool>> foreground = nullptr) {
    PanelSinkConfig cfg;
    cfg.root = "/home/op/shop";
    cfg.project_label = std::move(label);
    cfg.phone_active = phone;
    cfg.foreground = std::move(foreground);
    cfg.channel = channel;
    cfg.throttle = throttle;
    cfg.interval_ms = interval;
    cfg.clock = &clock;
    cfg.request_repaint = [this](std::int64_t d) {
      std::lock_guard lock(mu);
      repaints.push_back(d);
    };
    phone_notify::PhoneNotifyHolders::Setup setup{ntfy.base_url(), nullptr};
    if (with_phone) {
      setup.push = std::make_shared<const Push>(*this);
      cfg.phone.link = std::make_shared<Phones>(*this);
    }
    notify = std::make_shared<phone_notify::PhoneNotifyHolders>(std::move(setup));
    notify->set_ntfy_topic(std::string("ops"));
    cfg.phone.notify = notify;
    return make_panel_sink(std::move(cfg));
  }
};

TEST(PanelSink, ThrottleRepaintsNowThenAfterTheRestOfTheInterval) {
  Harness h;
  EventSink sink = h.sink();
  h.interval->store(50);
  sink(AgentEvent(ev::Text{"a"}));
  h.clock.advance_ms(10);
  sink(AgentEvent(ev::Text{"b"}));
  h.clock.advance_ms(40);
  sink(AgentEvent(ev::Text{"c"}));
  EXPECT_EQ(h.repaints, (std::vector<std::int64_t>{0, 40, 0}));
  EXPECT_EQ(h.channel->size(), 3U);

  Harness zero;
  EventSink fast = zero.sink();
  zero.interval->store(0);
  fast(AgentEvent(ev::Text{"a"}));
  fast(AgentEvent(ev::Text{"b"}));
  zero.clock.advance_ms(1);
  fast(AgentEvent(ev::Text{"c"}));
  EXPECT_EQ(zero.repaints, (std::vector<std::int64_t>{0, 1, 0}));
}

TEST(PanelSink, EndNotificationsAndIdleStillReachesTheChannel) {
  Harness h;
  EventSink sink = h.sink();
  sink(AgentEvent(ev::End{"idle"}));
  sink(AgentEvent(ev::End{"parked-on-bg"}));
  EXPECT_TRUE(h.notes.empty());
  EXPECT_EQ(h.channel->size(), 2U);
  sink(AgentEvent(ev::End{"stop"}));
  sink(AgentEvent(ev::Error{"boom"}));
  EXPECT_EQ(h.notes, (std::vector<std::string>{"1|shop \u2014 run finished|stop", "2|shop \u2014 run error|boom"}));
  const std::vector<std::string> posts = h.ntfy_posts(2);
  ASSERT_EQ(posts.size(), 2U);
  // Both titles went out encoded (the em dash), each with its body.
  EXPECT_TRUE(posts[0].ends_with("|stop") || posts[1].ends_with("|stop"));
  EXPECT_TRUE(posts[0].ends_with("|boom") || posts[1].ends_with("|boom"));
  EXPECT_TRUE(posts[0].starts_with("=?UTF-8?B?"));

  Harness err;
  EventSink s2 = err.sink("error-lab");
  s2(AgentEvent(ev::End{"stop"}));
  ASSERT_EQ(err.notes.size(), 1U);
  EXPECT_EQ(err.notes[0].substr(0, 2), "2|");
}

TEST(PanelSink, AskGoesThroughThePhoneLinkElseAsCategoryZero) {
  Harness h;
  EventSink sink = h.sink();
  ev::AskUser ask;
  ask.id = "q1";
  ask.question = "Ship it?";
  ask.options = {"Yes", "No"};
  sink(AgentEvent(ask));
  ASSERT_EQ(h.notes.size(), 1U);
  EXPECT_EQ(h.notes[0], "0|shop is asking you|Ship it? \u2014 Yes \u00b7 No");
  h.ask_installed = true;
  sink(AgentEvent(ask));
  EXPECT_EQ(h.notes[1], "ask|shop is asking you|Ship it? \u2014 Yes \u00b7 No|q1");
  EXPECT_EQ(h.ntfy_posts(2), (std::vector<std::string>{"shop is asking you|Ship it? \u2014 Yes \u00b7 No",
                                                       "shop is asking you|Ship it? \u2014 Yes \u00b7 No"}));
  sink(AgentEvent(ev::AskResolved{"q1"}));
  EXPECT_EQ(h.withdrawn, (std::vector<std::string>{"q1"}));
}

TEST(PanelSink, PhoneCopiesOnlyWhenActiveAndHistoryAsRemoteHistory) {
  Harness h;
  EventSink sink = h.sink();
  Conversation chat = {ChatMessage::user("  Phone:  hi there"), ChatMessage::assistant(std::string("  ")),
                       ChatMessage::assistant(std::string("done")), ChatMessage::tool("c", "r")};
  sink(AgentEvent(ev::History{chat}));
  EXPECT_TRUE(h.published.empty());
  h.phone->store(true);
  sink(AgentEvent(ev::History{chat}));
  sink(AgentEvent(ev::OpenWorkspace{"/x"}));
  sink(AgentEvent(ev::Text{"t"}));
  ASSERT_EQ(h.published.size(), 2U);
  const auto* remote = std::get_if<ev::RemoteHistory>(&h.published[0]);
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(remote->root, "/home/op/shop");
  ASSERT_EQ(remote->items.size(), 2U);
  EXPECT_EQ(std::get<remote::User>(remote->items[0]).text, "hi there");
  EXPECT_EQ(std::get<remote::Assistant>(remote->items[1]).text, "done");
  EXPECT_EQ(h.channel->size(), 4U);
}

// Each message alone, as the phone gets it: "U:" a user item, "A:" an
// assistant item, nothing when it stays out.
TEST(PanelSink, RemoteHistoryItemsTable) {
  struct Case {
    ChatMessage message;
    std::vector<std::string> items;
  };
  const std::vector<Case> cases = {
      {ChatMessage::user("  hello there \n"), {"U:hello there"}},
      {ChatMessage::user("Phone:  hi  "), {"U:hi"}},
      {ChatMessage::user(" \tPhone:\tfrom the train \n"), {"U:from the train"}},
      {ChatMessage::user("Phone:"), {"U:"}},
      {ChatMessage::user("   "), {"U:"}},
      {ChatMessage::user("phone: lower case"), {"U:phone: lower case"}},
      {ChatMessage::user("  Before we wrap up, write the closeout"), {}},
      {ChatMessage::user("\nYou are running the mission \"m\" as part of the campaign \"c\"."), {}},
      {ChatMessage::user("before we wrap up"), {"U:before we wrap up"}},
      {ChatMessage::user("Phone: Before we wrap up"), {"U:Before we wrap up"}},
      {ChatMessage::user("Please: You are running the mission"), {"U:Please: You are running the mission"}},
      {ChatMessage::system("You are the lead."), {}},
      {ChatMessage::tool("c1", "file text"), {}},
      {ChatMessage::assistant(std::nullopt), {}},
      {ChatMessage::assistant(std::string(" \n ")), {}},
      {ChatMessage::assistant(std::string(" done \n")), {"A: done \n"}},
  };
  for (const Case& c : cases) {
    const ev::RemoteHistory remote = remote_history_for("/r", Conversation{c.message});
    std::vector<std::string> items;
    for (const auto& item : remote.items) {
      if (const auto* user = std::get_if<remote::User>(&item)) {
        items.push_back("U:" + user->text);
      } else if (const auto* reply = std::get_if<remote::Assistant>(&item)) {
        items.push_back("A:" + reply->text);
      } else {
        items.push_back("other");
      }
    }
    EXPECT_EQ(items, c.items) << ::testing::PrintToString(c.items);
    EXPECT_EQ(remote.root, "/r");
  }
}

// A history of nothing but a run's own prompts still reaches the phone, as an
// empty list, so its view of the conversation is replaced.
TEST(PanelSink, AHistoryWhoseMessagesAllStayOutIsStillPublished) {
  Harness h;
  EventSink sink = h.sink();
  h.phone->store(true);
  sink(AgentEvent(ev::History{Conversation{ChatMessage::user("Before we wrap up, reflect"),
                                           ChatMessage::system("s"), ChatMessage::assistant(std::nullopt)}}));
  ASSERT_EQ(h.published.size(), 1U);
  const auto* remote = std::get_if<ev::RemoteHistory>(&h.published[0]);
  ASSERT_NE(remote, nullptr);
  EXPECT_TRUE(remote->items.empty());
}

TEST(PanelSink, AHiddenChatsRunCopiesNothingToThePhoneNotEvenLater) {
  Harness h;
  auto shown = std::make_shared<std::atomic<bool>>(false);
  EventSink sink = h.sink("shop", shown);
  h.phone->store(true);
  sink(AgentEvent(ev::Text{"while hidden"}));
  sink(AgentEvent(ev::End{"stop"}));
  EXPECT_TRUE(h.published.empty());
  // The desktop still gets every event, and the notifications go out.
  EXPECT_EQ(h.channel->size(), 2U);
  EXPECT_EQ(h.notes.size(), 1U);
  shown->store(true);
  sink(AgentEvent(ev::Text{"shown again"}));
  ASSERT_EQ(h.published.size(), 1U);
  EXPECT_EQ(std::get<ev::Text>(h.published[0]).text, "shown again");
}

// A window without a phone companion still gets every event and its
// repaints, and the operator's ntfy topic still hears of the question and
// the end.
TEST(PanelSink, WithoutAPhoneLinkTheWindowStillGetsEverything) {
  Harness h;
  h.with_phone = false;
  h.phone->store(true);
  EventSink sink = h.sink();
  ev::AskUser ask;
  ask.id = "q1";
  ask.question = "Ship it?";
  sink(AgentEvent(ask));
  sink(AgentEvent(ev::AskResolved{"q1"}));
  sink(AgentEvent(ev::End{"stop"}));
  EXPECT_EQ(h.channel->size(), 3U);
  EXPECT_EQ(h.repaints.size(), 3U);
  EXPECT_TRUE(h.published.empty());
  EXPECT_TRUE(h.notes.empty());
  EXPECT_EQ(h.ntfy_posts(2).size(), 2U);
}

TEST(PanelSink, ClosedChannelDropsButPhoneStillHears) {
  Harness h;
  EventSink sink = h.sink();
  h.channel->mark_closed();
  sink(AgentEvent(ev::Error{"late"}));
  EXPECT_EQ(h.channel->size(), 0U);
  EXPECT_EQ(h.notes.size(), 1U);
}

TEST(PanelSink, ManyProducersLoseNothing) {
  Harness h;
  EventSink sink = h.sink();
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) sink(AgentEvent(ev::Text{"x"}));
    });
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(h.channel->size(), 4000U);
  EXPECT_EQ(h.repaints.size(), 4000U);
  EXPECT_EQ(h.repaints.front(), 0);
}

}  // namespace
}  // namespace vessarin::agent::run_start
