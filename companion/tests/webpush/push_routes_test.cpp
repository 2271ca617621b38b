// The push routes through the phone server's router: the public key, a
// paired phone's subscription, and an answer from a notification over a hub
// whose run does or does not wait for it.
#include "webpush/push_routes.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "credentials/secret_store.hpp"
#include "credentials/test_helpers.hpp"
#include "phone/remote_devices.hpp"
#include "server/hub.hpp"
#include "util/time.hpp"
#include "webpush/push_store.hpp"

namespace vessarin::remote::webpush {
namespace {

namespace ct = ::vessarin::credentials::testing;
using mod::HttpRequest;
using mod::HttpResponse;

// Sends hand-built HTTP requests through a router that carries the push routes, then checks the
// status and what is left in the store, the pending ask and the hub's answer slots. RoutesFixture
// loads a push store, pairs a phone for its bearer token and wires answers into a PhoneHub. A
// subscription is posted with that bearer token, while an answer carries the ask's id and token in
// its body. A test has to set the pending ask, and the hub's asks if a run is to wait, before it
// posts an answer.
HttpRequest push_request(std::string method, std::string target, std::string body = {},
                         std::string token = {}) {
  HttpRequest r;
  r.method = std::move(method);
  r.target = std::move(target);
  if (!body.empty()) r.headers.emplace_back("Content-Type", "application/json");
  if (!token.empty()) r.headers.emplace_back("Authorization", "Bearer " + token);
  r.body = std::move(body);
  return r;
}

// Members initialise in the order written, and later ones use earlier ones: secrets needs dir,
// backend, clock and notices; the router needs push, hub and devices; pairing needs devices.
// Reordering them would hand out unbuilt objects.
struct RoutesFixture {
  ct::TempDir dir;
  std::shared_ptr<ct::FakeBackend> backend = std::make_shared<ct::FakeBackend>();
  ManualClock clock;
  ct::NoticeCapture notices;
  credentials::SecretStore secrets{credentials::SecretStoreOptions{dir.path(), backend, &clock, notices.sink()}};
  PushHandles push = load_push_store(dir.path(), secrets, clock, notices.sink());
  std::shared_ptr<mod::PhoneHub> hub = std::make_shared<mod::PhoneHub>();
  std::shared_ptr<mod::RemoteDevices> devices = std::make_shared<mod::RemoteDevices>(std::nullopt, clock);
  mod::Router router = make_router();
  std::string token = pair_phone();

  // Uses the push handles held at the time of the call, so a test that replaces push has to build
  // the router again.
  mod::Router make_router() {
    mod::Router r;
    // The server's wiring: an answer goes into the hub as the phone's frame.
    PushAnswerSink answer = [h = hub](remote::client::Answer frame) {
      return mod::dispatch_client_frame(*h, std::move(frame));
    };
    add_push_routes(r, PushRouteArgs{push.store, push.pending_ask, std::move(answer), devices});
    return r;
  }
  // Goes straight to handle_pair because the router here is given just the push routes. A refused
  // pairing has no token string, and the get would then throw.
  std::string pair_phone() {
    const std::string code = devices->issue_pairing_code();
    HttpResponse paired = devices->handle_pair(push_request("POST", "/pair", R"({"code":")" + code + "\"}"));
    return nlohmann::json::parse(paired.body)["token"].get<std::string>();
  }
  // The default "*" means the paired phone's token; an empty string sends no Authorization header
  // at all.
  HttpResponse subscribe(const std::string& body, const std::string& with = "*") {
    return router.handle(push_request("POST", "/push/subscribe", body, with == "*" ? token : with));
  }
  // Sends no bearer token, so the id and the ask token alone have to let the answer in.
  HttpResponse answer(const std::string& id, const std::string& ask_token, const std::string& text = "yes") {
    nlohmann::json body = {{"id", id}, {"token", ask_token}, {"text", text}};
    return router.handle(push_request("POST", "/push/answer", body.dump()));
  }
};

// away is raw JSON, not text to be quoted: "true" becomes ,"away":true and an empty string leaves
// the member out.
std::string browser_subscription(const std::string& endpoint, const std::string& p256dh, const std::string& away = "") {
  return R"({"endpoint":")" + endpoint + R"(","expirationTime":null,"keys":{"p256dh":")" + p256dh +
         R"(","auth":"au"})" + (away.empty() ? "" : R"(,"away":)" + away) + "}";
}

