// The connect-phone dialog in the real program on a private Xvfb, driven
// with xdotool and read through the frame report: the palette's "Connect a
// Phone…" opens it, the serve hint names the port the phone server bound,
// "Generate 2-minute pairing QR" draws a code that zbarimg reads from the
// screen as the pairing link under the typed Tailscale address, the code
// pairs a phone with the real server (through the tailnet name the server
// now accepts), the phone is listed, and "Revoke" turns its next connection
// away with 401. Escape closes the dialog. The ntfy field's "Send test"
// posts to the typed topic, and a topic of blanks posts nothing.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/panel_screen.hpp"
#include "support/script_server.hpp"
#include "support/shell_output.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace {

class ConnectPhoneGui : public PanelScreenTest {
 protected:
  // The port the phone server reported on standard error.
  std::string wait_for_phone_port() {
    const std::string prefix = "[remote] phone-watch server: http://127.0.0.1:";
    std::string port;
    EXPECT_TRUE(vessarin::testing::wait_until(
        [&] {
          err_ += app_->read_stderr();
          const std::size_t at = err_.find(prefix);
          if (at == std::string::npos) return false;
          const std::size_t start = at + prefix.size();
          std::size_t end = start;
          while (end < err_.size() && std::isdigit(static_cast<unsigned char>(err_[end]))) ++end;
          if (end == start || end == err_.size()) return false;
          port = err_.substr(start, end - start);
          return true;
        },
        60s))
        << err_;
    return port;
  }
  void click_text(const std::string& text) {
    const auto drawn = wait_for_text(text);
    ASSERT_TRUE(drawn) << "never drawn: " << text;
    for (const ReportedText& run : drawn->texts) {
      const std::size_t at = squeeze_spaces(run.text).find(text);
      if (at != std::string::npos) {
        click(static_cast<int>(run.rect.x0 + 6), static_cast<int>((run.rect.y0 + run.rect.y1) / 2));
        return;
      }
    }
    FAIL() << "no run holds " << text;
  }
  // What curl gets back, status line first (-i), from the phone server with
  // the tailnet's host name.
  std::string curl(const std::string& args) const {
    return vessarin::testing::shell_output("curl -s -i --max-time 3 -H 'Host: pc.tailnet.example' " + args +
                                           " 2>/dev/null");
  }
  std::string err_;
};

