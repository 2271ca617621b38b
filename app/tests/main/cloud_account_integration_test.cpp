// The window's cloud controller against the loopback stand-in of the account
// service, with a private secret store on its enciphered file and a manual
// clock for when polls are due: the sign-in with its polls, the refresh, the
// sign-out, a poll and a refresh sharing their slot, a cancel while a poll is
// in flight, and a stalled service that never holds up the window's thread.
#include "cloud_account/cloud_account.hpp"
#include "main/cloud_frames.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloud/cloud_stand_in.hpp"
#include "credentials/secret_store.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"

namespace vessarin::app {
namespace {

namespace stdfs = std::filesystem;
namespace vt = ::vessarin::testing;
using namespace ::vessarin::cloud::cloud_test;

// The tests use these constants both to script a reply and, through requests_to(), to count what
// reached the service.
constexpr const char* kStartPath = "/v1/auth/device/start";
constexpr const char* kPollPath = "/v1/auth/device/poll";
constexpr const char* kRefreshPath = "/v1/session/refresh";

// The interval is pasted in without quotes, so it must be text that reads as a JSON number: "7"
// gives "interval":7.
std::string cloud_start_reply(const std::string& interval) {
  return R"({"device_code":"dc-41","user_code":"WXYZ-2468","verification_uri":"https://verify.test/device",)"
         R"("expires_in":600,"interval":)" +
         interval + "}";
}

// A complete sign-in carries both a refresh token and an account. SignInFailures shows that a
// reply lacking either one is refused. kAccountJson goes in unquoted, as an object.
std::string cloud_signed_in_reply() {
  return R"({"status":"complete","refresh_token":")" + std::string(kToken) + R"(","account":)" + kAccountJson + "}";
}

// Time for polls moves only through clock_.advance_ms(), while the requests themselves run for
// real on the pool. A test therefore scripts its replies, calls make(), moves the clock to a due
// time, and then runs frames until the jobs have settled.
class CloudAccountFlow : public ::testing::Test {
 protected:
  CloudAccountFlow() : stand_in_(std::make_unique<CloudStandIn>()) {}
  // Held replies are released first: closing the backend waits for its jobs, and a job whose reply
  // is still held could not end. Both pointers may be null here, stand_in_ after a test has
  // dropped the service and backend_ if make() was never called.
  ~CloudAccountFlow() override {
    if (stand_in_) stand_in_->server.release();
    // Jobs still under way end before the secret store goes.
    if (backend_) backend_->close();
  }

  stdfs::path config() const { return root_.path() / "config"; }
  stdfs::path state_file() const { return config() / "cloud-account.json"; }

  CloudController& make() {
    // Signed in, the window lists the account's devices: the service has
    // none to show.
    vt::ScriptedResponse devices = vt::json_response(200, R"({"devices":[]})");
    devices.method = "GET";
    devices.path = "/v1/account/devices";
    stand_in_->server.add(std::move(devices));
    cloud::CloudClientOptions o;
    o.account_host = stand_in_->host();
    o.ca_file = stand_in_->front.ca_file();
    o.config_dir = config();
    o.notices = NoticeSink([](const std::string&) {});
    backend_ = std::make_shared<ClientCloudBackend>(secrets_, o);
    CloudControllerHooks hooks;
    hooks.backend = backend_;
    hooks.window = window_;
    // The pool and clock are lent as plain pointers. Both are declared before cloud_, so they are
    // destroyed after the controller that uses them.
    hooks.pool = &pool_;
    hooks.clock = &clock_;
    hooks.device_name = "desk-41";
    // Replaces the controller of an earlier case, so its pending sign-in and status line do not
    // leak into the next one.
    cloud_.emplace(std::move(hooks));
    return *cloud_;
  }
  // Frames of the logic pass until `done` holds.
  template <class Done>
  bool frames_until(Done done) {
    return cloud_frames::frames_until(*cloud_, done);
  }
  bool settled() { return cloud_frames::settled(*cloud_); }
  std::optional<CloudStatusLine> status() const { return cloud_->cloud_status(); }
  // Counts by path because the service also sees requests a test is not about, such as the device
  // listing once signed in.
  std::size_t requests_to(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : stand_in_->server.requests()) n += r.path() == path ? 1 : 0;
    return n;
  }
  // The request arrives and is recorded, but its reply waits for server.release(). That keeps a
  // job in flight for as long as the test needs.
  void add_held(const std::string& path, int status, const std::string& body) {
    vt::ScriptedResponse r = vt::json_response(status, body);
    r.method = "POST";
    r.path = path;
    r.times = 1;
    r.delay_before_headers = vt::kHold;
    stand_in_->server.add(std::move(r));
  }
  // Answers a single request, so that a later reply scripted for the same path can serve the next
  // one: first pending, then complete, for example.
  void add_once(const std::string& path, int status, const std::string& body) {
    vt::ScriptedResponse r = vt::json_response(status, body);
    r.method = "POST";
    r.path = path;
    r.times = 1;
    stand_in_->server.add(std::move(r));
  }
  // Starts the sign-in and waits until it is pending.
  void start_pending(const std::string& interval = "5") {
    stand_in_->add(kStartPath, 200, cloud_start_reply(interval));
    cloud_->start_cloud_sign_in();
    ASSERT_TRUE(frames_until([&] { return cloud_->pending_sign_in().has_value(); })) << status()->text;
  }
  // Before make(): the controller reads whether the desk is signed in when
  // it is made.
  void sign_in_directly() { ASSERT_TRUE(secrets_.set(cloud::kCloudRefreshSecret, kToken)); }

