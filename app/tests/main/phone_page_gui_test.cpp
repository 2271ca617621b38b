// The settings window's Phone page in the real program on a private Xvfb,
// driven with xdotool and read through the frame report and the screen: the
// palette's "Open Settings", the "Phone" category clicked. Stopped, the
// status reads "Off" beside a ring; the switch starts a real phone server
// (the status names its address, `ss` lists the port) and stops it again
// (the port closes); "Open Connect a phone…" does nothing while stopped and
// opens the dialog while running; without a Tailscale address the running
// status is amber and the serve command names the bound port; a transport
// picked while stopped is saved and starts nothing.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/panel_screen.hpp"
#include "support/shell_output.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace {

constexpr Rgb kPageGreen{57, 217, 138};
constexpr Rgb kPageAmber{255, 180, 84};

// A point of the settings window's page column on the maximised window
// (the window is 680 wide from the screen's centre minus 210, 600 high from
// the centre minus 180).
constexpr int kPageX = 1920 / 2 - 210 + 450;
constexpr int kPageY = 1080 / 2 - 180 + 300;

class PhonePageGui : public PanelScreenTest {
 protected:
  void open_phone_page() {
    ASSERT_NO_FATAL_FAILURE(focus_window());
    ASSERT_NO_FATAL_FAILURE(chord("ctrl+shift", "p"));
    ASSERT_TRUE(wait_for_text("Type a command\u2026")) << "the palette did not open";
    ASSERT_NO_FATAL_FAILURE(type("Open Settings"));
    ASSERT_TRUE(input().burst({"key", "Return"}));
    ASSERT_TRUE(wait_for_text("Account & Cloud")) << "the settings window did not open";
    // The category list's "Phone" row: the word "Phone" that begins a run
    // (a run is a line of glyphs, which may reach over to the page).
    const auto last = watch_.last();
    ASSERT_TRUE(last);
    std::optional<ui::Rect> row;
    for (const ReportedText& t : last->texts) {
      if (t.text.rfind("Phone", 0) == 0 && !t.words.empty() &&
          (t.text.size() == 5 || t.text[5] == ' ')) {
        row = ui::Rect{t.words[0].first, t.rect.y0, t.words[0].second, t.rect.y1};
      }
    }
    ASSERT_TRUE(row) << squeeze_spaces(last->all_text());
    click(static_cast<int>((row->x0 + row->x1) / 2), static_cast<int>((row->y0 + row->y1) / 2));
    ASSERT_TRUE(wait_for_text("Keep this desktop available for phone access")) << "the Phone page did not show";
  }
  // The run holding `text` in the last frame.
  std::optional<ui::Rect> run_holding(const std::string& text) const {
    const auto last = watch_.last();
    if (!last) return std::nullopt;
    for (const ReportedText& t : last->texts) {
      if (squeeze_spaces(t.text).find(text) != std::string::npos) return t.rect;
    }
    return std::nullopt;
  }
  // Scrolls the page (down, then back up) until `text` is drawn.
  bool bring_into_view(const std::string& text) {
    nudge();
    for (int i = 0; i < 16 && !run_holding(text); ++i) wheel(kPageX, kPageY, i >= 6, 3);
    return run_holding(text).has_value();
  }
  void click_text(const std::string& text) {
    ASSERT_TRUE(bring_into_view(text)) << "never drawn: " << text;
    const std::optional<ui::Rect> at = run_holding(text);
    ASSERT_TRUE(at) << text;
    click(static_cast<int>(at->x0 + 6), static_cast<int>((at->y0 + at->y1) / 2));
  }
  // The status dot left of the status text: its centre and a point of its
  // ring, as the screen shows them.
  struct Dot {
    Rgb centre, ring;
  };
  std::optional<Dot> status_dot(const std::string& status) {
    nudge();
    const std::optional<ui::Rect> text = run_holding(status);
    if (!text) return std::nullopt;
    const auto shot = x_->grab();
    if (!shot) return std::nullopt;
    // The 10-point dot area ends one item gap (8) before the text.
    const int cx = static_cast<int>(text->x0) - 8 - 5;
    const int cy = static_cast<int>((text->y0 + text->y1) / 2);
    // The ring's darkest-or-brightest pixel on its left edge (r = 4).
    return Dot{pixel(*shot, cx, cy), pixel(*shot, cx - 4, cy)};
  }
  // The share of the text's rectangle drawn in `colour` (glyph pixels).
  double text_share(const std::string& text, Rgb colour) {
    nudge();
    const std::optional<ui::Rect> at = run_holding(text);
    const auto shot = x_->grab();
    if (!at || !shot) return 0;
    return share_of_colour(*shot, static_cast<int>(at->x0), static_cast<int>(at->y0), static_cast<int>(at->x1),
                           static_cast<int>(at->y1), colour, 24);
  }
  static bool port_listens(const std::string& port) {
    const std::string listed = vessarin::testing::shell_output("ss -ltnH 2>/dev/null");
    return listed.find("127.0.0.1:" + port + " ") != std::string::npos;
  }
  platform::EnvChanges phone_env() const {
    platform::EnvChanges env = isolated_env(home_.path());
    env.set["SDL_AUDIODRIVER"] = "dummy";
    env.set["VESSARIN_PHONE_PORT"] = "0";  // a free port the system picks: never 7730
    return env;
  }
};

