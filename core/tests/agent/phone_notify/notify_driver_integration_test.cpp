// `vessarin-agent run` as a real process whose model answers with an error:
// the run's notifications go to the operator's ntfy topic (settings.json's
// `remote_ntfy_topic`) on the service that ntfy-base-url.txt names (a
// loopback script server), and have gone out by the time the process ends.
// An unusable ntfy-base-url.txt is told on standard error, without what it
// holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agent/phone_notify/python_title.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"

namespace vessarin::agent::phone_notify {
namespace {

namespace stdfs = std::filesystem;
namespace vt = ::vessarin::testing;
using namespace std::chrono_literals;

using test::python_decoded_title;

struct DriverSetup {
  vt::TempDir home{"notify-driver-home"};
  vt::TempDir workspace{"notify-driver-ws", vt::TempDir::memory_base()};
  vt::ScriptServer model;
  vt::ScriptServer ntfy;

  // The operator's settings name `topic`; ntfy-base-url.txt holds
  // `base_url`, or the stand-in's address when it is empty.
  DriverSetup(const std::string& topic, const std::string& base_url) {
    const stdfs::path config = home.path() / "cfg" / "vessarin";
    stdfs::create_directories(config);
    vt::write_text(config / "settings.json", "{\"remote_ntfy_topic\": \"" + topic + "\"}");
    vt::write_text(config / "ntfy-base-url.txt", base_url.empty() ? ntfy.base_url() + "\n" : base_url);
    model.add(vt::json_response(400, R"({"error":"bad model"})"));
    ntfy.add(vt::json_response(200, "{}"));
  }

  platform::ProcessResult run() {
    platform::ProcessSpec spec;
    spec.argv = {(vt::bin_dir() / "vessarin-agent").string(), "run", "--workspace", workspace.path().string(),
                 "--provider", "custom", "--base-url", model.base_url() + "/v1", "--model", "test-model", "hi"};
    spec.env.set["HOME"] = home.path().string();
    spec.env.set["XDG_CONFIG_HOME"] = (home.path() / "cfg").string();
    spec.env.set["XDG_DATA_HOME"] = (home.path() / "data").string();
    spec.env.remove = {"DBUS_SESSION_BUS_ADDRESS", "VESSARIN_GLOBAL_BRAIN"};
    spec.timeout = 60s;
    auto result = platform::run_process(spec);
    EXPECT_TRUE(result);
    return result ? *result : platform::ProcessResult{};
  }
};

TEST(NotifyDriver, ARunEndingInAnErrorPostsItsErrorAndItsEndToTheTopic) {
  REQUIRE_PEER("python3");
  DriverSetup s("ops alerts", "");
  const platform::ProcessResult result = s.run();
  ASSERT_TRUE(result.success()) << result.stderr_text << result.stdout_text;
  ASSERT_NE(result.stdout_text.find("\"type\":\"Error\""), std::string::npos) << result.stdout_text;

  // Both posts went out before the process ended.
  const std::vector<vt::RecordedRequest> posts = s.ntfy.requests();
  ASSERT_EQ(posts.size(), 2U) << result.stderr_text;
  const std::string label = s.workspace.path().filename().string();
  std::vector<std::string> seen;
  for (const vt::RecordedRequest& post : posts) {
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.target, "/ops%20alerts");
    seen.push_back(python_decoded_title(post.header("title")) + "|" + post.body);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{label + " \u2014 run error|HTTP 400: {\"error\":\"bad model\"}",
                                            label + " \u2014 run finished|http-400"}));
}

TEST(NotifyDriver, AnUnusableServiceAddressIsToldWithoutItsText) {
  // No topic: the public service the driver falls back to is not reached.
  DriverSetup s("", "file:///etc");
  const platform::ProcessResult result = s.run();
  ASSERT_TRUE(result.success()) << result.stderr_text << result.stdout_text;
  EXPECT_NE(result.stderr_text.find("ntfy-base-url.txt does not hold an https address"), std::string::npos)
      << result.stderr_text;
  EXPECT_EQ(result.stderr_text.find("file:///etc"), std::string::npos) << result.stderr_text;
}

}  // namespace
}  // namespace vessarin::agent::phone_notify
