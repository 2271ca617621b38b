// The /watch route's admission table, the Hello, the keep-alive test and the
// intake of a phone's texts (push messages and frames).
#include "hub_takes.hpp"
#include "server/session.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"
#include "util/time.hpp"
#include "webpush/push_store.hpp"

namespace vessarin::remote::mod {
namespace {

HttpRequest watch_request(std::string target = "/watch") {
  HttpRequest r;
  r.method = "GET";
  r.target = std::move(target);
  r.headers = {{"Host", "127.0.0.1:7730"},
               {"Connection", "keep-alive, Upgrade"},
               {"Upgrade", "websocket"},
               {"Sec-WebSocket-Version", "13"},
               {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
  return r;
}

void drop_header(HttpRequest& r, std::string_view name) {
  std::erase_if(r.headers, [&](const auto& h) { return h.first == name; });
}

void set_header(HttpRequest& r, std::string_view name, std::string value) {
  drop_header(r, name);
  r.headers.emplace_back(std::string(name), std::move(value));
}

std::string session_pair(RemoteDevices& devices) {
  HttpRequest pair;
  pair.method = "POST";
  pair.target = "/pair";
  pair.headers = {{"Content-Type", "application/json"}};
  pair.body = "{\"code\":\"" + devices.issue_pairing_code() + "\",\"name\":\"Pixel\"}";
  const HttpResponse reply = devices.handle_pair(pair);
  auto json = json::parse(reply.body);
  return json ? json::string_or(*json, "token") : std::string();
}

struct AdmissionCase {
  const char* name;
  std::function<void(HttpRequest&, const std::string& token, const std::string& revoked)> shape;
  int status;
  std::string body;
};

TEST(WatchAdmission, ChecksTheUpgradeThenTheQueryThenTheToken) {
  RemoteDevices devices(std::nullopt, system_clock());
  const std::string token = session_pair(devices);
  const std::string revoked = session_pair(devices);
  ASSERT_FALSE(token.empty());
  devices.revoke_device(devices.list_paired_devices().back().first);

  const std::vector<AdmissionCase> cases = {
      {"head", [](HttpRequest& r, auto&, auto&) { r.method = "HEAD"; }, 405, "Request method must be `GET`"},
      {"plain get, good token",
       [](HttpRequest& r, const std::string& t, auto&) {
         r = HttpRequest{"GET", "/watch?token=" + t, {{"Host", "127.0.0.1:7730"}}, ""};
       },
       400, "Connection header did not include 'upgrade'"},
      {"no upgrade", [](HttpRequest& r, auto&, auto&) { drop_header(r, "Upgrade"); }, 400,
       "`Upgrade` header did not include 'websocket'"},
      {"old version", [](HttpRequest& r, auto&, auto&) { set_header(r, "Sec-WebSocket-Version", "8"); }, 400,
       "`Sec-WebSocket-Version` header did not include '13'"},
      {"no key", [](HttpRequest& r, auto&, auto&) { drop_header(r, "Sec-WebSocket-Key"); }, 400,
       "`Sec-WebSocket-Key` header missing"},
      {"two tokens, both good",
       [](HttpRequest& r, const std::string& t, auto&) { r.target = "/watch?token=" + t + "&token=" + t; }, 400,
       "Failed to deserialize query string: duplicate field `token`"},
      {"no token", [](HttpRequest&, auto&, auto&) {}, 401, "pair this device first"},
      {"empty token", [](HttpRequest& r, auto&, auto&) { r.target = "/watch?token="; }, 401,
       "pair this device first"},
      {"wrong token", [](HttpRequest& r, auto&, auto&) { r.target = "/watch?token=nope"; }, 401,
       "pair this device first"},
      {"revoked token",
       [](HttpRequest& r, auto&, const std::string& old) { r.target = "/watch?token=" + old; }, 401,
       "pair this device first"},
  };
  for (const AdmissionCase& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest r = watch_request();
    c.shape(r, token, revoked);
    const std::optional<HttpResponse> refusal = check_watch_upgrade(r, &devices);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->status, c.status);
    EXPECT_EQ(refusal->body, c.body);
  }

  HttpRequest good = watch_request("/watch?other=1&token=" + token);
  EXPECT_FALSE(check_watch_upgrade(good, &devices).has_value());
  // Without a store nobody is paired.
  EXPECT_EQ(check_watch_upgrade(good, nullptr)->status, 401);
}

TEST(WatchAdmission, TheRouteAnswersSwitchingForAnAdmittedPhone) {
  auto devices = std::make_shared<RemoteDevices>(std::nullopt, system_clock());
  const std::string token = session_pair(*devices);
  Router router;
  add_watch_route(router, devices);
  EXPECT_EQ(router.handle(watch_request("/watch?token=" + token)).status, 101);
  EXPECT_EQ(router.handle(watch_request()).status, 401);
  HttpRequest post = watch_request();
  post.method = "POST";
  const HttpResponse refused = router.handle(post);
  EXPECT_EQ(refused.status, 405);
  ASSERT_FALSE(refused.headers.empty());
  EXPECT_EQ(refused.headers.front().first, "Allow");
}

TEST(KeepalivePing, TakesOnlyTheExactText) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"type":"Ping"})", true},       {" \t{\"type\":\"Ping\"}\r\n", true}, {R"({"type": "Ping"})", false},
      {R"({ "type":"Ping"})", false},     {R"({"type":"ping"})", false},        {R"({"type":"Pong"})", false},
      {"", false},
  };
  for (const auto& [text, ping] : cases) EXPECT_EQ(is_keepalive_ping(text), ping) << text;
}

