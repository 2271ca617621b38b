// The notification fan-out against the loopback script server standing in
// for the ntfy service (its address from ntfy-base-url.txt): one POST to
// "/{topic}" with the Title and the body, a title that Python's mail header
// decoder reads back, no header smuggled through a title, the web push and
// the post each reached only when they should, the wait flag, and the
// 10-second limit on a service that never answers (on a stepped clock).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "agent/phone_notify/phone_notify.hpp"
#include "agent/phone_notify/python_title.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/script_server.hpp"
#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/notice_sink.hpp"

namespace vessarin::agent::phone_notify {
namespace {

namespace vt = ::vessarin::testing;
using namespace std::chrono_literals;

using test::python_decoded_title;

struct Recorded {
  std::mutex mu;
  std::vector<std::string> calls;  // "category|title|body|wait"
  void add(PhoneCategory c, const std::string& t, const std::string& b, bool wait) {
    std::lock_guard lock(mu);
    calls.push_back(std::to_string(static_cast<int>(c)) + "|" + t + "|" + b + "|" + (wait ? "wait" : "go"));
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mu);
    return calls;
  }
};

// A web push recording what it is asked to send.
class RecordingPush final : public PhonePush {
 public:
  explicit RecordingPush(Recorded& calls) : calls_(calls) {}
  void push(PhoneCategory c, const std::string& t, const std::string& b, bool wait) const override {
    calls_.add(c, t, b, wait);
  }

 private:
  Recorded& calls_;
};

enum class WebPush { None, Recorded };

// The ntfy service's stand-in and the holders whose base address a
// ntfy-base-url.txt names, with or without a web push. The holders go first,
// so their posts end before the server does.
struct NtfySetup {
  vt::ScriptServer server;
  vt::TempDir config{"phone-notify"};
  std::vector<std::string> notices;
  Recorded push_calls;
  std::unique_ptr<PhoneNotifyHolders> holders;

