// The real program on a private Xvfb with 127.0.0.1:7730 held by a plain
// listening socket of the test, as a second window finds it: the workspace
// is drawn ready while the phone server still retries that port (the chip
// says it is starting), then the chip turns to the running companion, the
// address line names a fallback port, the connect-phone dialog's serve hint
// names that port, and a phone paired with the dialog's QR code reaches the
// server there.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <string>

#include "support/files.hpp"
#include "support/panel_screen.hpp"
#include "support/shell_output.hpp"
#include "support/wait.hpp"
#include "util/unique_fd.hpp"

namespace vessarin::app::testing {
namespace {

class PhoneBusyPortGui : public PanelScreenTest {
 protected:
  // Listens on 127.0.0.1:7730; a port another program already listens on is
  // busy all the same.
  bool hold_preferred_port() {
    held_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!held_.valid()) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(7730);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(held_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      return ::listen(held_.get(), 4) == 0;
    }
    return errno == EADDRINUSE;
  }
  // The port of the "[remote] phone-watch server: …" line, once written.
  std::string reported_port() {
    err_ += app_->read_stderr();
    const std::string prefix = "[remote] phone-watch server: http://127.0.0.1:";
    const std::size_t at = err_.find(prefix);
    if (at == std::string::npos) return {};
    const std::size_t start = at + prefix.size();
    std::size_t end = start;
    while (end < err_.size() && std::isdigit(static_cast<unsigned char>(err_[end]))) ++end;
    if (end == start || end == err_.size()) return {};
    return err_.substr(start, end - start);
  }
  void click_text(const std::string& text) {
    const auto drawn = wait_for_text(text);
    ASSERT_TRUE(drawn) << "never drawn: " << text;
    for (const ReportedText& run : drawn->texts) {
      if (squeeze_spaces(run.text).find(text) != std::string::npos) {
        click(static_cast<int>(run.rect.x0 + 6), static_cast<int>((run.rect.y0 + run.rect.y1) / 2));
        return;
      }
    }
    FAIL() << "no run holds " << text;
  }
  std::string curl(const std::string& args) const {
    return vessarin::testing::shell_output("curl -s -i --max-time 3 -H 'Host: pc.tailnet.example' " + args +
                                           " 2>/dev/null");
  }
  std::string last_text() const { return watch_.last() ? squeeze_spaces(watch_.last()->all_text()) : std::string(); }

  UniqueFd held_;
  std::string err_;
};

TEST_F(PhoneBusyPortGui, TheWorkspaceIsReadyFirstThenTheFallbackAddressShowsAndPairs) {
  REQUIRE_PEER("zbarimg");
  REQUIRE_PEER("curl");
  REQUIRE_PEER("git");
  ASSERT_TRUE(hold_preferred_port()) << "127.0.0.1:7730 could not be held";
  const stdfs::path project = home_.path() / "project";
  stdfs::create_directories(project);
  vessarin::testing::write_text(project / "notes.txt", "a file\n");
  ASSERT_NO_FATAL_FAILURE(init_staged_repository(project));
  platform::EnvChanges env = isolated_env(home_.path());
  env.set.erase("VESSARIN_PHONE_PORT");  // the ports the operator's program tries
  env.set["SDL_AUDIODRIVER"] = "dummy";
  ASSERT_NO_FATAL_FAILURE(start(project, std::move(env)));

  // Ready while the busy port is still retried (for about 2.3 s from the
  // start): the window did not wait for the server.
  const auto ready = wait_for_text("Ask, plan, or @mention files");
  ASSERT_TRUE(ready) << "the composer did not show";
  EXPECT_NE(squeeze_spaces(ready->all_text()).find("Phone starting"), std::string::npos)
      << squeeze_spaces(ready->all_text());
  EXPECT_EQ(reported_port(), "") << err_;

  // Within 3 s the server reports a fallback port and the chip shows the
  // running companion (no Tailscale address yet).
  ASSERT_TRUE(wait_for_text("Phone setup", 3s)) << last_text();
  std::string port;
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return !(port = reported_port()).empty(); }, 3s)) << err_;
  const int number = std::stoi(port);
  EXPECT_GE(number, 7731);
  EXPECT_LE(number, 7749);
  const std::string address = "http://127.0.0.1:" + port;
  EXPECT_NE(err_.find("[remote] phone-watch server: " + address + "  (expose: tailscale serve --bg " + address + ")"),
            std::string::npos)
      << err_;

  // The dialog's serve hint names the fallback port.
  ASSERT_NO_FATAL_FAILURE(focus_window());
  ASSERT_NO_FATAL_FAILURE(chord("ctrl+shift", "p"));
  ASSERT_TRUE(wait_for_text("Type a command\u2026")) << "the palette did not open";
  ASSERT_NO_FATAL_FAILURE(type("Connect a Phone"));
  ASSERT_TRUE(input().burst({"key", "Return"}));
  ASSERT_TRUE(wait_for_text("Connect a phone")) << "the dialog did not open";
  ASSERT_TRUE(wait_for_text("If you have not served it yet:")) << last_text();
  // The command is a line of its own (the chat behind the dialog is drawn
  // in between in the frame's text).
  const std::string command = "tailscale serve --bg " + address;
  EXPECT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    for (const ReportedText& run : f.texts) {
      if (squeeze_spaces(run.text) == command) return true;
    }
    return false;
  })) << last_text();

  // A phone pairs with the dialog's code at that port and is let in.
  ASSERT_NO_FATAL_FAILURE(click_text("https://my-pc.tailnet-name.ts.net"));
  ASSERT_NO_FATAL_FAILURE(type("https://pc.tailnet.example/"));
  ASSERT_NO_FATAL_FAILURE(click_text("Generate 2-minute pairing QR"));
  ASSERT_TRUE(wait_for_text("Scan on the phone. The code is single-use and expires in 2 minutes."));
  nudge();
  const stdfs::path shot = artifacts_dir() / (name() + "-qr.png");
  ASSERT_TRUE(x_->grab(shot));
  const std::string decoded = vessarin::testing::shell_output("zbarimg --raw -q '" + shot.string() + "' 2>/dev/null");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(decoded, m, std::regex(R"(^https://pc\.tailnet\.example/\?pair=([0-9a-f-]{36})&)")))
      << decoded;
  const std::string code = m[1];
  const std::string paired =
      curl("-H 'Content-Type: application/json' -d '{\"code\":\"" + code + "\",\"name\":\"Pixel\"}' " + address + "/pair");
  ASSERT_NE(paired.find("HTTP/1.1 200"), std::string::npos) << paired;
  std::smatch t;
  ASSERT_TRUE(std::regex_search(paired, t, std::regex(R"re("token"\s*:\s*"([^"]+)")re"))) << paired;
  const std::string watch = "-N -H 'Connection: Upgrade' -H 'Upgrade: websocket' -H 'Sec-WebSocket-Version: 13' "
                            "-H 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==' '" +
                            address + "/watch?token=" + std::string(t[1]) + "'";
  EXPECT_NE(curl(watch).find("HTTP/1.1 101"), std::string::npos) << "the paired phone was not let in";
}

}  // namespace
}  // namespace vessarin::app::testing
