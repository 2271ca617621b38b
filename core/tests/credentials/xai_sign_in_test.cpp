// The xAI device sign-in against a local issuer, with the Clock standing in
// for time (each poll's sleep advances it) and a recording phone hub.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

#include "credentials/secret_store.hpp"
#include "credentials/test_helpers.hpp"
#include "credentials/xai_sign_in.hpp"
#include "support/script_server.hpp"
#include "util/time.hpp"

namespace vessarin::credentials::xai_sign_in_tests {
namespace {

using testing::FakeBackend;
using testing::TempDir;
using vessarin::testing::json_response;
using vessarin::testing::RecordedRequest;
using vessarin::testing::ScriptedResponse;
using vessarin::testing::ScriptServer;

// Exercises the device sign-in from challenge to final phone event, along with its timing rules
// and the check of the saved session. A test scripts the issuer with challenge() and polls(), runs
// xai_device_sign_in, and then reads the outcome, the hub's events and the recorded requests.
// Sleeping moves the manual clock, so minutes of polling pass without real waiting and the gaps
// between polls can be compared exactly. Both endpoints must be scripted before the sign-in is
// called.
constexpr std::int64_t kNow = 1'800'000'000'000;
// A distinctive text, so that a search of the log and of the phone events would show a leak; it
// belongs only in the body of the token polls.
constexpr const char* kDeviceCode = "dev-code-secret-42";

// events() hands out a copy made under the lock, so a test can inspect it without holding `mu_`.
// types() goes through events() and must not take the lock itself, since std::mutex is not
// recursive.
class RecordingHub final : public PhoneHubServices {
 public:
  void publish(const PhoneAuthEvent& event) override {
    std::lock_guard lock(mu_);
    events_.push_back(event);
  }
  std::vector<PhoneAuthEvent> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<std::string> types() const {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(phone_auth_event_to_json(e).value("type", "?"));
    // Reads the type from the JSON form, so the conversion is tested too. An event without a
    // "type" shows up as "?" and fails the comparison instead of throwing.
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<PhoneAuthEvent> events_;
};

// Declaration order matters here: `secrets` is initialized from the folder, backend, clock and
// notices above it. The poll handler captures `this` and writes to `poll_times` under `mu`.
struct Env {
  TempDir dir;
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  ManualClock clock{kNow};
  testing::NoticeCapture notices;
  SecretStore secrets{SecretStoreOptions{dir.path() / "config", backend, &clock, notices.sink()}};
  ScriptServer issuer;
  RecordingHub hub;
  std::mutex mu;
  std::vector<std::int64_t> poll_times;  // monotonic ms of each token poll

