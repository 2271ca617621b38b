// The settings window and the What's new dialog in the real program on a
// private Xvfb, maximised under openbox. After an upgrade (settings.json
// holding an older seen version) What's new shows, tesseract reads its
// heading, "Got it" closes it and a restart does not show it again. A run
// scripted through the loopback script server asks for the settings with
// OpenPanel: the window opens listing the pages it has, a click chooses
// Account & Cloud, Escape closes it, the next OpenPanel shows it again, and a
// theme picked in General restyles the window. While a run of the project is
// held at the script server, About's purge button is disabled beside "Stop
// the running agents first."; once the run has ended it asks to confirm.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <string>

#include "support/chat_stream.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

constexpr const char* kKey = "sk-settings-41be07c2";
// The settings window on the maximised 1920x1080 window: it opens at the
// screen's centre minus (210, 180) and is 680 points wide.
constexpr int kSettingsX0 = 1920 / 2 - 210;
constexpr int kSettingsY0 = 1080 / 2 - 180;
constexpr int kSettingsX1 = kSettingsX0 + 680;
constexpr int kSettingsY1 = kSettingsY0 + 600;
// A point of the centre region that the settings window leaves free, and one
// inside the window (its left margin, beside the category list).
constexpr int kCentreX = 500, kCentreY = 1000;
constexpr int kWindowMarginX = kSettingsX0 + 4, kWindowMarginY = kSettingsY0 + 300;
constexpr Rgb kWin95Grey{192, 192, 192};

class SettingsGuiRoad : public PanelScreenTest {
 protected:
  stdfs::path project() const { return home_.path() / "shop"; }
  platform::EnvChanges env() const { return scripted_env("SETTINGS_KEY"); }
  void add_account(const vt::ScriptServer& server) {
    ASSERT_NO_FATAL_FAILURE(add_scripted_account(server.base_url() + "/v1", "SETTINGS_KEY", kKey));
  }
  void send_prompt(const std::string& prompt) {
    ASSERT_NO_FATAL_FAILURE(focus_window());
    click(1500, 960);
    ASSERT_NO_FATAL_FAILURE(type(prompt));
    ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  }
  bool settings_show(const std::vector<std::string>& wanted, const std::string& label, std::string& text) {
    return wait_for_block(kSettingsX0, kSettingsY0, kSettingsX1, kSettingsY1, wanted, label, &text, 90s);
  }
  bool click_in_settings(const std::string& word, const std::string& next = {}) {
    return click_word_in_block(kSettingsX0, kSettingsY0, kSettingsX1, kSettingsY1, word, next);
  }
  // Grabs until the screen's pixel at (x, y) is `colour` (each grab after a
  // fresh frame); that screen, or nullopt.
  std::optional<ui::RgbaImage> wait_for_pixel(int x, int y, Rgb colour, const std::string& label) {
    for (int i = 0; i < 60; ++i) {
      nudge();
      auto shot = x_->grab();
      if (shot && pixel(*shot, x, y) == colour) return shot;
    }
    (void)x_->grab(artifacts_dir() / (name() + "-" + label + ".png"));
    return std::nullopt;
  }
};

TEST_F(SettingsGuiRoad, WhatsNewAfterAnUpgradeShowsOnceAndGotItRecordsIt) {
  write_settings(R"("last_seen_version": "0.2.9")");
  stdfs::create_directories(project());
  ASSERT_NO_FATAL_FAILURE(start(project(), env()));
  const auto shown = wait_for_text("What's new in 0.2.10");
  ASSERT_TRUE(shown) << "no What's new";
  EXPECT_NE(squeeze_spaces(shown->all_text()).find("You were on 0.2.9."), std::string::npos) << shown->all_text();
  // The picture shows it too: tesseract reads the heading in the dialog.
  bool ocr = false;
  const std::string read = read_drawn_text("What's new in", {"new in 0.2.10"}, "whats-new", ocr);
  EXPECT_TRUE(ocr) << read;

  ASSERT_TRUE(click_word_in_block(0, 0, Xvfb::kWidth, Xvfb::kHeight, "Got", "it")) << "no \"Got it\" on screen";
  std::string text;
  EXPECT_TRUE(wait_until_gone_from_block(0, 0, Xvfb::kWidth, Xvfb::kHeight, "What's new in", "closed", &text)) << text;
  EXPECT_TRUE(eventually([&] {
    return vt::read_text(config_dir() / "settings.json").find("\"last_seen_version\": \"0.2.10\"") != std::string::npos;
  }));

  // Started again: the composer is there, What's new is not.
  stop();
  watch_.reset();
  ASSERT_NO_FATAL_FAILURE(start(project(), env()));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  nudge();
  nudge();
  const auto last = watch_.last();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->all_text().find("What's new"), std::string::npos) << last->all_text();
}

