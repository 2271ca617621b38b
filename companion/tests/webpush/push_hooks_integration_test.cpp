// The push hooks against a loopback push service over TLS: which phones a
// category reaches, the pending ask a question leaves and its withdrawal, a
// synchronous push that returns only when every phone was tried, and no job
// or thread at all when no phone wants the push.
#include "webpush/push_hooks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/push_phone.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_front.hpp"
#include "support/wait.hpp"
#include "util/encoding.hpp"
#include "webpush/vapid_keys.hpp"

namespace vessarin::remote::webpush {
namespace {

namespace vt = ::vessarin::testing;

struct HooksRig {
  vt::TempDir dir{"vessarin-push-hooks"};
  vt::ScriptServer server;
  vt::TlsFront front{server.port(), {}};
  VapidKeys vapid = generate_vapid_keys().value();
  VapidKeys browser = generate_vapid_keys().value();
  std::string auth = encoding::random_bytes(16);
  std::shared_ptr<PushStore> store;
  std::shared_ptr<PendingPhoneAsk> pending = std::make_shared<PendingPhoneAsk>();
  std::shared_ptr<PhonePushHooks> hooks;

  // Each phone is a path on the one service; every path answers 201 unless
  // told otherwise (an unscripted path would answer 404 and be dropped).
  void phones(const std::vector<std::pair<std::string, NotificationPreferences>>& paths, int status = 201) {
    Store s;
    s.vapid_priv = encoding::base64url_encode(vapid.private_key);
    s.vapid_pub = encoding::base64url_encode(vapid.public_key);
    for (const auto& [path, away] : paths) {
      server.add(vt::push_service_answer(path, status));
      s.subs.push_back(Subscription{"https://127.0.0.1:" + std::to_string(front.port()) + path,
                                    encoding::base64url_encode(browser.public_key), encoding::base64url_encode(auth),
                                    away});
    }
    store = std::make_shared<PushStore>(std::move(s), dir.path() / "webpush.json");
    PushSenderEnvironment environment;
    environment.ca_file = front.ca_file();
    environment.blocked = push_blocked_allowing_loopback;
    hooks = std::make_shared<PhonePushHooks>(PhonePushHooksSetup{store, pending, environment});
  }
  std::vector<std::string> paths_from(std::size_t first) const {
    std::vector<std::string> out;
    const std::vector<vt::RecordedRequest> all = server.requests();
    for (std::size_t i = first; i < all.size(); ++i) out.push_back(all[i].path());
    std::sort(out.begin(), out.end());
    return out;
  }
};

constexpr NotificationPreferences kHooksAllOn{};
constexpr NotificationPreferences kHooksAsksOff{false, true, true, true};
constexpr NotificationPreferences kHooksFailuresOff{true, false, true, true};
constexpr NotificationPreferences kHooksAttentionOff{true, true, false, true};
constexpr NotificationPreferences kHooksCompletionOff{true, true, true, false};

TEST(PushHooks, EachCategoryReachesExactlyThePhonesThatWantIt) {
  HooksRig rig;
  rig.phones({{"/all", kHooksAllOn},
              {"/asks-off", kHooksAsksOff},
              {"/failures-off", kHooksFailuresOff},
              {"/attention-off", kHooksAttentionOff},
              {"/completion-off", kHooksCompletionOff}});
  struct Row {
    std::uint8_t category;
    std::vector<std::string> reached;  // sorted
  };
  const std::vector<Row> rows = {
      {kPushAsks, {"/all", "/attention-off", "/completion-off", "/failures-off"}},
      {kPushCompletion, {"/all", "/asks-off", "/attention-off", "/failures-off"}},
      {kPushFailures, {"/all", "/asks-off", "/attention-off", "/completion-off"}},
      {kPushAttention, {"/all", "/asks-off", "/completion-off", "/failures-off"}},
      {kPushEverySubscription, {"/all", "/asks-off", "/attention-off", "/completion-off", "/failures-off"}},
      {9, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.category));
    const std::size_t before = rig.server.request_count();
    rig.hooks->dispatch_web_push(R"({"title":"T","body":"B"})", kNotifyTtlSeconds, row.category, true);
    EXPECT_EQ(rig.paths_from(before), row.reached);
  }
  EXPECT_EQ(rig.hooks->threads_started(), 0u);
  EXPECT_EQ(rig.hooks->jobs_made(), 5u);  // the unknown category made none
}

TEST(PushHooks, AWithdrawnAsksCancelReachesAPhoneThatTakesNoFailures) {
  HooksRig rig;
  rig.phones({{"/no-failures", kHooksFailuresOff}});
  rig.hooks->notify_phone(kPushFailures, "shop \u2014 run error", "boom", true);
  EXPECT_EQ(rig.server.request_count(), 0u);
  rig.hooks->withdraw_phone_ask("ask-1");
  ASSERT_TRUE(rig.server.wait_for_requests(1, vt::kWaitLimit));
  const vt::RecordedRequest cancel = rig.server.requests().front();
  EXPECT_EQ(cancel.path(), "/no-failures");
  EXPECT_EQ(cancel.header("TTL"), "600");
  EXPECT_EQ(cancel.body.size(), kPushHeaderBytes + cancel_payload("ask-1").size() + kPushOverheadBytes);
  EXPECT_EQ(rig.hooks->threads_started(), 1u);
}

TEST(PushHooks, NoPhoneThatWantsThePushMakesNoJobAndNoThread) {
  HooksRig rig;
  rig.phones({});
  rig.hooks->notify_phone(kPushCompletion, "T", "B", false);
  rig.hooks->notify_phone(kPushCompletion, "T", "B", true);
  rig.hooks->notify_phone_ask("Q", "b", "ask-1", {"Yes", "No"});
  rig.hooks->withdraw_phone_ask("ask-1");
  EXPECT_EQ(rig.hooks->jobs_made(), 0u);
  EXPECT_EQ(rig.hooks->threads_started(), 0u);

  HooksRig picky;
  picky.phones({{"/a", NotificationPreferences{false, false, false, false}}});
  for (std::uint8_t category : {kPushAsks, kPushCompletion, kPushFailures, kPushAttention}) {
    picky.hooks->notify_phone(category, "T", "B", false);
  }
  picky.hooks->notify_phone_ask("Q", "b", "ask-1", {"Yes"});
  EXPECT_EQ(picky.hooks->jobs_made(), 0u);
  EXPECT_EQ(picky.hooks->threads_started(), 0u);
  // The newest question is pending even when no phone was told of it.
  EXPECT_EQ(picky.pending->current()->id, "ask-1");

  // Web push off (no key pair this start): nothing at all.
  HooksRig off;
  off.phones({{"/a", kHooksAllOn}});
  off.store = std::make_shared<PushStore>(Store{"", "", off.store->snapshot().subs}, std::nullopt);
  off.hooks = std::make_shared<PhonePushHooks>(PhonePushHooksSetup{off.store, off.pending, {}});
  off.hooks->notify_phone(kPushCompletion, "T", "B", true);
  EXPECT_EQ(off.hooks->jobs_made(), 0u);
  EXPECT_EQ(off.server.request_count(), 0u);
}

TEST(PushHooks, ASynchronousNotifyReturnsWhenEveryPhoneWasTried) {
  HooksRig rig;
  rig.phones({{"/one", kHooksAllOn}, {"/two", kHooksAllOn}});
  // A third phone whose service has dropped it: it goes once the whole job
  // is done, so seeing it gone proves the job ended before the call did.
  rig.server.add(vt::push_service_answer("/three", 410));
  Store s = rig.store->snapshot();
  Subscription third = s.subs.front();
  third.endpoint = third.endpoint.substr(0, third.endpoint.rfind('/')) + "/three";
  s.subs.push_back(third);
  rig.store = std::make_shared<PushStore>(std::move(s), rig.dir.path() / "webpush.json");
  PushSenderEnvironment environment;
  environment.ca_file = rig.front.ca_file();
  environment.blocked = push_blocked_allowing_loopback;
  rig.hooks = std::make_shared<PhonePushHooks>(PhonePushHooksSetup{rig.store, rig.pending, environment});

  rig.hooks->notify_phone(kPushAttention, "Vessarin restarted", "Desktop Vessarin is coming back.", true);
  EXPECT_EQ(rig.paths_from(0), (std::vector<std::string>{"/one", "/three", "/two"}));
  EXPECT_EQ(rig.store->snapshot().subs.size(), 2u);
  EXPECT_EQ(rig.hooks->threads_started(), 0u);
  for (const vt::RecordedRequest& r : rig.server.requests()) EXPECT_EQ(r.header("TTL"), "86400");
}

TEST(PushHooks, AnAskLeavesItsTokenPendingAndAWithdrawalTakesOnlyItsOwn) {
  HooksRig rig;
  rig.phones({{"/a", kHooksAllOn}});
  rig.hooks->notify_phone_ask("shop is asking you", "Ship? \u2014 Yes \u00b7 No", "ask-1", {"Yes", "No"});
  auto first = rig.pending->current();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, "ask-1");
  EXPECT_EQ(first->token.size(), 22u);
  rig.hooks->notify_phone_ask("shop is asking you", "Again?", "ask-2", {});
  auto second = rig.pending->current();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, "ask-2");
  EXPECT_NE(second->token, first->token);

  // Another id: the pending ask stays, and that id's cancel still goes.
  rig.hooks->withdraw_phone_ask("ask-1");
  ASSERT_TRUE(rig.pending->current());
  EXPECT_EQ(rig.pending->current()->token, second->token);
  rig.hooks->withdraw_phone_ask("ask-2");
  EXPECT_FALSE(rig.pending->current());
  ASSERT_TRUE(rig.server.wait_for_requests(4, vt::kWaitLimit));
  std::multiset<std::string> ttls;
  for (const vt::RecordedRequest& r : rig.server.requests()) ttls.insert(r.header("TTL"));
  EXPECT_EQ(ttls, (std::multiset<std::string>{"600", "600", "600", "600"}));
  EXPECT_EQ(rig.hooks->jobs_made(), 4u);
}