  // Shares issuer address, client id, clock and config folder with context(), so the sign-in and
  // the session store work on the same state.
  GrokSessions sessions() {
    GrokSessionOptions o;
    o.config_dir = dir.path() / "config";
    o.clock = &clock;
    o.oauth = fixed_xai_oauth({issuer.base_url(), "client-x"});
    return GrokSessions(secrets, notices.sink(), o);
  }
  XaiSignInContext context() {
    XaiSignInContext c;
    c.oauth = {issuer.base_url(), "client-x"};
    c.clock = &clock;
    c.log = OAuthDebugLog{dir.path() / "config", &clock};
    return c;
  }
  void challenge(const std::string& json) {
    auto r = json_response(200, json);
    r.method = "POST";
    r.path = "/oauth2/device/code";
    issuer.add(r);
  }
  // The token endpoint answers with `replies` in turn (the last one repeats).
  void polls(std::vector<ScriptedResponse> replies) {
    ScriptedResponse r;
    r.method = "POST";
    r.path = "/oauth2/token";
    // The replies and the position live behind shared pointers, so copies of the handler continue
    // one common sequence instead of each starting again at the first reply.
    auto shared = std::make_shared<std::vector<ScriptedResponse>>(std::move(replies));
    auto next = std::make_shared<std::size_t>(0);
    r.handler = [this, shared, next](const RecordedRequest&) {
      std::lock_guard lock(mu);
      poll_times.push_back(clock.monotonic_ms());
      // With two replies the index runs 0, 1, 1, and so on. `replies` must not be empty: size() -
      // 1 would wrap around and the index would fall outside the vector.
      std::size_t i = std::min(*next, shared->size() - 1);
      ++*next;
      return (*shared)[i];
    };
    issuer.add(r);
  }
  // Whole seconds between polls, the first one counted from `start_ms`. With a start of 0 and
  // polls at 5000 and 15000 ms the result is {5, 10}. The division drops fractions, so a gap of
  // 5999 ms would also read as 5.
  std::vector<std::int64_t> gaps_s() {
    std::lock_guard lock(mu);
    std::vector<std::int64_t> out;
    std::int64_t last = start_ms;
    for (auto t : poll_times) {
      out.push_back((t - last) / 1000);
      last = t;
    }
    return out;
  }
  // Has to be set from the same monotonic clock just before the sign-in, otherwise the first gap
  // is meaningless.
  std::int64_t start_ms = 0;
};

ScriptedResponse oauth_error(const std::string& body, int status = 400) { return json_response(status, body); }

ScriptedResponse pending() { return oauth_error(R"({"error":"authorization_pending"})"); }
ScriptedResponse slow_down() { return oauth_error(R"({"error":"slow_down"})"); }
ScriptedResponse granted() {
  return json_response(200, R"({"access_token":"at-new","refresh_token":"rt-new","expires_in":3600})");
}

// `interval_field` is pasted in as raw JSON and brings its own leading comma, as in
// `,"interval":0`; an empty one leaves the field out altogether. `expires_in` is inserted unquoted
// and so becomes a number.
std::string challenge_json(const std::string& interval_field, const std::string& user_code = "ABCD-EFGH",
                           const std::string& expires_in = "600") {
  return std::string(R"({"device_code":")") + kDeviceCode + R"(","user_code":")" + user_code +
         R"(","verification_uri":"https://x/device","expires_in":)" + expires_in + interval_field + "}";
}

// A missing interval means 5 s, and a given one is held between 1 and 15 s. Slowing down has a
// higher ceiling of 30 s.
TEST(XaiDeviceSignIn, IntervalAndDeadlineRules) {
  EXPECT_EQ(device_poll_interval_s(std::nullopt), 5u);
  EXPECT_EQ(device_poll_interval_s(0), 1u);
  EXPECT_EQ(device_poll_interval_s(7), 7u);
  EXPECT_EQ(device_poll_interval_s(60), 15u);
  std::uint64_t i = 5;
  std::vector<std::uint64_t> seen;
  // Each result is fed back in, adding 5 s per step from 5 until the value stays at 30.
  for (int n = 0; n < 7; ++n) seen.push_back(i = device_slowed_interval_s(i));
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{10, 15, 20, 25, 30, 30, 30}));
  // A lifetime of 0 counts as one second: 1000 + 1 * 1000 = 2000.
  EXPECT_EQ(device_deadline_ms(1000, 0), 2000);
  EXPECT_EQ(device_deadline_ms(1000, 10), 11'000);
  // Multiplying this lifetime by 1000 would overflow, so the deadline has to stop at the largest
  // value.
  EXPECT_EQ(device_deadline_ms(1000, std::numeric_limits<std::uint64_t>::max()),
            std::numeric_limits<std::int64_t>::max());
}

