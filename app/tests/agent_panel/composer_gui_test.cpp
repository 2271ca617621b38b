// The composer through the real program on a private Xvfb: the prompt is
// typed with xdotool into the field and sent with Ctrl+Enter. Without an
// account the send stops with the "Connect a model first" notice and the
// text stays; with a keyless local account on the loopback script server a
// held stream shows Stop, a second prompt queues with its notice, "@a.txt"
// puts the file's text in the request and Stop ends the run "cancelled"; two
// queued prompts show the queue strip, whose "Steer next" hands the first to
// the run and whose click opens the "Prompt queue" window. A
// click on the run-settings chip opens the run-settings popup listing the
// account's models. Typing an @ word offers the workspace's files and Tab
// inserts the picked one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "credentials/accounts.hpp"
#include "support/chat_stream.hpp"
#include "support/local_account.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

// The composer's field and its primary button, in screen points of the
// maximised window.
constexpr int kFieldX = 1500;
constexpr int kFieldY = 960;
// The run-settings chip at the left of the box's footer row.
constexpr int kChipX = 1420;
constexpr int kChipY = 1008;

class ComposerGui : public PanelScreenTest {
 protected:
  stdfs::path shop() const { return home_.path() / "shop"; }
  void type_prompt(const std::string& text) {
    ASSERT_NO_FATAL_FAILURE(focus_window());
    click(kFieldX, kFieldY);
    ASSERT_NO_FATAL_FAILURE(type(text));
    ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  }
  // Waits until the pane, down to the composer, shows every one of `wanted`.
  bool wait_for_pane_until(const std::vector<std::string>& wanted, const std::string& label, std::string& text) {
    return wait_for_block(panel_screen::kPaneX0, panel_screen::kPaneY0, panel_screen::kPaneX1, Xvfb::kHeight - 10,
                          wanted, label, &text);
  }
};

TEST_F(ComposerGui, WithoutAnAccountTheSendAsksForAModel) {
  stdfs::create_directories(shop());
  start(shop());
  wait_ready();
  type_prompt("hello there");
  std::string read;
  (void)wait_for_pane_until({"Account Manager (opening now)"}, "after", read);
  EXPECT_NE(read.find("Account Manager (opening now)"), std::string::npos) << read;
  EXPECT_NE(read.find("hello there"), std::string::npos) << "the text left the composer; read: " << read;
  stop();
}


// The red Stop button's centre in the composer row, when it shows.
std::optional<std::pair<int, int>> stop_button(const ui::RgbaImage& shot) {
  long sx = 0, sy = 0, n = 0;
  for (int y = 900; y < Xvfb::kHeight - 20; ++y) {
    for (int x = panel_screen::kPaneX0; x < panel_screen::kPaneX1; ++x) {
      if (pixel(shot, x, y) == Rgb{192, 58, 58}) {
        sx += x;
        sy += y;
        ++n;
      }
    }
  }
  if (n < 100) return std::nullopt;
  return std::make_pair(static_cast<int>(sx / n), static_cast<int>(sy / n));
}