TEST(PushHooks, HooksCalledFromEightThreadsAtOnce) {
  HooksRig rig;
  rig.phones({{"/a", kHooksAllOn}, {"/b", kHooksCompletionOff}});
  constexpr int kThreads = 8;
  {
    std::vector<std::jthread> callers;
    for (int t = 0; t < kThreads; ++t) {
      callers.emplace_back([&rig, t] {
        const std::string id = "ask-" + std::to_string(t);
        rig.hooks->notify_phone(kPushCompletion, "done", "stop", false);
        rig.hooks->notify_phone(kPushFailures, "x \u2014 run error", "boom", t % 2 == 0);
        rig.hooks->notify_phone_ask("asking", "Q", id, {"Yes", "No"});
        rig.hooks->withdraw_phone_ask(id);
      });
    }
  }
  // Completion reaches one phone, the other three pushes both.
  const std::size_t expected = kThreads * (1 + 2 + 2 + 2);
  ASSERT_TRUE(rig.server.wait_for_requests(expected, vt::kWaitLimit));
  EXPECT_EQ(rig.hooks->jobs_made(), static_cast<std::uint64_t>(kThreads * 4));
  EXPECT_EQ(rig.hooks->threads_started(), static_cast<std::uint64_t>(kThreads * 4 - kThreads / 2));
  rig.hooks.reset();  // joins every push
  EXPECT_EQ(rig.server.request_count(), expected);
  EXPECT_EQ(rig.store->snapshot().subs.size(), 2u);
}