TEST(XaiDeviceSignIn, PollsAtTheChallengesPaceAndSignsIn) {
  struct Case {
    const char* name;
    std::string interval_field;
    std::vector<ScriptedResponse> replies;
    // Expected seconds before each poll, one entry per reply used. The first poll waits a full
    // interval as well.
    std::vector<std::int64_t> gaps;
  };
  // In the slow_down case the interval grows after each such reply until the sixth leaves it at
  // 30. A pending reply keeps the slowed pace and does not return to 5.
  const Case cases[] = {
      {"no interval", "", {pending(), granted()}, {5, 5}},
      {"interval 0", R"(,"interval":0)", {pending(), granted()}, {1, 1}},
      {"interval 60", R"(,"interval":60)", {granted()}, {15}},
      {"slow_down", "",
       {slow_down(), slow_down(), slow_down(), slow_down(), slow_down(), slow_down(), pending(), granted()},
       {5, 10, 15, 20, 25, 30, 30, 30}},
  };
  for (const auto& c : cases) {
    Env env;
    // The slow_down case polls for 165 s in all; a lifetime of 100000 s keeps the deadline out of
    // the way.
    env.challenge(challenge_json(c.interval_field, "ABCD-EFGH", "100000"));
    env.polls(c.replies);
    auto me = json_response(200, R"({"email":"op@example","sub":"s1"})");
    me.method = "GET";
    me.path = "/oauth2/userinfo";
    env.issuer.add(me);
    env.start_ms = env.clock.monotonic_ms();
    auto sessions = env.sessions();
    auto outcome = xai_device_sign_in(sessions, env.hub, env.context());
    ASSERT_TRUE(outcome) << c.name << ": " << outcome.error().message;
    EXPECT_EQ(*outcome, "op@example") << c.name;
    EXPECT_EQ(env.gaps_s(), c.gaps) << c.name;
    EXPECT_EQ(sessions.require_grok_session()->access_token, "at-new");
    // Fatal, because the checks below index into the events.
    ASSERT_EQ(env.hub.events().size(), 3u) << c.name;
    EXPECT_EQ(env.hub.types(),
              (std::vector<std::string>{"DeviceAuthorization", "ProviderAuthStatus", "DeviceAuthorizationComplete"}));
    EXPECT_EQ(std::get<DeviceAuthorizationEvent>(env.hub.events()[0]),
              (DeviceAuthorizationEvent{"grok", "https://x/device", std::nullopt, "ABCD-EFGH", 100000}));
    // The status event comes before the completion event, and it already reports the new session
    // as present.
    EXPECT_EQ(std::get<ProviderAuthStatusEvent>(env.hub.events()[1]), (ProviderAuthStatusEvent{"grok", true}));
    EXPECT_EQ(std::get<DeviceAuthorizationCompleteEvent>(env.hub.events()[2]),
              (DeviceAuthorizationCompleteEvent{"grok", true, "Grok is connected on this desktop."}));
    // The phone gets the user code to show, but must not receive the device code, with which the
    // token is fetched.
    for (const auto& e : env.hub.events()) {
      EXPECT_EQ(phone_auth_event_to_json(e).dump().find(kDeviceCode), std::string::npos);
    }
    // The requests in their fixed form.
    const auto requests = env.issuer.requests();
    std::vector<std::string> posts;
    for (const auto& r : requests) {
      // Leaves out the userinfo GET, so posts[0] is the challenge request and posts[1] the first
      // poll. The "interval 60" case polls just once, which makes two the smallest possible
      // number.
      if (r.method == "POST") posts.push_back(r.body);
    }
    ASSERT_GE(posts.size(), 2u);
    // Form encoding: spaces between the scopes become '+', and the colon inside a scope becomes
    // %3A.
    EXPECT_EQ(posts[0], "client_id=client-x&scope=openid+profile+email+offline_access+api%3Aaccess+grok-cli%3Aaccess");
    EXPECT_EQ(posts[1], std::string("grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&device_code=") +
                            kDeviceCode + "&client_id=client-x");
    const std::string log = testing::read_text(env.dir.path() / "config" / "oauth-debug.log");
    EXPECT_NE(log.find("device sign-in completed"), std::string::npos);
    EXPECT_EQ(log.find(kDeviceCode), std::string::npos);
    EXPECT_EQ(log.find("at-new"), std::string::npos);
  }
}

// Known error codes get a fixed text, even if the issuer sends a description. An unknown code
// shows its description, or the code itself when there is none, and a body that is not JSON gives
// a general text. Whatever the cause, the status and completion events still follow.
TEST(XaiDeviceSignIn, FailuresEndWithTheirTextAndTheFinalEvents) {
  struct Case {
    const char* name;
    std::string challenge;
    int challenge_status = 200;
    std::vector<ScriptedResponse> replies;
    // Empty means that only the start of the message is checked.
    std::string error;
    // False where the challenge itself fails, since there is then no code to show on the phone.
    bool announced = true;
  };
  // In the deadline case the pending reply repeats forever, so only time can end the polling: a
  // lifetime of 0 gives a deadline 1 s away, while the default interval is 5 s.
  const Case cases[] = {
      {"declined", challenge_json(""), 200,
       {pending(), oauth_error(R"({"error":"access_denied","error_description":"user said no"})")},
       "Grok device sign-in was declined."},
      {"expired token", challenge_json(""), 200, {oauth_error(R"({"error":"expired_token"})")},
       "Grok device sign-in expired before it was approved."},
      {"unknown code", challenge_json(""), 200, {oauth_error(R"({"error":"weird"})")}, "weird"},
      {"unknown code with description", challenge_json(""), 200,
       {oauth_error(R"({"error":"weird","error_description":"Weird thing."})")}, "Weird thing."},
      {"400 not json", challenge_json(""), 200,
       {[] {
         ScriptedResponse r;
         r.status = 400;
         r.pieces = {"<html>Bad Request</html>"};
         return r;
       }()},
       "Grok device sign-in failed."},
      {"deadline", challenge_json("", "ABCD-EFGH", "0"), 200, {pending()},
       "Grok device sign-in expired before it was approved."},
      {"empty user code", challenge_json("", ""), 200, {granted()},
       "xAI returned an incomplete device sign-in challenge.", false},
      {"challenge refused", R"({"error":"invalid_client","error_description":"Unknown client."})", 401, {granted()},
       "Unknown client.", false},
      {"challenge refused without body", "oops", 500, {granted()}, "xAI rejected the device sign-in request.", false},
      {"challenge unreadable", R"({"device_code":"d"})", 200, {granted()}, "", false},
  };
  for (const auto& c : cases) {
    Env env;
    // Built by hand because challenge() always answers with status 200.
    auto r = json_response(c.challenge_status, c.challenge);
    r.method = "POST";
    r.path = "/oauth2/device/code";
    env.issuer.add(r);
    env.polls(c.replies);
    auto sessions = env.sessions();
    auto outcome = xai_device_sign_in(sessions, env.hub, env.context());
    ASSERT_FALSE(outcome) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(outcome.error().message, c.error) << c.name;
    } else {
      // The rest of the message is the detail of the read failure, which is not pinned here; rfind
      // with position 0 tests for the prefix.
      EXPECT_EQ(outcome.error().message.rfind("Could not read xAI's device sign-in response: ", 0), 0u)
          << outcome.error().message;
    }
    std::vector<std::string> want = {"ProviderAuthStatus", "DeviceAuthorizationComplete"};
    if (c.announced) want.insert(want.begin(), "DeviceAuthorization");
    EXPECT_EQ(env.hub.types(), want) << c.name;
    // The status event is second to last in both forms: index 1 of three events, or index 0 of two
    // when nothing was announced.
    EXPECT_EQ(std::get<ProviderAuthStatusEvent>(env.hub.events()[want.size() - 2]),
              (ProviderAuthStatusEvent{"grok", false}))
        << c.name;
    // The phone has to be told the same text that the caller gets back.
    EXPECT_EQ(std::get<DeviceAuthorizationCompleteEvent>(env.hub.events().back()),
              (DeviceAuthorizationCompleteEvent{"grok", false, outcome.error().message}))
        << c.name;
  }
}