TEST_F(ComposerGui, AHeldRunShowsStopQueuesTheNextPromptAndStopsCancelled) {
  vt::ScriptServer server;
  vt::ScriptedResponse held = vt::sse_response(vt::cc_reply("Reading it"),
                                               {vt::cc_text("Reading it").size()});
  held.piece_delay = std::chrono::milliseconds(60000);
  held.path = "/v1/chat/completions";
  held.times = 1;
  server.add(held);
  vt::ScriptedResponse next = vt::sse_response(vt::cc_reply("Listed."));
  next.path = "/v1/chat/completions";
  server.add(next);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  vt::write_text(shop() / "a.txt", "zebra lantern forty one");

  start(shop());
  wait_ready();
  type_prompt("Summarise @a.txt please");
  auto request_with = [&](const std::string& needle) {
    return eventually([&] {
      for (const auto& r : server.requests()) {
        if (r.path() == "/v1/chat/completions" && r.body.find(needle) != std::string::npos) return true;
      }
      return false;
    });
  };
  EXPECT_TRUE(request_with("zebra lantern forty one")) << "the mentioned file's text is not in the request";

  // The held stream: the primary button is Stop.
  std::optional<std::pair<int, int>> stop_at;
  for (int i = 0; i < 100 && !stop_at; ++i) {
    nudge();  // returns once a fresh frame is on the screen
    if (auto shot = x_->grab()) stop_at = stop_button(*shot);
  }
  (void)x_->grab(artifacts_dir() / (name() + "-running.png"));
  ASSERT_TRUE(stop_at) << "no Stop button while the run works";

  // A second prompt while it works is queued with its notice.
  ASSERT_NO_FATAL_FAILURE(type("then list the files"));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  std::string read;
  EXPECT_TRUE(wait_for_pane_until({"queued item #1", "then list the files"}, "queued", read)) << read;

  // Stop ends the run (its outcome row says it ended); the queued prompt then runs next.
  click(stop_at->first, stop_at->second);
  EXPECT_TRUE(wait_for_pane_until({"Prompt ended"}, "stopped", read)) << read;
  EXPECT_TRUE(request_with("then list the files")) << "the queued prompt did not run next";
  stop();
}

// Two prompts queued behind a held run show the queue strip under the
// activity line; "Steer next" hands the front one to the run, and a click
// elsewhere on the strip opens the "Prompt queue" window.
TEST_F(ComposerGui, TheQueueStripSteersTheNextPromptAndOpensTheQueueWindow) {
  vt::ScriptServer server;
  vt::ScriptedResponse held = vt::sse_response(vt::cc_reply("Reading it"), {vt::cc_text("Reading it").size()});
  held.piece_delay = std::chrono::milliseconds(60000);
  held.path = "/v1/chat/completions";
  held.times = 1;
  server.add(held);
  // The turn the steer starts is held too, so the second prompt stays queued.
  vt::ScriptedResponse steered = held;
  server.add(steered);
  vt::ScriptedResponse next = vt::sse_response(vt::cc_reply("Done."));
  next.path = "/v1/chat/completions";
  server.add(next);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  stdfs::create_directories(shop());

  start(shop());
  wait_ready();
  type_prompt("Read the notes please");
  std::string read;
  ASSERT_TRUE(wait_for_pane_until({"Read the notes please"}, "running", read)) << read;
  for (const char* queued : {"first queued prompt", "second queued prompt"}) {
    ASSERT_NO_FATAL_FAILURE(type(queued));
    ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  }
  using namespace panel_screen;
  EXPECT_TRUE(wait_for_pane_until({"QUEUE", "2 waiting", "first queued prompt", "Steer next", "Hold"}, "strip", read))
      << read;
  ASSERT_TRUE(click_word_in_block(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight - 10, "Steer", "next"));
  EXPECT_TRUE(wait_for_pane_until({"steered next queued prompt", "1 waiting", "second queued prompt"}, "steered", read))
      << read;
  ASSERT_TRUE(click_word_in_block(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight - 10, "QUEUE"));
  EXPECT_TRUE(wait_for_block(0, 0, Xvfb::kWidth, Xvfb::kHeight, {"Prompt queue", "Up next", "1 queued"}, "window",
                             &read))
      << read;
  stop();
}

TEST_F(ComposerGui, InSteerModeTheTextReachesTheNextRequest) {
  vt::ScriptServer server;
  const std::string first = vt::cc_text("Looking");
  const std::string rest = vt::cc_tool_call_reply("call_1", "Read", {{"path", "a.txt"}});
  vt::ScriptedResponse held = vt::sse_response(first + rest, {first.size()});
  held.piece_delay = std::chrono::milliseconds(12000);
  held.path = "/v1/chat/completions";
  held.times = 1;
  server.add(held);
  vt::ScriptedResponse next = vt::sse_response(vt::cc_reply("Short form it is."));
  next.path = "/v1/chat/completions";
  server.add(next);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  write_settings(R"("busy_send_mode": "steer")");
  vt::write_text(shop() / "a.txt", "alpha");

  start(shop());
  wait_ready();
  type_prompt("Describe a.txt");
  std::string read;
  ASSERT_TRUE(wait_for_pane_until({"Looking"}, "held", read)) << read;
  ASSERT_NO_FATAL_FAILURE(type("use the short form"));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  EXPECT_TRUE(wait_for_pane_until({"steered: use the short form"}, "steered", read)) << read;
  const bool reached = eventually([&] {
    const auto requests = server.requests();
    return requests.size() >= 2 && requests.back().body.find("use the short form") != std::string::npos;
  });
  EXPECT_TRUE(reached) << "the steering text is not in the next request";
  stop();
}