TEST(PushRoutes, VapidGivesThePublicKeyUncached) {
  RoutesFixture f;
  HttpResponse r = f.router.handle(push_request("GET", "/push/vapid"));
  EXPECT_EQ(r.status, 200);
  const std::string key = vapid_public_key(*f.push.store);
  // 65 key bytes in unpadded base64url: 21 groups of three give 84 characters and the last two
  // bytes give 3.
  ASSERT_EQ(key.size(), 87u);
  EXPECT_EQ(r.body, "{\"key\":\"" + key + "\"}");
  EXPECT_EQ(nlohmann::json::parse(r.body)["key"], key);
  // The response's headers are copied into a request to borrow its lookup by name.
  HttpRequest probe;
  probe.headers = r.headers;
  EXPECT_EQ(probe.header("content-type"), "application/json");
  EXPECT_EQ(probe.header("cache-control"), "no-store");
}

TEST(PushRoutes, SubscribeStoresAPairedPhonesSubscription) {
  RoutesFixture f;
  PushStore& store = *f.push.store;
  EXPECT_EQ(f.subscribe(browser_subscription("https://push/a", "k1"), "").status, 401);
  EXPECT_EQ(f.subscribe(browser_subscription("https://push/a", "k1"), std::string(64, 'f')).status, 401);
  EXPECT_TRUE(store.snapshot().subs.empty());

  EXPECT_EQ(f.subscribe(browser_subscription("https://push/a", "k1")).status, 204);
  EXPECT_EQ(f.subscribe(browser_subscription("https://push/b", "kb", R"({"completion":false})")).status, 204);
  // The same endpoint again, with a new key: the old entry goes and the new one is put at the end,
  // so the list becomes b, a.
  EXPECT_EQ(f.subscribe(browser_subscription("https://push/a", "k2", "true")).status, 204);
  Store s = store.snapshot();
  ASSERT_EQ(s.subs.size(), 2u);
  // The phone named completion alone; the other three preferences stay on.
  EXPECT_EQ(s.subs[0].away, (NotificationPreferences{true, true, true, false}));
  EXPECT_EQ(s.subs[1], (Subscription{"https://push/a", "k2", "au", {}}));

  // Unusable bodies change nothing.
  const std::string before = ct::read_text(f.dir.path() / "webpush.json");
  EXPECT_EQ(f.subscribe(R"({"endpoint":"https://push/c"})").status, 400);
  EXPECT_EQ(f.subscribe(R"({"endpoint":"https://push/c","keys":{"p256dh":1,"auth":"a"}})").status, 400);
  EXPECT_EQ(f.subscribe("{").status, 400);
  HttpRequest plain = push_request("POST", "/push/subscribe", "x", f.token);
  // push_request adds Content-Type first when there is a body, so index 0 is that header and not
  // Authorization.
  plain.headers[0].second = "text/plain";
  EXPECT_EQ(f.router.handle(plain).status, 415);
  EXPECT_EQ(ct::read_text(f.dir.path() / "webpush.json"), before);
  EXPECT_EQ(store.snapshot().subs.size(), 2u);
}

TEST(PushRoutes, SubscribeAnswers503WhileWebPushIsOff) {
  ct::TempDir dir;
  // A folder where the file belongs cannot be read as a store, which turns web push off for that
  // load.
  std::filesystem::create_directories(dir.path() / "webpush.json");
  RoutesFixture f;
  f.push = load_push_store(dir.path(), f.secrets, f.clock, f.notices.sink());
  // The first router still holds the working store's handles.
  f.router = f.make_router();
  EXPECT_EQ(f.subscribe(browser_subscription("https://push/a", "k1")).status, 503);
  // The phone is checked before the store's state, so a stranger gets 401 and not 503.
  EXPECT_EQ(f.subscribe(browser_subscription("https://push/a", "k1"), "").status, 401);
  EXPECT_EQ(f.router.handle(push_request("GET", "/push/vapid")).body, "{\"key\":\"\"}");
}

TEST(PushRoutes, AnAnswerNeedsThePendingIdAndTokenAndAWaitingRun) {
  struct Row {
    const char* what;
    bool run_waits;             // the hub's asks hold the id
    const char* answer_id;
    bool right_token;
    int status;
    bool still_pending;
  };
  // The last row shows that a correct id and token use up the ask even when the hub has no run to
  // take the answer: 409, and nothing is pending afterwards.
  const Row rows[] = {
      {"wrong token", true, "ask-1", false, 401, true},
      {"wrong id", true, "ask-2", true, 401, true},
      {"right id and token", true, "ask-1", true, 204, false},
      {"no run waits", false, "ask-1", true, 409, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RoutesFixture f;
    auto slot = std::make_shared<mod::AnswerSlot>();
    if (row.run_waits) f.hub->set_asks({{"ask-1", slot}});
    const std::string token = new_ask_token();
    ASSERT_EQ(token.size(), 22u);
    f.push.pending_ask->set(PendingAsk{"ask-1", token});
    // The wrong token is freshly made too, so it differs from the right one in value and not in
    // form.
    const std::string presented = row.right_token ? token : new_ask_token();
    EXPECT_EQ(f.answer(row.answer_id, presented, "Ship it").status, row.status);
    EXPECT_EQ(f.push.pending_ask->current().has_value(), row.still_pending);
    EXPECT_EQ(slot->peek(), row.status == 204 ? std::optional<std::string>("Ship it") : std::nullopt);
    // The token is never good twice.
    if (!row.still_pending) {
      // After the 409 row as well, the repeat gives 401: the token was spent by the first try.
      EXPECT_EQ(f.answer("ask-1", token).status, 401);
    }
  }
}

TEST(PushRoutes, OnlyTheLatestAskCanBeAnswered) {
  RoutesFixture f;
  auto first = std::make_shared<mod::AnswerSlot>();
  auto second = std::make_shared<mod::AnswerSlot>();
  f.hub->set_asks({{"ask-1", first}, {"ask-2", second}});
  const std::string token1 = new_ask_token();
  const std::string token2 = new_ask_token();
  f.push.pending_ask->set(PendingAsk{"ask-1", token1});
  // There is one pending ask at a time; this one replaces ask-1, although the hub still lists
  // both.
  f.push.pending_ask->set(PendingAsk{"ask-2", token2});
  EXPECT_EQ(f.answer("ask-1", token1).status, 401);
  // The current id does not help an older token; the two must come from the same ask.
  EXPECT_EQ(f.answer("ask-2", token1).status, 401);
  EXPECT_FALSE(first->has_value());
  EXPECT_EQ(f.answer("ask-2", token2, "no").status, 204);
  EXPECT_EQ(second->peek(), "no");
  // A withdrawn ask takes its token with it.
  f.push.pending_ask->set(PendingAsk{"ask-3", token1});
  // ask-2 is no longer the pending one, so withdrawing it must leave ask-3 alone.
  f.push.pending_ask->withdraw("ask-2");
  EXPECT_TRUE(f.push.pending_ask->current());
  f.push.pending_ask->withdraw("ask-3");
  EXPECT_EQ(f.answer("ask-3", token1).status, 401);
}

TEST(PushRoutes, AnAnswerBodyMustBeTheWholeRequest) {
  RoutesFixture f;
  const std::string token = new_ask_token();
  f.push.pending_ask->set(PendingAsk{"ask-1", token});
  // Well-formed JSON of the wrong shape: text missing, a numeric token, an array. These give 422,
  // while text that does not parse gives 400.
  const char* bodies[] = {R"({"id":"ask-1","token":"x"})", R"({"id":"ask-1","token":1,"text":"y"})", R"(["ask-1"])"};
  for (const char* body : bodies) {
    EXPECT_EQ(f.router.handle(push_request("POST", "/push/answer", body)).status, 422) << body;
  }
  EXPECT_EQ(f.router.handle(push_request("POST", "/push/answer", "{")).status, 400);
  // Refused bodies must not use up the ask, or the real answer would come too late.
  EXPECT_TRUE(f.push.pending_ask->current());
  EXPECT_EQ(f.router.handle(push_request("GET", "/push/answer")).status, 405);
}

}  // namespace
}  // namespace vessarin::remote::webpush
