// Questions end to end: the hooks push an ask to a loopback push service,
// npm http_ece decrypts it as the phone's browser would, and curl answers it
// on the phone server's /push/answer with the token the payload carried. The
// answer reaches the run's question only while that ask is the pending one.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "phone/remote_devices.hpp"
#include "platform/process.hpp"
#include "remote/event_channel.hpp"
#include "server/hub.hpp"
#include "server/phone_label.hpp"
#include "server/phone_server.hpp"
#include "support/peers.hpp"
#include "support/push_phone.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_front.hpp"
#include "support/wait.hpp"
#include "util/encoding.hpp"
#include "util/time.hpp"
#include "webpush/push_hooks.hpp"
#include "webpush/vapid_keys.hpp"

namespace vessarin::remote::webpush {
namespace {

namespace vt = ::vessarin::testing;

class PushAskRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("curl");
    if (auto why = vt::missing_push_phone()) PEER_UNAVAILABLE(*why);
    service_.add(vt::push_service_answer("/phone"));
    Store s;
    s.vapid_priv = encoding::base64url_encode(vapid_.private_key);
    s.vapid_pub = encoding::base64url_encode(vapid_.public_key);
    s.subs.push_back(Subscription{"https://127.0.0.1:" + std::to_string(front_.port()) + "/phone",
                                  encoding::base64url_encode(browser_.public_key),
                                  encoding::base64url_encode(auth_), {}});
    store_ = std::make_shared<PushStore>(std::move(s), std::nullopt);
    PushSenderEnvironment environment;
    environment.ca_file = front_.ca_file();
    environment.blocked = push_blocked_allowing_loopback;
    hooks_ = std::make_unique<PhonePushHooks>(PhonePushHooksSetup{store_, pending_, environment});

    mod::PhoneServerArgs args;
    args.events = std::make_shared<EventChannel>();
    args.hub = hub_;
    args.workspace = std::make_shared<mod::CurrentWorkspaceSlot>();
    args.label = std::make_shared<mod::ConfiguredPhoneLabel>();
    args.public_url = std::make_shared<mod::PublicUrlSlot>();
    args.devices = std::make_shared<mod::RemoteDevices>(std::nullopt, system_clock());
    args.push = store_;
    args.pending_ask = pending_;
    mod::PhoneServerPorts ports;
    ports.preferred = 0;
    ports.preferred_attempts = 1;
    ports.fallback_first = 1;
    ports.fallback_last = 0;
    server_ = mod::start_phone_server(args, ports);
    ASSERT_TRUE(server_.address.has_value());
  }
  void TearDown() override {
    hooks_.reset();
    if (server_.address && !server_.has_exited()) {
      server_.stop.fire();
      EXPECT_TRUE(vt::wait_until([&] { return server_.has_exited(); }));
    }
  }

  // The payloads of the pushes the service received from `first` on, as the
  // phone decrypts them.
  std::vector<nlohmann::json> phone_reads(std::size_t first) {
    std::vector<std::string> bodies;
    const std::vector<vt::RecordedRequest> all = service_.requests();
    for (std::size_t i = first; i < all.size(); ++i) bodies.push_back(all[i].body);
    return vt::phone_decrypts(browser_.private_key, auth_, bodies).value_or(std::vector<nlohmann::json>{});
  }

  // The token of the ask the phone received last.
  std::string pushed_token() {
    const std::size_t before = seen_;
    EXPECT_TRUE(service_.wait_for_requests(before + 1, vt::kWaitLimit));
    seen_ = service_.request_count();
    std::vector<nlohmann::json> reads = phone_reads(before);
    if (reads.empty()) return "";
    const nlohmann::json& ask = reads.back();
    EXPECT_TRUE(ask.contains("ask")) << ask.dump();
    return ask.contains("ask") ? ask["ask"]["token"].get<std::string>() : "";
  }

  // curl's status for an answer from the notification.
  std::string answer(const std::string& id, const std::string& token, const std::string& text) {
    const nlohmann::json body = {{"id", id}, {"token", token}, {"text", text}};
    platform::ProcessSpec spec;
    spec.argv = {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H", "Content-Type: application/json",
                 "--data-binary", body.dump(), *server_.address + "/push/answer"};
    spec.timeout = std::chrono::seconds(60);
    auto run = platform::run_process(spec);
    return run.ok() ? run->stdout_text : run.error().message;
  }