TEST(HelloText, CarriesTheProjectAndTheKeyWhenThere) {
  PhoneHub hub;
  EXPECT_EQ(build_hello_text(hub, ""), R"({"type":"Hello","data":{"protocol":1,"transports":["direct"]}})");
  hub.set_project("vessarin");
  EXPECT_EQ(build_hello_text(hub, "BKey"),
            R"({"type":"Hello","data":{"protocol":1,"transports":["direct"],"project":"vessarin","vapid":"BKey"}})");
}

// A push store in memory with web push on, so subscriptions can be kept.
std::shared_ptr<webpush::PushStore> intake_store() {
  webpush::Store store;
  store.vapid_pub = "BPub";
  return std::make_shared<webpush::PushStore>(std::move(store), std::nullopt);
}

std::string intake_subscription(const std::string& endpoint) {
  return R"({"endpoint":")" + endpoint + R"(","keys":{"p256dh":"P","auth":"A"}})";
}

std::vector<std::string> intake_endpoints(const webpush::PushStore& store) {
  std::vector<std::string> out;
  for (const auto& sub : store.snapshot().subs) out.push_back(sub.endpoint);
  return out;
}

TEST(PhoneIntake, AppliesThePushMessages) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::vector<std::string> endpoints;
  };
  const std::vector<Case> cases = {
      {"subscribe with data", {R"({"type":"SubscribePush","data":)" + intake_subscription("https://e/1") + "}"},
       {"https://e/1"}},
      {"subscribe without data is read as the subscription itself",
       {R"({"type":"SubscribePush","endpoint":"https://e/1"})"},
       {}},
      {"subscribe with unusable data", {R"({"type":"SubscribePush","data":"x","endpoint":"https://e/1"})"}, {}},
      {"unsubscribe by data.endpoint",
       {R"({"type":"SubscribePush","data":)" + intake_subscription("https://e/1") + "}",
        R"({"type":"UnsubscribePush","data":{"endpoint":"https://e/1"}})"},
       {}},
      {"unsubscribe by the top-level endpoint",
       {R"({"type":"SubscribePush","data":)" + intake_subscription("https://e/1") + "}",
        R"({"type":"UnsubscribePush","data":{"endpoint":7},"endpoint":"https://e/1"})"},
       {}},
      {"unsubscribe without an endpoint",
       {R"({"type":"SubscribePush","data":)" + intake_subscription("https://e/1") + "}",
        R"({"type":"UnsubscribePush"})"},
       {"https://e/1"}},
      {"lower case is no push message",
       {R"({"type":"subscribepush","data":)" + intake_subscription("https://e/1") + "}"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhoneHub hub;
    int changes = 0;
    hub.set_change_callback([&] { ++changes; });
    auto store = intake_store();
    for (const std::string& text : c.texts) handle_phone_text(text, hub, store.get());
    EXPECT_EQ(intake_endpoints(*store), c.endpoints);
    // Push messages never reach the hub.
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(testing::take_frames(hub).empty());
  }
}

TEST(PhoneIntake, DispatchesFramesAndDropsTheRest) {
  PhoneHub hub;
  int changes = 0;
  hub.set_change_callback([&] { ++changes; });
  auto store = intake_store();
  for (const char* text : {R"({"type":"Ping"})", R"({"type": "Ping"})", "not json", "[1]", R"({"type":"Nope"})",
                           R"({"type":"Resync"})", R"({"type":"Prompt","data":{"text":"hi","images":[]}})"}) {
    handle_phone_text(text, hub, store.get());
  }
  EXPECT_EQ(changes, 2);
  const std::vector<ClientFrame> got = testing::take_frames(hub);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<client::Resync>(got[0]));
  ASSERT_TRUE(std::holds_alternative<client::Prompt>(got[1]));
  EXPECT_EQ(std::get<client::Prompt>(got[1]).text, "hi");
  // Without a push store the push messages are dropped, frames still go.
  handle_phone_text(R"({"type":"SubscribePush","data":)" + intake_subscription("https://e/2") + "}", hub, nullptr);
  handle_phone_text(R"({"type":"Resync"})", hub, nullptr);
  EXPECT_TRUE(testing::take_resync(hub));
  EXPECT_TRUE(intake_endpoints(*store).empty());
}

}  // namespace
}  // namespace vessarin::remote::mod