TEST_F(ConnectPhoneGui, ThePaletteOpensItAndItsQrPairsAPhoneThatRevokeTurnsAway) {
  REQUIRE_PEER("zbarimg");
  REQUIRE_PEER("curl");
  platform::EnvChanges env = isolated_env(home_.path());
  env.set["SDL_AUDIODRIVER"] = "dummy";
  env.set["VESSARIN_PHONE_PORT"] = "0";  // a free port the system picks: never 7730
  ASSERT_NO_FATAL_FAILURE(start_without_project(std::move(env)));
  ASSERT_NO_FATAL_FAILURE(focus_window());
  const std::string port = wait_for_phone_port();
  ASSERT_FALSE(port.empty());

  ASSERT_NO_FATAL_FAILURE(chord("ctrl+shift", "p"));
  ASSERT_TRUE(wait_for_text("Type a command\u2026")) << "the palette did not open";
  ASSERT_NO_FATAL_FAILURE(type("Connect a Phone"));
  ASSERT_TRUE(input().burst({"key", "Return"}));
  ASSERT_TRUE(wait_for_text("Connect a phone")) << "the dialog did not open";
  ASSERT_TRUE(wait_for_text("Tailscale HTTPS URL"));
  // No address yet: the hint names the port the server really bound.
  ASSERT_TRUE(wait_for_text("If you have not served it yet: tailscale serve --bg http://127.0.0.1:" + port))
      << (watch_.last() ? squeeze_spaces(watch_.last()->all_text()) : std::string());

  ASSERT_NO_FATAL_FAILURE(click_text("https://my-pc.tailnet-name.ts.net"));
  ASSERT_NO_FATAL_FAILURE(type("https://pc.tailnet.example/"));
  ASSERT_NO_FATAL_FAILURE(click_text("Generate 2-minute pairing QR"));
  ASSERT_TRUE(wait_for_text("Scan on the phone. The code is single-use and expires in 2 minutes."));
  nudge();
  // The settings hold the typed address.
  EXPECT_EQ(settings_jq(".remote_public_url"), "\"https://pc.tailnet.example/\"\n");

  // The screen's code, read as a phone camera reads it.
  const stdfs::path shot = artifacts_dir() / (name() + "-qr.png");
  ASSERT_TRUE(x_->grab(shot));
  const std::string decoded = vessarin::testing::shell_output("zbarimg --raw -q '" + shot.string() + "' 2>/dev/null");
  std::smatch m;
  const std::regex link_shape(
      R"(^https://pc\.tailnet\.example/\?pair=([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})&host=([A-Za-z0-9_-][A-Za-z0-9 _+%-]*)\n$)");
  ASSERT_TRUE(std::regex_match(decoded, m, link_shape)) << decoded;
  const std::string code = m[1];

  // The phone pairs with that code through the tailnet name.
  const std::string paired = curl("-H 'Content-Type: application/json' -d '{\"code\":\"" + code +
                                  "\",\"name\":\"Pixel\"}' http://127.0.0.1:" + port + "/pair");
  ASSERT_NE(paired.find("HTTP/1.1 200"), std::string::npos) << paired;
  std::smatch t;
  ASSERT_TRUE(std::regex_search(paired, t, std::regex(R"re("token"\s*:\s*"([^"]+)")re"))) << paired;
  const std::string token = t[1];
  const std::string watch = "-N -H 'Connection: Upgrade' -H 'Upgrade: websocket' -H 'Sec-WebSocket-Version: 13' "
                            "-H 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==' 'http://127.0.0.1:" +
                            port + "/watch?token=" + token + "'";
  EXPECT_NE(curl(watch).find("HTTP/1.1 101"), std::string::npos) << "the paired phone was not let in";

  // Listed in the dialog, at the end of its scroll area; "Revoke" ends its
  // next connection.
  const std::optional<ui::Rect> at = run_starting("Tailscale HTTPS URL");
  ASSERT_TRUE(at);
  wheel(static_cast<int>(at->x0 + 40), static_cast<int>(at->y0), false, 15);
  ASSERT_TRUE(wait_for_text("Pixel")) << "the paired phone is not listed";
  ASSERT_NO_FATAL_FAILURE(click_text("Revoke"));
  ASSERT_TRUE(wait_for_text("None yet. Generate a QR and scan it to pair this phone."));
  EXPECT_NE(curl(watch).find("HTTP/1.1 401"), std::string::npos) << "the revoked phone still got in";

  // Escape closes the dialog.
  ASSERT_TRUE(input().burst({"key", "Escape"}));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    return squeeze_spaces(f.all_text()).find("Connect a phone") == std::string::npos;
  })) << "Escape did not close the dialog";
}

TEST_F(ConnectPhoneGui, SendTestPostsToTheTypedTopicAndNothingForABlankOne) {
  vessarin::testing::ScriptServer ntfy;
  ntfy.add(vessarin::testing::ScriptedResponse{.method = "POST", .status = 200, .pieces = {"{}"}});
  ASSERT_TRUE(fs::write_file_atomic(config_dir() / "ntfy-base-url.txt", ntfy.base_url() + "\n").ok());
  platform::EnvChanges env = isolated_env(home_.path());
  env.set["SDL_AUDIODRIVER"] = "dummy";
  env.set["VESSARIN_PHONE_PORT"] = "0";
  ASSERT_NO_FATAL_FAILURE(start_without_project(std::move(env)));
  ASSERT_NO_FATAL_FAILURE(focus_window());

  ASSERT_NO_FATAL_FAILURE(chord("ctrl+shift", "p"));
  ASSERT_TRUE(wait_for_text("Type a command\u2026")) << "the palette did not open";
  ASSERT_NO_FATAL_FAILURE(type("Connect a Phone"));
  ASSERT_TRUE(input().burst({"key", "Return"}));
  ASSERT_TRUE(wait_for_text("Tailscale HTTPS URL")) << "the dialog did not open";
  const std::optional<ui::Rect> at = run_starting("Tailscale HTTPS URL");
  ASSERT_TRUE(at);
  wheel(static_cast<int>(at->x0 + 40), static_cast<int>(at->y0), false, 15);
  const std::string hint = "e.g. halvicor-ax9f2 (pick something unguessable)";
  ASSERT_TRUE(wait_for_text(hint)) << "the ntfy field is not shown";

  // Spaces only: the slot stays empty and the test posts nothing.
  const std::optional<ui::Rect> field = run_starting(hint);
  ASSERT_TRUE(field);
  const int fx = static_cast<int>(field->x0 + 6);
  const int fy = static_cast<int>((field->y0 + field->y1) / 2);
  ASSERT_NO_FATAL_FAILURE(click(fx, fy));
  ASSERT_NO_FATAL_FAILURE(type("   "));
  ASSERT_NO_FATAL_FAILURE(click_text("Send test"));
  // Then "ops" in place of the blanks: one post, for that topic. A post for
  // the blank topic would have been sent before it.
  ASSERT_NO_FATAL_FAILURE(click(fx, fy));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "a"));
  ASSERT_NO_FATAL_FAILURE(type("ops"));
  ASSERT_NO_FATAL_FAILURE(click_text("Send test"));
  ASSERT_TRUE(ntfy.wait_for_requests(1, std::chrono::milliseconds(20'000))) << "the test was not posted";
  const auto requests = ntfy.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path(), "/ops");
}

}  // namespace
}  // namespace vessarin::app::testing