  vt::ScriptServer service_;
  vt::TlsFront front_{service_.port(), {}};
  VapidKeys vapid_ = generate_vapid_keys().value();
  VapidKeys browser_ = generate_vapid_keys().value();
  std::string auth_ = encoding::random_bytes(16);
  std::shared_ptr<PushStore> store_;
  std::shared_ptr<PendingPhoneAsk> pending_ = std::make_shared<PendingPhoneAsk>();
  std::shared_ptr<mod::PhoneHub> hub_ = std::make_shared<mod::PhoneHub>();
  std::unique_ptr<PhonePushHooks> hooks_;
  mod::PhoneServerHandle server_;
  std::size_t seen_ = 0;
};

TEST_F(PushAskRoundTrip, ThePushedTokenAnswersTheRunsQuestionOnce) {
  auto cell = std::make_shared<mod::AnswerSlot>();
  hub_->set_asks({{"ask-1", cell}});
  hooks_->notify_phone_ask("shop is asking you", "Ship it? \u2014 Yes \u00b7 No", "ask-1", {"Yes", "No"});
  const std::string token = pushed_token();
  ASSERT_EQ(token.size(), 22u);
  EXPECT_EQ(answer("ask-1", token, "Yes"), "204");
  EXPECT_EQ(cell->peek(), std::optional<std::string>("Yes"));
  EXPECT_EQ(answer("ask-1", token, "Yes"), "401");
}

TEST_F(PushAskRoundTrip, AWithdrawnAskAndAnEarlierAskAreRefused) {
  auto first = std::make_shared<mod::AnswerSlot>();
  auto second = std::make_shared<mod::AnswerSlot>();
  hub_->set_asks({{"ask-1", first}, {"ask-2", second}});

  hooks_->notify_phone_ask("shop is asking you", "One?", "ask-1", {"Yes", "No"});
  const std::string token1 = pushed_token();
  hooks_->notify_phone_ask("shop is asking you", "Two?", "ask-2", {"A", "B", "C"});
  const std::string token2 = pushed_token();
  ASSERT_EQ(token2.size(), 22u);
  EXPECT_EQ(answer("ask-1", token1, "Yes"), "401");
  EXPECT_FALSE(first->has_value());

  // Withdrawing another id leaves the pending ask answerable, and the phone
  // is still told to close that id's notification.
  hooks_->withdraw_phone_ask("ask-1");
  ASSERT_TRUE(service_.wait_for_requests(seen_ + 1, vt::kWaitLimit));
  std::vector<nlohmann::json> cancel = phone_reads(seen_);
  seen_ = service_.request_count();
  ASSERT_EQ(cancel.size(), 1u);
  EXPECT_EQ(cancel[0], nlohmann::json::parse(R"({"cancel":{"id":"ask-1"}})"));

  hooks_->withdraw_phone_ask("ask-2");
  EXPECT_EQ(answer("ask-2", token2, "B"), "401");
  ASSERT_TRUE(service_.wait_for_requests(seen_ + 1, vt::kWaitLimit));
  seen_ = service_.request_count();
  EXPECT_FALSE(second->has_value());

  // A question pushed again after the withdrawal can be answered.
  hooks_->notify_phone_ask("shop is asking you", "Two?", "ask-2", {"A", "B", "C"});
  const std::string token3 = pushed_token();
  EXPECT_EQ(answer("ask-2", token3, "C"), "204");
  EXPECT_EQ(second->peek(), std::optional<std::string>("C"));
}

TEST_F(PushAskRoundTrip, AHugeQuestionStillDecryptsWithItsFirstTwoOptions) {
  std::string question;
  while (question.size() < 30'000) question += "Which \u00e9dition? ";
  std::vector<std::string> options;
  for (int i = 0; i < 50; ++i) options.push_back("Option " + std::to_string(i) + std::string(120, '.'));
  hooks_->notify_phone_ask("shop is asking you", question, "ask-9", options);
  ASSERT_TRUE(service_.wait_for_requests(1, vt::kWaitLimit));
  EXPECT_LE(service_.requests().front().body.size(), 4096u);
  std::vector<nlohmann::json> reads = phone_reads(0);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0]["ask"]["options"][0], options[0]);
  EXPECT_EQ(reads[0]["ask"]["options"][1], options[1]);
  EXPECT_EQ(reads[0]["ask"]["id"], "ask-9");

  // Two options too big for one message: a plain notification, no buttons.
  hooks_->notify_phone_ask("shop is asking you", "Pick", "ask-10", {std::string(3000, 'a'), std::string(3000, 'b')});
  ASSERT_TRUE(service_.wait_for_requests(2, vt::kWaitLimit));
  reads = phone_reads(1);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0], nlohmann::json::parse(R"({"title":"shop is asking you","body":"Pick"})"));
}

}  // namespace
}  // namespace vessarin::remote::webpush