TEST_F(ComposerGui, TheRunSettingsChipOpensThePopupWithTheAccountsModels) {
  vt::ScriptServer server;
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1", {"qwen3-coder", "mistral-small"}));
  stdfs::create_directories(shop());
  start(shop());
  wait_ready();
  click(kChipX, kChipY);
  std::string read;
  (void)wait_for_block(panel_screen::kPaneX0 - 200, 300, panel_screen::kPaneX1, Xvfb::kHeight - 10,
                       {"qwen3-coder", "mistral-small"}, "popup", &read);
  EXPECT_NE(read.find("Run settings"), std::string::npos) << read;
  EXPECT_NE(read.find("qwen3-coder"), std::string::npos) << read;
  EXPECT_NE(read.find("mistral-small"), std::string::npos) << read;
  // A mode chosen in the popup holds: the window writes it to the settings.
  const int x0 = panel_screen::kPaneX0 - 200, y0 = 300, x1 = panel_screen::kPaneX1, y1 = Xvfb::kHeight - 10;
  ASSERT_TRUE(click_word_in_block(x0, y0, x1, y1, "Mode"));
  ASSERT_TRUE(click_word_in_block(x0, y0, x1, y1, "Plan"));
  const bool saved = eventually([&] {
    auto text = fs::read_file(config_dir() / "settings.json");
    return text.ok() && text->find("\"Plan\"") != std::string::npos;
  });
  (void)x_->grab(artifacts_dir() / (name() + "-plan.png"));
  EXPECT_TRUE(saved) << "the mode chosen in the popup did not reach settings.json";
  stop();
}

// Typing "@ma" offers the workspace's files, main.rs first; Tab puts it in
// the text and the send reads it into the request.
TEST_F(ComposerGui, TypingAnAtWordOffersFilesAndTabInsertsThePath) {
  vt::ScriptServer server;
  vt::ScriptedResponse reply = vt::sse_response(vt::cc_reply("Fixed."));
  reply.path = "/v1/chat/completions";
  server.add(reply);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  vt::write_text(shop() / "main.rs", "fn main() { orchid ferry }");
  vt::write_text(shop() / "docs" / "manual.txt", "manual");
  vt::write_text(shop() / "node_modules" / "mad.js", "skipped");

  start(shop());
  wait_ready();
  ASSERT_NO_FATAL_FAILURE(focus_window());
  click(kFieldX, kFieldY);
  ASSERT_NO_FATAL_FAILURE(type("fix @ma"));
  std::string read;
  ASSERT_TRUE(wait_for_pane_until({"file context", "@main.rs", "@docs/manual.txt"}, "mention-picker", read)) << read;
  EXPECT_LT(read.find("@main.rs"), read.find("@docs/manual.txt")) << read;
  EXPECT_EQ(read.find("node_modules"), std::string::npos) << read;
  ASSERT_TRUE(input().burst({"key", "Tab"}));
  ASSERT_TRUE(wait_for_pane_until({"fix @main.rs"}, "mention-inserted", read)) << read;
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  const bool reached = eventually([&] {
    for (const auto& r : server.requests()) {
      if (r.path() == "/v1/chat/completions" && r.body.find("orchid ferry") != std::string::npos) return true;
    }
    return false;
  });
  EXPECT_TRUE(reached) << "the picked file's text is not in the request";
  stop();
}

}  // namespace
}  // namespace vessarin::app::testing
