// The device-code sign-in against a loopback device server: the polls'
// pace (with slow_down), every way it ends, and the pages it refuses to open.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "agent/mcp_client/mcp_token_refresh.hpp"
#include "agent/mcp_oauth/device_sign_in.hpp"
#include "support/script_server.hpp"
#include "support/stepped_clock.hpp"

namespace vessarin::agent::mcp_oauth {
namespace {

using testing::json_response;
using testing::ScriptedResponse;
using testing::ScriptServer;

// A device server: /dev/authorize answers `start`, /dev/token the `polls` in
// turn (the last one again when they run out), noting the clock's time of
// each poll.
struct DeviceRig {
  ScriptServer server;
  testing::SteppedClock clock{0};
  std::mutex mu;
  std::vector<std::int64_t> poll_times;
  std::vector<std::string> poll_bodies;
  std::vector<std::string> opened;
  CancelFlag cancel;
  std::unique_ptr<platform::HttpClient> client = std::move(mcp_client::mcp_auth_http_client()).value();

  DeviceRig(int start_status, std::string start, std::vector<ScriptedResponse> polls) {
    ScriptedResponse started = json_response(start_status, std::move(start));
    started.method = "POST";
    started.path = "/dev/authorize";
    server.add(started);
    ScriptedResponse poll;
    poll.method = "POST";
    poll.path = "/dev/token";
    poll.handler = [this, polls = std::move(polls)](const testing::RecordedRequest& request) {
      std::lock_guard lock(mu);
      poll_times.push_back(clock.monotonic_ms());
      poll_bodies.push_back(request.body);
      return polls[std::min(poll_times.size(), polls.size()) - 1];
    };
    server.add(poll);
  }

  DeviceSignInSetup setup() {
    DeviceSignInSetup out;
    out.clock = &clock;
    out.open_browser = [this](const std::string& url) -> Status {
      opened.push_back(url);
      return {};
    };
    return out;
  }