TEST_F(PhonePageGui, TheSwitchStartsAndStopsARealServerAndOpenConnectFollowsIt) {
  REQUIRE_PEER("ss");
  write_settings(R"("phone_companion_enabled": false, "remote_public_url": "https://pc.tailnet.example")");
  ASSERT_NO_FATAL_FAILURE(start_without_project(phone_env()));
  ASSERT_NO_FATAL_FAILURE(open_phone_page());
  ASSERT_TRUE(wait_for_text("Off"));
  const auto off = status_dot("Off");
  ASSERT_TRUE(off);
  EXPECT_NE(off->centre, off->ring) << "stopped: the dot is a ring";
  EXPECT_TRUE(bring_into_view("Enable \u201cKeep this desktop available\u201d above."));

  // Stopped, "Open Connect a phone…" answers nothing.
  const std::uint64_t before = watch_.last()->input;
  ASSERT_NO_FATAL_FAILURE(click_text("Open Connect a phone"));
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) { return f.input > before; }));
  nudge();
  EXPECT_EQ(squeeze_spaces(watch_.last()->all_text()).find("Connect a phone Done"), std::string::npos);

  // On: a real server, its address in the status, its port listening.
  ASSERT_NO_FATAL_FAILURE(click_text("Keep this desktop available for phone access"));
  const auto on = wait_for_text("On \u00b7 hosting at http://127.0.0.1:");
  ASSERT_TRUE(on) << squeeze_spaces(watch_.last()->all_text());
  std::smatch m;
  const std::string all = squeeze_spaces(on->all_text());
  ASSERT_TRUE(std::regex_search(all, m, std::regex(R"(hosting at http://127\.0\.0\.1:(\d+))")));
  const std::string port = m[1];
  EXPECT_TRUE(vessarin::testing::wait_until([&] { return port_listens(port); }, 30s)) << port;
  // The switch is saved by the settings' writer job after its frame: the
  // file is waited for, not read at once.
  EXPECT_TRUE(vessarin::testing::wait_until([&] { return settings_jq(".phone_companion_enabled") == "true\n"; }, 30s))
      << settings_jq(".phone_companion_enabled");
  EXPECT_GT(text_share("On \u00b7 hosting at", kPageGreen), 0.02) << "running reads green";
  const auto filled = status_dot("On \u00b7 hosting at");
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->centre, kPageGreen) << "running: a green disc";
  EXPECT_TRUE(bring_into_view("Ready"));
  (void)x_->grab(artifacts_dir() / (name() + "-on.png"));

  // Off again: the port closes.
  ASSERT_NO_FATAL_FAILURE(click_text("Keep this desktop available for phone access"));
  ASSERT_TRUE(wait_for_text("Off")) << squeeze_spaces(watch_.last()->all_text());
  EXPECT_TRUE(vessarin::testing::wait_until([&] { return !port_listens(port); }, 30s)) << port;
  EXPECT_TRUE(vessarin::testing::wait_until([&] { return settings_jq(".phone_companion_enabled") == "false\n"; }, 30s))
      << settings_jq(".phone_companion_enabled");

  // On once more, then "Open Connect a phone…" opens the dialog.
  ASSERT_NO_FATAL_FAILURE(click_text("Keep this desktop available for phone access"));
  ASSERT_TRUE(wait_for_text("On \u00b7 hosting at http://127.0.0.1:"));
  ASSERT_NO_FATAL_FAILURE(click_text("Open Connect a phone"));
  ASSERT_TRUE(wait_for_text("Tailscale HTTPS URL")) << "the connect-phone dialog did not open";
  EXPECT_TRUE(wait_for_text("Connect a phone"));
}

TEST_F(PhonePageGui, WithoutATailscaleAddressTheStatusIsAmberAndTheTransportWaitsWhileStopped) {
  REQUIRE_PEER("ss");
  write_settings(R"("phone_companion_enabled": true)");
  ASSERT_NO_FATAL_FAILURE(start_without_project(phone_env()));
  ASSERT_NO_FATAL_FAILURE(open_phone_page());
  const std::string needs = "Companion on \u2014 still needs a Tailscale HTTPS URL";
  ASSERT_TRUE(wait_for_text(needs)) << squeeze_spaces(watch_.last()->all_text());
  EXPECT_GT(text_share(needs, kPageAmber), 0.02) << "still needing an address reads amber";
  // The serve command names the port the server bound.
  const auto shown = wait_for_text("tailscale serve --bg http://127.0.0.1:");
  ASSERT_TRUE(shown);
  std::smatch m;
  const std::string all = squeeze_spaces(shown->all_text());
  ASSERT_TRUE(std::regex_search(all, m, std::regex(R"(serve --bg http://127\.0\.0\.1:(\d+))")));
  EXPECT_NE(m[1].str(), "7730");
  EXPECT_TRUE(port_listens(m[1].str())) << m[1].str();

  // Stopped, a new transport is saved and nothing starts.
  ASSERT_NO_FATAL_FAILURE(click_text("Keep this desktop available for phone access"));
  ASSERT_TRUE(wait_for_text("Off"));
  EXPECT_TRUE(vessarin::testing::wait_until([&] { return !port_listens(m[1].str()); }, 30s));
  ASSERT_NO_FATAL_FAILURE(click_text("Managed Cloud Relay"));
  ASSERT_TRUE(wait_for_text("2. Connect with Managed Cloud Relay"));
  EXPECT_EQ(settings_jq(".phone_transport"), "\"CloudRelay\"\n");
  ASSERT_TRUE(wait_for_text("Create install QR"));
  (void)x_->grab(artifacts_dir() / (name() + "-cloud.png"));
  // Frames after the pick: still off, no server.
  for (int i = 0; i < 3; ++i) nudge();
  const std::string after = squeeze_spaces(watch_.last()->all_text());
  EXPECT_NE(after.find("Off"), std::string::npos) << after;
  EXPECT_EQ(after.find("Starting\u2026"), std::string::npos) << "a transport picked while stopped started it";
  EXPECT_EQ(settings_jq(".phone_companion_enabled"), "false\n");
}

}  // namespace
}  // namespace vessarin::app::testing