// The status event tells whether a usable session exists, not whether this attempt succeeded, so
// it stays true while the completion event says false.
TEST(XaiDeviceSignIn, ADeclinedSignInStillReportsAnEarlierSession) {
  Env env;
  auto sessions = env.sessions();
  GrokSession old;
  old.access_token = "old";
  // One hour past the clock's start, so the earlier session is still valid when the new attempt is
  // declined.
  old.expires_at_ms = static_cast<std::uint64_t>(kNow + 3'600'000);
  old.obtained_at_ms = static_cast<std::uint64_t>(kNow);
  ASSERT_TRUE(sessions.save(old));
  env.challenge(challenge_json(""));
  env.polls({oauth_error(R"({"error":"access_denied"})")});
  auto outcome = xai_device_sign_in(sessions, env.hub, env.context());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(std::get<ProviderAuthStatusEvent>(env.hub.events()[1]), (ProviderAuthStatusEvent{"grok", true}));
  EXPECT_EQ(std::get<DeviceAuthorizationCompleteEvent>(env.hub.events()[2]),
            (DeviceAuthorizationCompleteEvent{"grok", false, "Grok device sign-in was declined."}));
}

TEST(XaiSignInFinish, VerifiesTheReloadedSession) {
  Env env;
  auto sessions = env.sessions();
  GrokSession s;
  s.access_token = "at";
  s.name = "Op";
  // One second in the future is enough to be accepted. The session has a name but no email, so the
  // name becomes the label.
  s.expires_at_ms = static_cast<std::uint64_t>(kNow + 1000);
  s.obtained_at_ms = static_cast<std::uint64_t>(kNow);
  auto label = finish_grok_sign_in(sessions, s, env.clock);
  ASSERT_TRUE(label);
  EXPECT_EQ(*label, "Op");

  // The store still holds "at" from the step above; asking for a different token stands for a
  // reload that returned something other than what was just saved.
  auto other = verify_saved_grok_session(sessions, "another", env.clock);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message,
            "Grok sign-in finished, but Vessarin reloaded an older saved session. Retry the sign-in.");

  // An expiry equal to the current time already counts as expired.
  s.expires_at_ms = static_cast<std::uint64_t>(kNow);
  s.name.reset();
  auto expired = finish_grok_sign_in(sessions, s, env.clock);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().message, "Grok sign-in returned an already-expired session. Retry the sign-in.");

  // A second Env has its own folder and backend, so nothing is stored there. That gives the "could
  // not reload" text, distinct from the one for a session with another token.
  Env empty;
  auto none = empty.sessions();
  auto missing = verify_saved_grok_session(none, "at", empty.clock);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "Grok sign-in finished, but Vessarin could not reload the saved session. Retry the sign-in.");
}

}  // namespace
}  // namespace vessarin::credentials::xai_sign_in_tests