  // The order of the members matters: secrets_ is initialised from config(), which reads root_,
  // and destruction runs backwards, taking the controller and backend before the pool, clock and
  // secret store.
  vt::TempDir root_{"vessarin-cloud-window"};
  credentials::SecretStore secrets_{
      credentials::SecretStoreOptions{config(), nullptr, nullptr, NoticeSink([](const std::string&) {})}};
  std::unique_ptr<CloudStandIn> stand_in_;
  ManualClock clock_;
  BlockingPool pool_{4};
  std::shared_ptr<cloud_frames::RecordingCloudWindow> window_ = std::make_shared<cloud_frames::RecordingCloudWindow>();
  std::shared_ptr<ClientCloudBackend> backend_;
  std::optional<CloudController> cloud_;
};

// The wait is max(interval, 2 s): intervals of 0 and 1 both give 2000 ms, and 7 gives 7000 ms.
TEST_F(CloudAccountFlow, FirstPollComesAfterTheLongerOfTheIntervalAndTwoSeconds) {
  struct Case {
    const char* interval;
    std::int64_t due_ms;
  };
  for (const Case c : {Case{"0", 2000}, Case{"1", 2000}, Case{"7", 7000}}) {
    SCOPED_TRACE(c.interval);
    // A fresh service for each case lets the request counts and the first and last request below
    // speak for that case alone.
    stand_in_ = std::make_unique<CloudStandIn>();
    add_once(kPollPath, 200, R"({"status":"authorization_pending"})");
    make();
    ASSERT_NO_FATAL_FAILURE(start_pending(c.interval));
    // The manual clock has stood still since the sign-in became pending, so this equals the moment
    // the wait was counted from. Taking it per case is needed because earlier cases have already
    // advanced the clock.
    const std::int64_t started = clock_.monotonic_ms();
    EXPECT_EQ(cloud_->next_sign_in_poll(), started + c.due_ms);
    EXPECT_EQ(status(), (CloudStatusLine{"Browser opened. Enter the displayed code to confirm this device.", false}));
    // Tests both sides of the limit. With interval 7, a frame at 6999 ms starts nothing, and one
    // at exactly 7000 ms starts the poll.
    clock_.advance_ms(c.due_ms - 1);
    cloud_->poll_cloud_jobs();
    EXPECT_FALSE(cloud_->jobs().session) << "a poll before it was due";
    clock_.advance_ms(1);
    cloud_->poll_cloud_jobs();
    // This poll started exactly when due, so one more full wait lands on twice the first: 7000 +
    // 7000 = 14000 ms after the start for interval 7.
    EXPECT_TRUE(cloud_->jobs().session) << "no poll once due";
    // The next one is counted from this poll's start.
    EXPECT_EQ(cloud_->next_sign_in_poll(), started + 2 * c.due_ms);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(cloud_->pending_sign_in()) << "a pending answer ended the sign-in";
    EXPECT_EQ(requests_to(kPollPath), 1u);
    const auto requests = stand_in_->server.requests();
    EXPECT_EQ(requests.front().body, R"({"device_name":"desk-41"})");
    EXPECT_EQ(requests.back().body, R"({"device_code":"dc-41"})");
  }
  // The recording window outlives the three cases, so it holds one opened page from each.
  EXPECT_EQ(window_->opened, std::vector<std::string>(3, "https://verify.test/device"));
}

TEST_F(CloudAccountFlow, PendingKeepsPollingAndASignedInAnswerEndsTheSignIn) {
  // The pending reply carries a token on purpose: the status decides, and a token beside
  // "authorization_pending" must not reach the secret store.
  add_once(kPollPath, 200, R"({"status":"authorization_pending","refresh_token":"not-yet"})");
  stand_in_->add(kPollPath, 200, cloud_signed_in_reply());
  make();
  ASSERT_NO_FATAL_FAILURE(start_pending("2"));
  clock_.advance_ms(2000);
  cloud_->poll_cloud_jobs();
  ASSERT_TRUE(settled());
  EXPECT_TRUE(cloud_->pending_sign_in());
  EXPECT_FALSE(secrets_.get(cloud::kCloudRefreshSecret).has_value()) << "a pending answer stored its token";
  clock_.advance_ms(2000);
  cloud_->poll_cloud_jobs();
  ASSERT_TRUE(settled());
  EXPECT_FALSE(cloud_->pending_sign_in());
  EXPECT_FALSE(cloud_->next_sign_in_poll());
  EXPECT_FALSE(status()) << status()->text;
  EXPECT_TRUE(cloud_->signed_in());
  EXPECT_TRUE(stdfs::exists(state_file()));
  EXPECT_EQ(requests_to(kPollPath), 2u);
  EXPECT_GT(window_->repaints.load(), 0);
}

// Whichever step fails, the controller must end with an error line, no pending sign-in, no poll
// scheduled, and nothing stored. The prefix of the line tells a failed start from a failed poll.
TEST_F(CloudAccountFlow, SignInFailures) {
  struct Case {
    const char* path;
    int status;
    std::string body;
    std::string text;
  };
  const Case cases[] = {
      {kPollPath, 200, "{}", "Cloud sign-in failed: Cloud sign-in returned an incomplete session."},
      {kPollPath, 200, R"({"status":"complete","refresh_token":"rt-x"})",
       "Cloud sign-in failed: Cloud sign-in returned no account."},
      {kPollPath, 400, R"({"message":"The code expired."})", "Cloud sign-in failed: The code expired."},
      {kStartPath, 500, R"({"message":"Try later"})", "Cloud sign-in could not start: Try later"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    stand_in_ = std::make_unique<CloudStandIn>();
    make();
    // Compared as std::string, since two const char* would compare addresses and not text.
    if (std::string(c.path) == kPollPath) {
      stand_in_->add(kPollPath, c.status, c.body);
      ASSERT_NO_FATAL_FAILURE(start_pending("0"));
      // Interval 0 is still held to the two-second minimum, so 2000 ms makes the poll due.
      clock_.advance_ms(2000);
    } else {
      stand_in_->add(kStartPath, c.status, c.body);
      cloud_->start_cloud_sign_in();
    }
    cloud_->poll_cloud_jobs();
    ASSERT_TRUE(settled());
    EXPECT_EQ(status(), (CloudStatusLine{c.text, true}));
    EXPECT_FALSE(cloud_->pending_sign_in());
    EXPECT_FALSE(cloud_->next_sign_in_poll());
    EXPECT_FALSE(secrets_.get(cloud::kCloudRefreshSecret).has_value());
    EXPECT_FALSE(stdfs::exists(state_file()));
  }
}

TEST_F(CloudAccountFlow, RefreshOutcomes) {
  struct Case {
    int status;
    std::string content_type;
    std::string body;
    std::optional<CloudStatusLine> line;
  };
  // A JSON error shows the service's own message. The HTML body has none to take, so the line
  // falls back to the status code and reason, and no markup reaches the user.
  const Case cases[] = {
      {200, "application/json", std::string(R"({"account":)") + kAccountJson + "}", std::nullopt},
      {401, "application/json", R"({"message":"Session expired"})",
       CloudStatusLine{"Cloud sign-in failed: Session expired", true}},
      {503, "text/html", "<html><body><h1>Service Unavailable</h1></body></html>",
       CloudStatusLine{"Cloud sign-in failed: Cloud request failed (503 Service Unavailable).", true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    stand_in_ = std::make_unique<CloudStandIn>();
    vt::ScriptedResponse r = vt::json_response(c.status, c.body);
    r.method = "POST";
    r.path = kRefreshPath;
    // Drops any content type already set, so the case's own is the only one sent.
    std::erase_if(r.headers, [](const auto& h) { return h.first == "Content-Type"; });
    r.headers.emplace_back("Content-Type", c.content_type);
    stand_in_->server.add(std::move(r));
    // Stored again in every pass, so no case depends on what the previous outcome left in the
    // store.
    ASSERT_NO_FATAL_FAILURE(sign_in_directly());
    make();
    cloud_->refresh_cloud_status();
    EXPECT_EQ(status(), (CloudStatusLine{"Checking Vessarin Cloud\u2026", false}));
    ASSERT_TRUE(settled());
    EXPECT_EQ(status(), c.line);
    EXPECT_EQ(stand_in_->server.requests().back().header("Authorization"), std::string("Bearer ") + kToken);
  }
}

TEST_F(CloudAccountFlow, APollAndARefreshNeverRunTogether) {
  add_held(kPollPath, 200, R"({"status":"authorization_pending"})");
  ASSERT_NO_FATAL_FAILURE(sign_in_directly());
  make();
  ASSERT_NO_FATAL_FAILURE(start_pending("2"));
  clock_.advance_ms(2000);
  cloud_->poll_cloud_jobs();
  ASSERT_TRUE(cloud_->jobs().session);
  ASSERT_TRUE(stand_in_->server.wait_for_requests(2, vt::kWaitLimit));
  // A refresh while the poll is in flight does nothing.
  cloud_->refresh_cloud_status();
  // An accepted refresh would have changed this line to the "Checking" text. The zero count after
  // the poll settles shows that the refresh was not queued for later either.
  EXPECT_EQ(status()->text, "Browser opened. Enter the displayed code to confirm this device.");
  stand_in_->server.release();
  ASSERT_TRUE(settled());
  EXPECT_EQ(requests_to(kRefreshPath), 0u);

  // A refresh in flight holds back a poll that comes due meanwhile.
  add_held(kRefreshPath, 200, std::string(R"({"account":)") + kAccountJson + "}");
  cloud_->refresh_cloud_status();
  ASSERT_TRUE(stand_in_->server.wait_for_requests(3, vt::kWaitLimit));
  // Ten seconds is well past the two-second interval, so only the occupied session slot keeps
  // these frames from starting a second poll.
  clock_.advance_ms(10'000);
  for (int i = 0; i < 5; ++i) cloud_->poll_cloud_jobs();
  EXPECT_EQ(requests_to(kPollPath), 1u);
  stand_in_->server.release();
  // The refresh's answer is handled as a poll's would be: signed in, which
  // ends the pending sign-in, so no poll follows.
  ASSERT_TRUE(settled());
  for (int i = 0; i < 5; ++i) cloud_->poll_cloud_jobs();
  EXPECT_EQ(requests_to(kPollPath), 1u);
  EXPECT_FALSE(cloud_->pending_sign_in());
  EXPECT_FALSE(status());
}

// Cancelling clears the pending sign-in at once but leaves the running request alone. If that
// request then answers "complete", the desk ends up signed in and the cancelled line is cleared.
TEST_F(CloudAccountFlow, CancelWhileAPollIsInFlightThenSignedIn) {
  add_held(kPollPath, 200, cloud_signed_in_reply());
  make();
  ASSERT_NO_FATAL_FAILURE(start_pending("2"));
  clock_.advance_ms(2000);
  cloud_->poll_cloud_jobs();
  ASSERT_TRUE(stand_in_->server.wait_for_requests(2, vt::kWaitLimit));
  cloud_->cancel_cloud_sign_in();
  EXPECT_EQ(status(), (CloudStatusLine{"Cloud sign-in cancelled.", false}));
  EXPECT_FALSE(cloud_->pending_sign_in());
  EXPECT_TRUE(cloud_->jobs().session) << "the poll in flight is not stopped";
  stand_in_->server.release();
  ASSERT_TRUE(settled());
  EXPECT_TRUE(cloud_->signed_in());
  EXPECT_FALSE(status());
}

// Even with nothing to revoke, the sign-out passes through its interim line and a job before it
// reports the result.
TEST_F(CloudAccountFlow, SignOutWithoutASecretMakesNoRequest) {
  make();
  cloud_->sign_out_cloud();
  EXPECT_EQ(status(), (CloudStatusLine{"Signing out of Vessarin Cloud...", false}));
  ASSERT_TRUE(settled());
  EXPECT_EQ(status(), (CloudStatusLine{"Signed out of Vessarin Cloud.", false}));
  EXPECT_EQ(stand_in_->server.request_count(), 0u);
}

TEST_F(CloudAccountFlow, SignOutWithTheServiceDownStillForgetsTheDesk) {
  ASSERT_NO_FATAL_FAILURE(sign_in_directly());
  make();
  ASSERT_TRUE(backend_->signed_in());
  ASSERT_TRUE(frames_until([&] { return cloud_->signed_in(); }));
  cloud::CloudClientOptions o;
  o.config_dir = config();
  // sign_in_directly() stores only the secret, so the state file is written here to give the
  // sign-out something to remove.
  ASSERT_TRUE(cloud::CloudClient(secrets_, o).save_cloud_state(cloud::CloudState{{"acc-1", "op@example.test", "Op"}}));
  // Destroys the service, so the revoke request has nothing to reach. The local secret and state
  // file must go all the same.
  stand_in_.reset();
  cloud_->sign_out_cloud();
  ASSERT_TRUE(settled());
  ASSERT_TRUE(status());
  EXPECT_TRUE(status()->error);
  const std::string prefix = "Signed out locally, but this desktop could not be revoked remotely: ";
  // rfind with position 0 matches only at the start of the text. The reason after the prefix
  // varies, so it need only be non-empty and free of the token.
  EXPECT_EQ(status()->text.rfind(prefix, 0), 0u) << status()->text;
  EXPECT_GT(status()->text.size(), prefix.size());
  EXPECT_EQ(status()->text.find(kToken), std::string::npos);
  EXPECT_FALSE(secrets_.get(cloud::kCloudRefreshSecret).has_value());
  EXPECT_FALSE(stdfs::exists(state_file()));
  EXPECT_FALSE(cloud_->signed_in());
}

TEST_F(CloudAccountFlow, AStalledServiceNeverHoldsUpTheWindowsThread) {
  add_held(kStartPath, 200, cloud_start_reply("2"));
  make();
  cloud_->start_cloud_sign_in();
  // Makes sure the request has really reached the service and hangs there before the frames are
  // run.
  ASSERT_TRUE(stand_in_->server.wait_for_requests(1, vt::kWaitLimit));
  // Many frames while the request hangs: each returns at once with the job
  // still in its slot, and a second start makes no second job.
  for (int i = 0; i < 200; ++i) {
    // The reply is released only after this loop and by this same thread, so a frame that waited
    // for the answer would hold up its own release.
    cloud_->poll_cloud_jobs();
    cloud_->start_cloud_sign_in();
  }
  EXPECT_TRUE(cloud_->busy());
  EXPECT_EQ(requests_to(kStartPath), 1u);
  stand_in_->server.release();
  ASSERT_TRUE(frames_until([&] { return cloud_->pending_sign_in().has_value(); }));
  // Counted again after the release: the repeated starts were dropped, not saved up for when the
  // slot became free.
  EXPECT_EQ(requests_to(kStartPath), 1u);
}

}  // namespace
}  // namespace vessarin::app