TEST_F(SettingsGuiRoad, AnAgentOpensTheSettingsTheCategoryStaysAndAThemeRestylesTheWindow) {
  // Each prompt is answered with an OpenPanel "settings" call, and the
  // call's result with a short reply.
  vt::ScriptServer server;
  std::atomic<int> calls{0};
  vt::ScriptedResponse answer;
  answer.path = "/v1/chat/completions";
  answer.handler = [&calls](const vt::RecordedRequest& request) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    const bool after_tool = body.is_object() && body.contains("messages") && !body["messages"].empty() &&
                            body["messages"].back().value("role", "") == "tool";
    if (after_tool) return vt::sse_response(vt::cc_reply("The settings are open."));
    return vt::sse_response(
        vt::cc_tool_call_reply("call_settings_" + std::to_string(++calls), "OpenPanel", {{"panel", "settings"}}));
  };
  server.add(answer);
  stdfs::create_directories(project());
  ASSERT_NO_FATAL_FAILURE(add_account(server));
  ASSERT_NO_FATAL_FAILURE(start(project(), env()));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(send_prompt("Open my settings"));

  std::string text;
  // The categories that have a page are listed, the Phone page's among them.
  ASSERT_TRUE(settings_show({"Settings", "General", "Account & Cloud", "Phone", "Close", "Active:"}, "opened", text))
      << text;
  ASSERT_TRUE(click_in_settings("Account")) << "no Account & Cloud row";
  ASSERT_TRUE(settings_show({"Refresh Cloud status"}, "account", text)) << text;
  (void)x_->grab(artifacts_dir() / (name() + "-account.png"));

  ASSERT_NO_FATAL_FAILURE(focus_window());
  ASSERT_TRUE(input().burst({"key", "Escape"}));
  ASSERT_TRUE(wait_until_gone_from_block(kSettingsX0, kSettingsY0, kSettingsX1, kSettingsY1, "Refresh Cloud status",
                                         "escape", &text))
      << text;

  // The next OpenPanel opens it where it was left.
  ASSERT_NO_FATAL_FAILURE(send_prompt("Open them again"));
  ASSERT_TRUE(settings_show({"Refresh Cloud status"}, "reopened", text)) << text;

  // General's theme section: "Windows 95" restyles the window, its own
  // fill and the regions' under it.
  ASSERT_TRUE(click_in_settings("General"));
  ASSERT_TRUE(settings_show({"Active:", "Windows 95"}, "general", text)) << text;
  auto before = x_->grab();
  ASSERT_TRUE(before);
  EXPECT_NE(pixel(*before, kCentreX, kCentreY), kWin95Grey);
  ASSERT_TRUE(click_in_settings("Windows", "95"));
  EXPECT_TRUE(wait_for_pixel(kCentreX, kCentreY, kWin95Grey, "restyled-centre")) << "the centre kept its colour";
  EXPECT_TRUE(wait_for_pixel(kWindowMarginX, kWindowMarginY, kWin95Grey, "restyled-settings"))
      << "the settings window kept its colour";
  EXPECT_TRUE(eventually([&] {
    return vt::read_text(config_dir() / "settings.json").find("\"theme\": \"win95\"") != std::string::npos;
  }));
  (void)x_->grab(artifacts_dir() / (name() + "-win95.png"));
}

TEST_F(SettingsGuiRoad, ThePurgeWaitsWhileARunOfTheProjectHoldsAndIsOfferedAfterIt) {
  vt::ScriptServer server;
  vt::ScriptedResponse answer = vt::sse_response(vt::cc_reply("Done."));
  answer.path = "/v1/chat/completions";
  answer.delay_before_headers = vt::kHold;
  server.add(answer);
  stdfs::create_directories(project());
  ASSERT_NO_FATAL_FAILURE(add_account(server));
  ASSERT_NO_FATAL_FAILURE(start(project(), env()));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(send_prompt("Take your time"));
  ASSERT_TRUE(eventually([&] { return !server.requests().empty(); })) << "the run asked the model nothing";

  // Settings on About while the run waits for its answer.
  ASSERT_NO_FATAL_FAILURE(focus_window());
  ASSERT_NO_FATAL_FAILURE(chord("ctrl+shift", "p"));
  ASSERT_TRUE(wait_for_text("Type a command\u2026")) << "the palette did not open";
  ASSERT_NO_FATAL_FAILURE(type("Settings: About"));
  ASSERT_TRUE(input().burst({"key", "Return"}));
  std::string text;
  ASSERT_TRUE(settings_show({"Vessarin 0.2.10"}, "about", text)) << text;
  // Down to Maintenance, the page's last section.
  ASSERT_TRUE(input().wheel(kSettingsX0 + 400, kSettingsY0 + 300, false, 30));
  ASSERT_TRUE(settings_show({"Purge saved chat transcripts", "Stop the running agents first."}, "purge-held", text))
      << text;
  ASSERT_NO_FATAL_FAILURE(click_run("Purge saved chat transcripts"));
  nudge();
  EXPECT_EQ(block_text(kSettingsX0, kSettingsY0, kSettingsX1, kSettingsY1).find("Confirm purge transcripts"),
            std::string::npos)
      << "the disabled button asked to confirm";

  // The run ends: the button is offered again, and asks to confirm.
  server.release();
  ASSERT_TRUE(wait_until_gone_from_block(kSettingsX0, kSettingsY0, kSettingsX1, kSettingsY1,
                                         "Stop the running agents first.", "purge-after", &text))
      << text;
  ASSERT_NO_FATAL_FAILURE(click_run("Purge saved chat transcripts"));
  EXPECT_TRUE(settings_show({"Confirm purge transcripts", "Cancel"}, "purge-confirm", text)) << text;
}

}  // namespace
}  // namespace vessarin::app::testing
