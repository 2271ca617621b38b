// A scripted phone adds an MCP server to the real program: the program on a
// private Xvfb with its phone server on the port it chose, a phone paired by
// its stored token digest and connected on /watch (a Beast WebSocket). The
// server is written disabled and the desktop asks about it (the frame
// report shows the question); "Keep disabled" leaves it off, "Enable"
// switches it on (read back with jq).
#include <gtest/gtest.h>

#include <string>

#include "server/watch_phone.hpp"
#include "support/panel_screen.hpp"
#include "support/peers.hpp"
#include "util/encoding.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

constexpr const char* kConfirmPhoneToken = "7f1c0a9e5b3d4c2a8e6f0b1d3c5a7e9f7f1c0a9e5b3d4c2a8e6f0b1d3c5a7e9f";
constexpr const char* kConfirmQuestion = "A paired phone wants to add the MCP server";

class PhoneMcpConfirmGui : public PanelScreenTest {
 protected:
  stdfs::path project() const { return home_.path() / "shop"; }
  // The phone's device entry, as a pairing would have stored it.
  void seed_paired_phone() const {
    const std::string devices = std::string(R"({"require_auth":true,"devices":[{"token":"sha256:)") +
                                encoding::sha256_hex(kConfirmPhoneToken) + R"(","id":"phone-1","name":"Test phone"}]})";
    ASSERT_TRUE(fs::write_file_atomic(config_dir() / "remote-devices.json", devices).ok());
  }
  // The phone server's port from the program's address line.
  std::optional<std::uint16_t> phone_port() {
    const std::string prefix = "[remote] phone-watch server: http://127.0.0.1:";
    std::string err;
    if (!eventually([&] {
          err += app_->read_stderr();
          const std::size_t at = err.find(prefix);
          return at != std::string::npos && err.find(' ', at + prefix.size()) != std::string::npos;
        })) {
      return std::nullopt;
    }
    const std::size_t at = err.find(prefix) + prefix.size();
    return static_cast<std::uint16_t>(std::stoi(err.substr(at, err.find(' ', at) - at)));
  }
  std::string mcp_jq(const std::string& filter) const {
    platform::ProcessSpec spec;
    spec.argv = {"jq", "-c", filter, (project() / ".vessarin" / "mcp.json").string()};
    auto r = platform::run_process(spec);
    return r && r->success() ? r->stdout_text : "";
  }
  bool wait_for_jq(const std::string& filter, const std::string& want) {
    return eventually([&] {
      nudge();
      return mcp_jq(filter) == want;
    });
  }
};

TEST_F(PhoneMcpConfirmGui, APhonesServerStaysOffUntilTheOperatorEnablesIt) {
  REQUIRE_PEER("jq");
  vt::write_text(project() / "notes.txt", "shop notes\n");
  ASSERT_NO_FATAL_FAILURE(seed_paired_phone());
  ASSERT_NO_FATAL_FAILURE(start(project()));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  const std::optional<std::uint16_t> port = phone_port();
  ASSERT_TRUE(port) << "no phone server address";
  vt::WatchPhone phone(*port, std::string("/watch?token=") + kConfirmPhoneToken);
  ASSERT_TRUE(phone.open());
  ASSERT_TRUE(phone.read());  // its Hello

  const std::string add =
      R"({"type":"AddMcpServer","data":{"name":"docs","command":"node","args":["server.js"],"url":null,)"
      R"("env":{"HOME_DIR":"${env:HOME}"}}})";
  ASSERT_TRUE(phone.send(add));
  ASSERT_TRUE(wait_for_text(kConfirmQuestion)) << "the desktop did not ask";
  ASSERT_TRUE(wait_for_text("node server.js. Its environment reads: HOME_DIR = ${env:HOME}."));
  EXPECT_EQ(mcp_jq(".servers[0] | [.name, .enabled]"), "[\"docs\",false]\n");
  ASSERT_NO_FATAL_FAILURE(click_run("Keep disabled"));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    return squeeze_spaces(f.all_text()).find(kConfirmQuestion) == std::string::npos;
  })) << "the question stayed";
  EXPECT_EQ(mcp_jq(".servers[0].enabled"), "false\n");

  ASSERT_TRUE(phone.send(add));
  ASSERT_TRUE(wait_for_text(kConfirmQuestion)) << "the desktop did not ask again";
  ASSERT_NO_FATAL_FAILURE(click_run("Enable"));
  EXPECT_TRUE(wait_for_jq(".servers[0].enabled", "true\n")) << mcp_jq(".");
  EXPECT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    return squeeze_spaces(f.all_text()).find(kConfirmQuestion) == std::string::npos;
  }));
  stop();
}

}  // namespace
}  // namespace vessarin::app::testing
