// The sender against a loopback push service over TLS: what each request
// carries, which answers drop a subscription, and the endpoints and keys that
// must never lead to a request.
#include "webpush/push_sender.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/files.hpp"
#include "support/script_server.hpp"
#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_front.hpp"
#include "util/encoding.hpp"
#include "webpush/vapid_keys.hpp"

namespace vessarin::remote::webpush {
namespace {

namespace vt = ::vessarin::testing;

// Runs send_web_push against a scripted HTTP server behind a TLS front on loopback and judges it
// by the requests recorded and the subscriptions left. PushServiceRig holds the keys, the servers,
// a stepped clock and the store that the job shares. A test scripts its answers first, then calls
// make_store, and only then job, which copies the subscriptions out of the store. Many tests
// script a 410 where no request may arrive, since a request that did get through would also remove
// the subscription. The clock starts at this wall time, from which the token's expiry is worked
// out.
constexpr std::int64_t kSenderTestStartMs = 1'700'000'123'456;

// store stays null until make_store has run, and job and kept_endpoints both dereference it. The
// front takes the server's port, so server has to be declared before it.
struct PushServiceRig {
  vt::TempDir dir{"vessarin-push-sender"};
  vt::ScriptServer server;
  vt::TlsFront front{server.port(), {}};
  vt::SteppedClock clock{0, kSenderTestStartMs};
  VapidKeys vapid = generate_vapid_keys().value();
  // The browser's side of the encryption; the tests need no more than its public half, as p256dh.
  VapidKeys browser = generate_vapid_keys().value();
  std::string auth = encoding::random_bytes(16);
  std::shared_ptr<PushStore> store;