TEST(PushHooks, TheNotificationFanOutPushesAlsoWithABlankTopic) {
  namespace pn = agent::phone_notify;
  HooksRig rig;
  rig.phones({{"/a", kHooksAllOn}});
  vt::ScriptServer ntfy;
  vt::ScriptedResponse posted;
  posted.method = "POST";
  posted.chunked = false;
  ntfy.add(std::move(posted));
  pn::PhoneNotifyHolders::Setup setup;
  setup.ntfy_base_url = ntfy.base_url();
  setup.push = std::make_shared<PhonePushHooksNotify>(rig.hooks);
  pn::PhoneNotifyHolders holders(std::move(setup));

  holders.set_ntfy_topic("   ");
  // Waiting: the push, too, is done when the call returns.
  pn::send_phone_notification(holders, pn::PhoneCategory::Failure, "shop \u2014 run error", "boom", true);
  EXPECT_EQ(rig.server.request_count(), 1u);
  EXPECT_EQ(ntfy.request_count(), 0u);
  EXPECT_EQ(rig.hooks->threads_started(), 0u);

  holders.set_ntfy_topic("desk-alerts");
  pn::send_phone_notification(holders, pn::PhoneCategory::Completion, "shop \u2014 run finished", "stop", true);
  EXPECT_EQ(rig.server.request_count(), 2u);
  ASSERT_EQ(ntfy.request_count(), 1u);
  EXPECT_EQ(ntfy.requests().front().path(), "/desk-alerts");
  // Not waiting: the push goes on a thread of its own.
  pn::classify_phone_notification(holders, "Campaign needs you", "pick a plan");
  ASSERT_TRUE(rig.server.wait_for_requests(3, vt::kWaitLimit));
  EXPECT_EQ(rig.hooks->threads_started(), 1u);
}

}  // namespace
}  // namespace vessarin::remote::webpush