  Result<McpSignInResult> run(const std::string& url = "  https://mcp.example.com/mcp ") {
    return device_sign_in(*client, server.base_url() + "/dev/", url, cancel, setup());
  }
};

std::string start_body(const std::string& extra = "") {
  return R"({"device_code":"dev-1","verification_uri":"http://127.0.0.1/approve","user_code":"ABCD")" + extra + "}";
}

ScriptedResponse pending(int status = 400) { return json_response(status, R"({"error":"authorization_pending"})"); }

TEST(DeviceSignIn, PollsAtTheServersPaceUntilATokenComes) {
  DeviceRig rig(200, start_body(R"(,"interval":5,"expires_in":900)"),
                {json_response(400, R"({"error":"slow_down"})"), json_response(400, R"({"error":"slow_down"})"),
                 pending(), json_response(500, R"({"note":"neither"})"),
                 json_response(200, R"({"access_token":"","token":"tok-9","refresh_token":"r"})")});
  auto signed_in = rig.run();
  ASSERT_TRUE(signed_in) << signed_in.error().message;
  EXPECT_EQ(signed_in->access_token, "tok-9");
  EXPECT_EQ(signed_in->client_id, "");
  EXPECT_EQ(signed_in->token_endpoint, rig.server.base_url() + "/dev/token");
  EXPECT_EQ(signed_in->resource, "https://mcp.example.com/mcp");
  EXPECT_FALSE(signed_in->refresh_token);
  EXPECT_FALSE(signed_in->client_secret);
  EXPECT_TRUE(signed_in->device_flow);
  EXPECT_EQ(rig.opened, std::vector<std::string>{"http://127.0.0.1/approve"});
  // 5 s, then 7 and 9 after each slow_down; the rest keep 9.
  EXPECT_EQ(rig.poll_times, (std::vector<std::int64_t>{5000, 12000, 21000, 30000, 39000}));
  EXPECT_EQ(rig.poll_bodies.at(0), R"({"device_code":"dev-1"})");
  const testing::RecordedRequest authorize = rig.server.requests().at(0);
  EXPECT_EQ(authorize.path(), "/dev/authorize");
  EXPECT_EQ(authorize.body, "{}");
}

TEST(DeviceSignIn, EndsOnTheServersRefusals) {
  struct Case {
    const char* reply;
    const char* text;
  };
  const Case cases[] = {
      {R"({"error":"ACCESS_DENIED"})", "ACCESS_DENIED"},
      {R"({"error":"expired_token","error_description":"The code expired; start again."})",
       "The code expired; start again."},
      {R"({"error":"bad","error_description":"grant was invalid_grant"})", "grant was invalid_grant"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    DeviceRig rig(200, start_body(), {json_response(400, c.reply)});
    auto signed_in = rig.run();
    ASSERT_FALSE(signed_in);
    EXPECT_EQ(signed_in.error().message, c.text);
    EXPECT_EQ(rig.poll_times, std::vector<std::int64_t>{1000});
  }
  ScriptedResponse html = json_response(502, "<html>bad gateway</html>");
  DeviceRig rig(200, start_body(R"(,"interval":0)"), {html});
  auto signed_in = rig.run();
  ASSERT_FALSE(signed_in);
  EXPECT_TRUE(signed_in.error().message.starts_with("device token JSON: ")) << signed_in.error().message;
}

TEST(DeviceSignIn, TimesOutNamingTheServersPage) {
  DeviceRig rig(200, start_body(R"(,"interval":30,"expires_in":30)"), {pending()});
  auto signed_in = rig.run();
  ASSERT_FALSE(signed_in);
  EXPECT_EQ(signed_in.error().message,
            "Device sign-in timed out. Approve the request at http://127.0.0.1/approve and Connect again.");
  // A 60 s lifetime polled every 10 s (30 is capped).
  EXPECT_EQ(rig.poll_times, (std::vector<std::int64_t>{10000, 20000, 30000, 40000, 50000, 60000}));
}

// A clock whose sleep raises the cancel flag on its first step.
class CancellingClock final : public Clock {
 public:
  explicit CancellingClock(const CancelFlag& flag) : flag_(flag) {}
  std::int64_t now_ms() const override { return 0; }
  std::int64_t monotonic_ms() const override { return slept_.load(); }
  void sleep_ms(std::int64_t ms) const override {
    slept_ += ms;
    flag_.cancel();
  }
  std::int64_t slept() const { return slept_.load(); }

 private:
  const CancelFlag& flag_;
  mutable std::atomic<std::int64_t> slept_{0};
};

TEST(DeviceSignIn, CancelledBetweenPollsStopsAtTheNextStep) {
  DeviceRig rig(200, start_body(R"(,"interval":5)"), {pending()});
  CancellingClock clock(rig.cancel);
  DeviceSignInSetup setup = rig.setup();
  setup.clock = &clock;
  auto signed_in = device_sign_in(*rig.client, rig.server.base_url() + "/dev", "https://m/mcp", rig.cancel, setup);
  ASSERT_FALSE(signed_in);
  EXPECT_EQ(signed_in.error().message, "Sign-in cancelled.");
  EXPECT_EQ(clock.slept(), 50);
  EXPECT_TRUE(rig.poll_times.empty());
}

TEST(DeviceSignIn, RefusesBadStartsAndUnsafePages) {
  struct Case {
    int status;
    std::string start;
    const char* text;  // the whole text, or its start when it ends in ": "
  };
  const std::vector<Case> cases = {
      {200, "<html>", "device authorize JSON: "},
      {503, start_body(), "device authorize HTTP 503"},
      {500, "<html>", "device authorize JSON: "},
      {200, R"({"device_code":" ","verification_uri":"https://v"})", "device authorize returned no verification URL"},
      {200, R"j({"device_code":"d","verification_uri":"javascript:alert(1)"})j", "javascript:alert(1): not an https address"},
      {200, R"({"device_code":"d","verification_uri":"file:///etc/passwd"})", "file:///etc/passwd: not an https address"},
      {200, R"({"device_code":"d","verification_uri":"http://phish.example/approve"})",
       "http://phish.example/approve: not an https address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    DeviceRig rig(c.status, c.start, {pending()});
    auto signed_in = rig.run();
    ASSERT_FALSE(signed_in);
    const std::string text = c.text;
    if (text.ends_with(": ")) {
      EXPECT_TRUE(signed_in.error().message.starts_with(text)) << signed_in.error().message;
    } else {
      EXPECT_EQ(signed_in.error().message, text);
    }
    EXPECT_TRUE(rig.opened.empty());
  }
}

TEST(DeviceSignIn, ReportsTheBrowserAndTheTransport) {
  DeviceRig rig(200, R"({"device_code":"d","verification_uri":"  https://approve.example/  "})", {pending()});
  DeviceSignInSetup setup = rig.setup();
  std::string handed;
  setup.open_browser = [&](const std::string& url) -> Status {
    handed = url;
    return Error("no opener");
  };
  auto refused = device_sign_in(*rig.client, rig.server.base_url() + "/dev", "https://m", rig.cancel, setup);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Could not open browser: no opener");
  EXPECT_EQ(handed, "  https://approve.example/  ");

  auto unsafe = device_sign_in(*rig.client, "http://device.example", "https://m", rig.cancel, rig.setup());
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error().message, "http://device.example/authorize: not an https address");
  auto closed = device_sign_in(*rig.client, "http://127.0.0.1:1", "https://m", rig.cancel, rig.setup());
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().message.starts_with("device authorize: ")) << closed.error().message;
}

}  // namespace
}  // namespace vessarin::agent::mcp_oauth