  // Points at the TLS front, not at the server's own port, which speaks plain HTTP.
  std::string endpoint(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(front.port()) + path;
  }
  Subscription subscription(const std::string& endpoint) const {
    return Subscription{endpoint, encoding::base64url_encode(browser.public_key), encoding::base64url_encode(auth), {}};
  }
  // Each path answers with its status.
  void answer(const std::string& path, int status) {
    vt::ScriptedResponse r;
    r.method = "POST";
    r.path = path;
    r.status = status;
    r.chunked = false;
    server.add(std::move(r));
  }
  // Saves at once, so the file already lists the subscriptions before a job changes them.
  // ASSERT_TRUE needs a function returning void, so the store goes into a member.
  void make_store(std::vector<Subscription> subs) {
    Store s;
    s.vapid_priv = encoding::base64url_encode(vapid.private_key);
    s.vapid_pub = encoding::base64url_encode(vapid.public_key);
    s.subs = std::move(subs);
    store = std::make_shared<PushStore>(std::move(s), dir.path() / "webpush.json");
    ASSERT_TRUE(save_push_store(*store));
  }
  // The subscriptions are a copy taken now, while store is shared, so removals made by the sender
  // show up in kept_endpoints.
  PushJob job(std::string payload = R"({"title":"T","body":"B"})") const {
    PushJob j;
    j.vapid_private = encoding::base64url_encode(vapid.private_key);
    j.subscriptions = store->snapshot().subs;
    j.payload = std::move(payload);
    j.store = store;
    j.ttl_seconds = 600;
    return j;
  }
  // The sender's default rule refuses loopback addresses, so the rig passes one that lets them
  // through, and the front's own CA file so that its certificate verifies. The clock is passed by
  // pointer; the rig has to outlive the job.
  PushSenderEnvironment environment() {
    PushSenderEnvironment e;
    e.clock = &clock;
    e.ca_file = front.ca_file();
    e.blocked = push_blocked_allowing_loopback;
    return e;
  }
  std::vector<std::string> kept_endpoints() const {
    std::vector<std::string> out;
    for (const Subscription& s : store->snapshot().subs) out.push_back(s.endpoint);
    return out;
  }
};

// Returns one dot-separated part, counted from 0. For "h.c.s" and index 1 the start moves to 2 and
// the next dot is at 3, giving "c"; the last part has no dot after it and runs to the end. The
// token needs at least index dots, because a failed find plus 1 wraps round to 0.
std::string sender_test_segment(const std::string& token, int index) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = token.find('.', start) + 1;
  const std::size_t end = token.find('.', start);
  return token.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(PushSender, PostsTheMessageWithTheFiveHeadersInOrder) {
  PushServiceRig rig;
  rig.answer("/push/a", 201);
  rig.make_store({rig.subscription(rig.endpoint("/push/a"))});
  const std::string payload = R"({"title":"Run ended","body":"All green"})";
  send_web_push(rig.job(payload), rig.environment());

  ASSERT_EQ(rig.server.request_count(), 1u);
  const vt::RecordedRequest request = rig.server.requests().front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/push/a");
  // Other headers that the HTTP client adds are left out, so the comparison covers the order of
  // these five alone.
  std::vector<std::string> ours;
  for (const auto& [name, value] : request.headers) {
    if (name == "TTL" || name == "Content-Encoding" || name == "Content-Type" || name == "Urgency" ||
        name == "Authorization") {
      ours.push_back(name);
    }
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"TTL", "Content-Encoding", "Content-Type", "Urgency", "Authorization"}));
  EXPECT_EQ(request.header("TTL"), "600");
  EXPECT_EQ(request.header("Content-Encoding"), "aes128gcm");
  EXPECT_EQ(request.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(request.header("Urgency"), "high");
  // The aes128gcm header takes 16 bytes of salt, 4 of record size, 1 of key length and the 65-byte
  // key, 86 in all. One delimiter byte and a 16-byte tag follow the text, so this 40-byte payload
  // makes 143.
  EXPECT_EQ(request.body.size(), 86 + payload.size() + 17);

  const std::string authorization = request.header("Authorization");
  const std::string k = ", k=" + encoding::base64url_encode(rig.vapid.public_key);
  ASSERT_TRUE(authorization.starts_with("vapid t="));
  ASSERT_TRUE(authorization.ends_with(k));
  // "vapid t=" is 8 characters long; cutting it and the k part leaves the bare token.
  const std::string token = authorization.substr(8, authorization.size() - 8 - k.size());
  std::optional<std::string> claims = encoding::base64url_decode_unpadded(sender_test_segment(token, 1));
  ASSERT_TRUE(claims);
  // The expiry is in whole seconds, twelve hours ahead: 1700000123456 ms becomes 1700000123, plus
  // 43200 is 1700043323.
  EXPECT_EQ(*claims, R"({"aud":"https://127.0.0.1","exp":)" + std::to_string(kSenderTestStartMs / 1000 + 43200) +
                         R"(,"sub":")" + std::string(kVapidContact) + "\"}");
}

TEST(PushSender, OnlyNotFoundAndGoneRemoveAndOnlyAfterTheJob) {
  PushServiceRig rig;
  const std::vector<std::pair<std::string, int>> answers = {
      {"/push/created", 201}, {"/push/not-found", 404}, {"/push/gone", 410}, {"/push/too-large", 413}};
  std::vector<Subscription> subs;
  for (const auto& [path, status] : answers) {
    rig.answer(path, status);
    subs.push_back(rig.subscription(rig.endpoint(path)));
  }
  rig.make_store(subs);
  send_web_push(rig.job(), rig.environment());
  // All four are asked: a 404 or 410 in the middle does not end the job or skip the next
  // subscription.
  EXPECT_EQ(rig.server.request_count(), 4u);
  const std::vector<std::string> kept = {rig.endpoint("/push/created"), rig.endpoint("/push/too-large")};
  EXPECT_EQ(rig.kept_endpoints(), kept);
  // The file is read as well as the store, since a removal kept in memory alone would be undone by
  // the next start.
  const std::string file = vt::read_text(rig.dir.path() / "webpush.json");
  EXPECT_NE(file.find(rig.endpoint("/push/created")), std::string::npos);
  EXPECT_EQ(file.find(rig.endpoint("/push/gone")), std::string::npos);
  EXPECT_EQ(file.find(rig.endpoint("/push/not-found")), std::string::npos);
}