  explicit NtfySetup(WebPush web_push = WebPush::None, const Clock* clock = nullptr, int status = 200) {
    server.add(vt::json_response(status, R"({"id":"m1"})"));
    const std::filesystem::path file = config.path() / "ntfy-base-url.txt";
    vt::write_text(file, server.base_url() + "\n");
    NoticeSink sink([this](const std::string& text) { notices.push_back(text); });
    PhoneNotifyHolders::Setup setup{load_ntfy_base_url(file, sink), clock};
    if (web_push == WebPush::Recorded) setup.push = std::make_shared<const RecordingPush>(push_calls);
    holders = std::make_unique<PhoneNotifyHolders>(std::move(setup));
  }
  ~NtfySetup() {
    server.release();
    holders.reset();
  }
};

TEST(PhoneNotifyNtfy, OnePostToTheTopicWithAnEncodedTitleThatDecodes) {
  REQUIRE_PEER("python3");
  NtfySetup s;
  EXPECT_TRUE(s.notices.empty());
  s.holders->set_ntfy_topic(std::string(" ops "));
  send_phone_notification(*s.holders, PhoneCategory::Completion, "Vessarin \u2014 run finished", "stop", true);
  ASSERT_EQ(s.server.request_count(), 1U);
  const vt::RecordedRequest request = s.server.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/ops");
  EXPECT_EQ(request.body, "stop");
  const std::string title = request.header("title");
  EXPECT_TRUE(title.starts_with("=?UTF-8?B?")) << title;
  EXPECT_EQ(python_decoded_title(title), "Vessarin \u2014 run finished");

  // The test button's notification, plain ASCII, goes as it is.
  send_phone_notification(*s.holders, PhoneCategory::Completion, "Vessarin", "Test notification \u2014 push works.",
                          true);
  ASSERT_EQ(s.server.request_count(), 2U);
  EXPECT_EQ(s.server.requests()[1].header("title"), "Vessarin");
  EXPECT_EQ(s.server.requests()[1].body, "Test notification \u2014 push works.");
}

TEST(PhoneNotifyNtfy, ATitleCannotAddAHeaderNorATopicAnotherPath) {
  REQUIRE_PEER("python3");
  NtfySetup s;
  s.holders->set_ntfy_topic(std::string("a/b?c#d e"));
  send_phone_notification(*s.holders, PhoneCategory::Failure, "Vessarin\r\nX-Evil: 1", "boom", true);
  send_phone_notification(*s.holders, PhoneCategory::Failure, "shop \u2014 x\r\nX-Evil: 1", "boom", true);
  ASSERT_EQ(s.server.request_count(), 2U);
  for (const vt::RecordedRequest& request : s.server.requests()) {
    EXPECT_EQ(request.target, "/a%2Fb%3Fc%23d%20e");
    EXPECT_EQ(request.header("x-evil"), "");
  }
  EXPECT_EQ(s.server.requests()[0].header("title"), "Vessarin  X-Evil: 1");
  EXPECT_EQ(python_decoded_title(s.server.requests()[1].header("title")), "shop \u2014 x  X-Evil: 1");

  // A 10 KB title arrives whole.
  std::string long_title;
  while (long_title.size() < 10'240) long_title += "\u00e9t\u00e9 ";
  send_phone_notification(*s.holders, PhoneCategory::Completion, long_title, "", true);
  ASSERT_EQ(s.server.request_count(), 3U);
  EXPECT_EQ(python_decoded_title(s.server.requests()[2].header("title")), long_title);
}

TEST(PhoneNotifyNtfy, ThePushAndThePostAreEachReachedOnlyWhenSet) {
  NtfySetup s(WebPush::Recorded);
  // A topic of spaces: the push hears (with the category), ntfy does not.
  s.holders->set_ntfy_topic(std::string("   "));
  send_phone_notification(*s.holders, PhoneCategory::Attention, "Campaign needs you", "pick a plan", true);
  EXPECT_EQ(s.push_calls.taken(), (std::vector<std::string>{"3|Campaign needs you|pick a plan|wait"}));
  EXPECT_EQ(s.server.request_count(), 0U);

  // The title decides the category when the caller does not.
  s.holders->set_ntfy_topic(std::nullopt);
  classify_phone_notification(*s.holders, "Build ERROR", "x");
  EXPECT_EQ(s.push_calls.taken().back(), "2|Build ERROR|x|go");

  // No web push and a topic: only ntfy.
  NtfySetup plain;
  plain.holders->set_ntfy_topic(std::string("ops"));
  send_phone_notification(*plain.holders, PhoneCategory::Completion, "done", "stop", true);
  EXPECT_EQ(plain.server.request_count(), 1U);
  EXPECT_TRUE(plain.push_calls.taken().empty());

  // The ntfy half alone leaves the push out.
  s.holders->set_ntfy_topic(std::string("ops"));
  post_to_ntfy_topic(*s.holders, "asking", "Ship it?", true);
  EXPECT_EQ(s.server.request_count(), 1U);
  EXPECT_EQ(s.push_calls.taken().size(), 2U);
}

TEST(PhoneNotifyNtfy, TheWaitFlagWaitsForTheAnswerAndTheOtherReturnsAtOnce) {
  vt::ScriptedResponse held = vt::json_response(200, "{}");
  held.delay_before_headers = vt::kHold;
  {
    // The server holds its answer until released, and the release comes
    // only after the call returned: the call cannot have waited for it.
    vt::ScriptServer server;
    server.add(held);
    PhoneNotifyHolders holders(PhoneNotifyHolders::Setup{server.base_url(), nullptr});
    holders.set_ntfy_topic(std::string("ops"));
    send_phone_notification(holders, PhoneCategory::Completion, "done", "stop", false);
    ASSERT_TRUE(server.wait_for_requests(1, vt::kWaitLimit));
    server.release();
  }
  {
    // With the flag the call returns only once the answer came.
    vt::ScriptServer server;
    server.add(held);
    PhoneNotifyHolders holders(PhoneNotifyHolders::Setup{server.base_url(), nullptr});
    holders.set_ntfy_topic(std::string("ops"));
    std::atomic<bool> returned{false};
    std::jthread sender([&] {
      send_phone_notification(holders, PhoneCategory::Completion, "done", "stop", true);
      returned = true;
    });
    ASSERT_TRUE(server.wait_for_requests(1, vt::kWaitLimit));
    EXPECT_FALSE(returned.load());
    server.release();
    sender.join();
    EXPECT_TRUE(returned.load());
  }
}

TEST(PhoneNotifyNtfy, AServiceThatNeverAnswersIsGivenUpAtTheLimit) {
  // Every reading of the clock is a second on: the 10-second limit passes
  // after a handful of polls while the server holds its answer.
  vt::SteppedClock clock(1'000);
  vt::ScriptServer silent;
  vt::ScriptedResponse held = vt::json_response(200, "{}");
  held.delay_before_headers = vt::kHold;
  silent.add(held);
  {
    PhoneNotifyHolders holders(PhoneNotifyHolders::Setup{silent.base_url(), &clock});
    holders.set_ntfy_topic(std::string("ops"));
    send_phone_notification(holders, PhoneCategory::Failure, "x \u2014 run error", "boom", true);
    EXPECT_GE(clock.monotonic_ms(), kNtfyPostLimitMs);
    EXPECT_EQ(silent.request_count(), 1U);

    // In the background too: the holders wait for the post as they go, and
    // it ends at the same limit.
    send_phone_notification(holders, PhoneCategory::Failure, "x \u2014 run error", "boom", false);
    ASSERT_TRUE(silent.wait_for_requests(2, vt::kWaitLimit));
  }
  silent.release();
}

}  // namespace
}  // namespace vessarin::agent::phone_notify
