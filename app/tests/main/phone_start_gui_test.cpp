// The real program under a private Xvfb: with the phone companion on (the
// default) it writes the phone server's address line and listens on
// 127.0.0.1 only; with it off it listens on no port at all.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/shell_output.hpp"
#include "support/window_test_support.hpp"

namespace vessarin::app::testing {
namespace {

constexpr Rgb kPhoneStartMainBackground{7, 19, 29};

// The listening TCP sockets of one process, as `ss` lists them.
std::vector<std::string> listening_addresses_of(int pid) {
  const std::string out = vessarin::testing::shell_output("ss -ltnpH 2>/dev/null");
  std::vector<std::string> mine;
  const std::string tag = "pid=" + std::to_string(pid) + ",";
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = std::min(out.find('\n', start), out.size());
    const std::string line = out.substr(start, end - start);
    if (line.find(tag) != std::string::npos) {
      // State, Recv-Q, Send-Q, then the local address.
      std::istringstream fields(line);
      std::string state, recv, send, local;
      fields >> state >> recv >> send >> local;
      mine.push_back(local);
    }
    start = end + 1;
  }
  return mine;
}

// The window's built-in MCP server listens on loopback beside the phone
// server, on the port its environment names. These tests are about the
// phone's port, so that address is set aside.
std::vector<std::string> without_mcp_server(std::vector<std::string> addresses, const platform::EnvChanges& env) {
  const std::string mcp = "127.0.0.1:" + env.set.at("VESSARIN_MCP_PORTS");
  std::erase(addresses, mcp);
  return addresses;
}

class PhoneStartGui : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    REQUIRE_PEER("ss");
    x_ = Xvfb::start();
    ASSERT_NE(x_, nullptr) << "Xvfb did not start";
  }
  std::unique_ptr<Xvfb> x_;
};

TEST_F(PhoneStartGui, OnItPrintsTheAddressAndListensOnLoopbackOnly) {
  TempDir home("phone-start-on");
  auto env = isolated_env(home.path());
  env.set["SDL_AUDIODRIVER"] = "dummy";
  auto app = start_vessarin_on(*x_, home.path(), env);
  ASSERT_NE(app, nullptr);
  std::string err;
  const std::string prefix = "[remote] phone-watch server: http://127.0.0.1:";
  ASSERT_TRUE(eventually([&] {
    err += app->read_stderr();
    return err.find(prefix) != std::string::npos && err.find('\n', err.find(prefix)) != std::string::npos;
  })) << err;
  const std::size_t at = err.find(prefix);
  const std::string line = err.substr(at, err.find('\n', at) - at);
  const std::string port = line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size());
  EXPECT_EQ(line, prefix + port + "  (expose: tailscale serve --bg http://127.0.0.1:" + port + ")");
  ASSERT_TRUE(wait_for_screen_colour(*x_, 0, kPhoneStartMainBackground, 20s)) << err;
  EXPECT_EQ(without_mcp_server(listening_addresses_of(app->pid()), env), std::vector<std::string>{"127.0.0.1:" + port});
  ::kill(app->pid(), SIGTERM);
  ASSERT_TRUE(app->wait(15s));
  EXPECT_EQ(app->exit_code(), std::optional<int>(0));
}

TEST_F(PhoneStartGui, OffItListensOnNoPort) {
  TempDir home("phone-start-off");
  const stdfs::path config = home.path() / ".config" / "vessarin";
  stdfs::create_directories(config);
  vessarin::testing::write_text(config / "settings.json", R"({"phone_companion_enabled": false})");
  auto env = isolated_env(home.path());
  env.set["SDL_AUDIODRIVER"] = "dummy";
  auto app = start_vessarin_on(*x_, home.path(), env);
  ASSERT_NE(app, nullptr);
  ASSERT_TRUE(wait_for_screen_colour(*x_, 0, kPhoneStartMainBackground, 20s)) << app->read_stderr();
  EXPECT_EQ(without_mcp_server(listening_addresses_of(app->pid()), env), std::vector<std::string>{});
  EXPECT_EQ(app->read_stderr().find("[remote]"), std::string::npos);
  ::kill(app->pid(), SIGTERM);
  ASSERT_TRUE(app->wait(15s));
}

}  // namespace
}  // namespace vessarin::app::testing