TEST(PushSender, AGoneSubscriptionLeavesTheOtherInTheFile) {
  PushServiceRig rig;
  rig.answer("/push/one", 410);
  rig.answer("/push/two", 201);
  // The one to be dropped comes first, so removing it must not disturb the one after it.
  rig.make_store({rig.subscription(rig.endpoint("/push/one")), rig.subscription(rig.endpoint("/push/two"))});
  send_web_push(rig.job(), rig.environment());
  EXPECT_EQ(rig.kept_endpoints(), std::vector<std::string>{rig.endpoint("/push/two")});
  const std::string file = vt::read_text(rig.dir.path() / "webpush.json");
  EXPECT_EQ(file.find(rig.endpoint("/push/one")), std::string::npos);
  EXPECT_NE(file.find(rig.endpoint("/push/two")), std::string::npos);
}

TEST(PushSender, UnusableSubscriptionsAreSkippedAndKeptWithoutASocket) {
  PushServiceRig rig;
  // The usable subscription answers 410, so its absence afterwards proves that it was reached.
  rig.answer("/push/good", 410);
  const Subscription good = rig.subscription(rig.endpoint("/push/good"));
  auto with = [&](std::string endpoint, std::string p256dh, std::string auth) {
    return Subscription{std::move(endpoint), std::move(p256dh), std::move(auth), {}};
  };
  // 16 bytes make 22 characters, so "==" is the correct padding to 24; it is refused all the same.
  const std::string padded_auth = encoding::base64url_encode(rig.auth) + "==";
  // A key whose standard-alphabet text differs from its URL-safe one.
  std::string standard_key;
  // Many keys contain neither character, and their text would be the same in both alphabets apart
  // from the padding, so keys are drawn until one differs.
  while (standard_key.find_first_of("+/") == std::string::npos) {
    standard_key = encoding::base64_encode(generate_vapid_keys().value().public_key);
  }
  std::string off_curve = rig.browser.public_key;
  // Flips the lowest bit of Y, the last of the 65 bytes. The length and the leading byte stay
  // right, so it takes a check against the curve itself to reject the key.
  off_curve[64] = static_cast<char>(off_curve[64] ^ 1);
  // Each entry has one thing wrong and is otherwise usable. The standard-alphabet key loses its
  // "=", so padding is not what rejects it, and the plain http address names the real server port,
  // where a request would be recorded.
  const std::vector<Subscription> bad = {
      with(rig.endpoint("/push/padded"), good.p256dh, padded_auth),
      with(rig.endpoint("/push/standard"), standard_key.substr(0, standard_key.find('=')), good.auth),
      with(rig.endpoint("/push/auth12"), good.p256dh, encoding::base64url_encode(rig.auth.substr(0, 12))),
      with(rig.endpoint("/push/p64"), encoding::base64url_encode(rig.browser.public_key.substr(0, 64)), good.auth),
      with(rig.endpoint("/push/curve"), encoding::base64url_encode(off_curve), good.auth),
      with("https:///", good.p256dh, good.auth),
      with("http://127.0.0.1:" + std::to_string(rig.server.port()) + "/push/plain", good.p256dh, good.auth),
      with("https://push.example.test/loopback", good.p256dh, good.auth),
      with("https://push.example.test/private", good.p256dh, good.auth),
  };
  std::vector<Subscription> subs = bad;
  // The good one goes last, so the sender has to get past all the bad ones to reach it.
  subs.push_back(good);
  rig.make_store(subs);
  PushSenderEnvironment environment = rig.environment();
  // The fake resolver: the two named hosts resolve to addresses the default
  // rule refuses; 127.0.0.1 stays reachable only through the test override.
  environment.blocked = [](const tools::web::IpAddress& a) {
    return a != tools::web::IpAddress::v4_of(127, 0, 0, 1) && tools::web::is_blocked_address(a);
  };
  int lookups = 0;
  environment.resolve = [&lookups](const std::string& host, std::uint16_t) -> Result<std::vector<tools::web::IpAddress>> {
    ++lookups;
    if (host == "127.0.0.1") return std::vector{tools::web::IpAddress::v4_of(127, 0, 0, 1)};
    // One private address and one loopback address, both blocked, so the sender has nothing left
    // to connect to.
    return std::vector{tools::web::IpAddress::v4_of(10, 0, 0, 5), tools::web::IpAddress::v4_of(127, 0, 0, 2)};
  };
  send_web_push(rig.job(), environment);
  ASSERT_EQ(rig.server.request_count(), 1u);
  EXPECT_EQ(rig.server.requests().front().target, "/push/good");
  std::vector<std::string> kept;
  for (const Subscription& s : bad) kept.push_back(s.endpoint);
  EXPECT_EQ(rig.kept_endpoints(), kept);
}

TEST(PushSender, LoopbackAndPrivateEndpointsAreRefusedByDefault) {
  PushServiceRig rig;
  rig.answer("/push/a", 410);
  rig.make_store({rig.subscription(rig.endpoint("/push/a"))});
  PushSenderEnvironment environment = rig.environment();
  // With no rule given, the sender falls back to its default.
  environment.blocked = nullptr;
  send_web_push(rig.job(), environment);
  EXPECT_EQ(rig.server.request_count(), 0u);
  EXPECT_EQ(rig.kept_endpoints(), std::vector<std::string>{rig.endpoint("/push/a")});
}

TEST(PushSender, APrivateKeyNotOf32BytesSendsNothing) {
  PushServiceRig rig;
  rig.answer("/push/a", 410);
  rig.make_store({rig.subscription(rig.endpoint("/push/a"))});
  // 31 bytes, 33 bytes, the right key with a padding sign, and an empty text. The third shows that
  // the text must be unpadded even when the bytes are right.
  for (const std::string& key : {encoding::base64url_encode(rig.vapid.private_key.substr(0, 31)),
                                 encoding::base64url_encode(rig.vapid.private_key + "x"),
                                 encoding::base64url_encode(rig.vapid.private_key) + "=", std::string()}) {
    PushJob job = rig.job();
    job.vapid_private = key;
    send_web_push(job, rig.environment());
  }
  // Counted after all four tries, so one request from any of them fails the test.
  EXPECT_EQ(rig.server.request_count(), 0u);
  EXPECT_EQ(rig.kept_endpoints().size(), 1u);
}

TEST(PushSender, AServiceThatNeverAnswersGivesWayAfterTheLimit) {
  PushServiceRig rig;
  vt::ScriptedResponse silent;
  silent.method = "POST";
  silent.path = "/push/silent";
  silent.status = 410;
  // Holds the answer back until release is called.
  silent.delay_before_headers = vt::kHold;
  rig.server.add(std::move(silent));
  rig.answer("/push/next", 410);
  rig.make_store({rig.subscription(rig.endpoint("/push/silent")), rig.subscription(rig.endpoint("/push/next"))});
  const std::int64_t start = rig.clock.monotonic_ms();
  // The sender blocks on the silent service, so it runs on its own thread while this one moves the
  // clock. The job and the environment are built here, before the thread starts.
  std::thread job([&rig, environment = rig.environment(), push = rig.job()] { send_web_push(push, environment); });
  // Time stands still until the silent service has the request; then the
  // limit passes at once on the clock.
  ASSERT_TRUE(rig.server.wait_for_requests(1, std::chrono::seconds(60)));
  rig.clock.advance_ms(kPushRequestTimeoutMs);
  // A second request can come only once the sender has given up on the first.
  ASSERT_TRUE(rig.server.wait_for_requests(2, std::chrono::seconds(60)));
  // The join comes before release, so the held 410 cannot reach a job that is still running.
  job.join();
  rig.server.release();
  EXPECT_GE(rig.clock.monotonic_ms() - start, kPushRequestTimeoutMs);
  ASSERT_EQ(rig.server.request_count(), 2u);
  // The silent service's 410 never arrived, so only the second is dropped.
  EXPECT_EQ(rig.kept_endpoints(), std::vector<std::string>{rig.endpoint("/push/silent")});
}

}  // namespace
}  // namespace vessarin::remote::webpush
