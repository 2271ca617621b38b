// Planning a campaign in the real program on a private Xvfb, the loopback
// script server as the model: "+" then "Plan a campaign..." opens Plan Mode,
// a goal and "Draft plan" send the drafting prompt, and the server's
// CampaignDraft call fills the dialog with the missions; one is removed,
// "Approve & Run" creates the campaign, the notice names its mission count,
// the transcript's campaign card shows its title and size, and the
// conductor's first mission prompt reaches the server. The card's "Open
// panel" then shows the campaign on the mission board.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "support/chat_stream.hpp"
#include "support/local_account.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;
using namespace panel_screen;

vt::ScriptedResponse plan_gui_reply(std::string body) {
  vt::ScriptedResponse r = vt::sse_response(std::move(body));
  r.path = "/v1/chat/completions";
  r.times = 1;
  return r;
}

class CampaignPlanGui : public PanelScreenTest {
 protected:
  stdfs::path shop() const { return home_.path() / "shop"; }
  void make_repository() {
    stdfs::create_directories(shop());
    vt::write_text(shop() / "README.md", "# Shop\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"git", "init", "-q"}, {"git", "config", "user.name", "Test"},
          {"git", "config", "user.email", "test@example.invalid"}, {"git", "config", "commit.gpgsign", "false"},
          {"git", "add", "-A"}, {"git", "commit", "-q", "-m", "first"}}) {
      platform::ProcessSpec spec;
      spec.argv = args;
      spec.cwd = shop();
      spec.timeout = std::chrono::seconds(60);
      const auto ran = platform::run_process(spec);
      ASSERT_TRUE(ran.ok() && ran->success()) << args[1];
    }
  }
  // "+" (left of the run-settings chip), then the add menu's `entry`.
  void pick_from_add_menu(const std::string& entry) {
    const auto frame = wait_for_text("\uE434");
    ASSERT_TRUE(frame);
    std::optional<ui::Rect> chip;
    for (const ReportedText& t : frame->texts) {
      if (t.text.find("\uE434") != std::string::npos && t.rect.y0 > 900) chip = t.rect;
    }
    ASSERT_TRUE(chip);
    click(static_cast<int>(chip->x0) - 30, static_cast<int>((chip->y0 + chip->y1) / 2));
    const auto menu = wait_for_text(entry);
    if (!menu) (void)x_->grab(artifacts_dir() / (name() + "-menu.png"));
    ASSERT_TRUE(menu) << "the add menu did not open";
    click_run_containing(*menu, entry);
  }
  void click_run_containing(const ReportedFrame& frame, const std::string& text) {
    std::optional<ui::Rect> at;
    for (const ReportedText& t : frame.texts) {
      if (t.text.find(text) != std::string::npos) at = t.rect;
    }
    ASSERT_TRUE(at) << "no \"" << text << "\" drawn";
    click(static_cast<int>((at->x0 + at->x1) / 2), static_cast<int>((at->y0 + at->y1) / 2));
  }
  bool asked_with(const vt::ScriptServer& server, const std::string& needle, std::size_t from) {
    const auto asked = server.requests();
    for (std::size_t i = from; i < asked.size(); ++i) {
      if (asked[i].body.find(needle) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(CampaignPlanGui, APlanIsDraftedEditedApprovedAndStarted) {
  REQUIRE_PEER("git");
  vt::ScriptServer server;
  const nlohmann::json missions = nlohmann::json::array(
      {{{"name", "Add toggle"}, {"description", "a switch in Settings"}, {"verify_command", "true"}},
       {{"name", "Persist choice"}, {"description", "store the theme"}, {"verify_command", "true"}, {"depends_on", {0}}},
       {{"name", "Apply theme"}, {"description", "paint every view"}, {"verify_command", "true"}, {"depends_on", {0, 1}}}});
  server.add(plan_gui_reply(vt::cc_tool_call_reply("call_draft", "CampaignDraft", {{"goal", "Dark mode"}, {"missions", missions}})));
  server.add(plan_gui_reply(vt::cc_reply("Drafted.")));
  // The mission's run is held open, so the transcript stays still while
  // the card is clicked.
  vt::ScriptedResponse done = vt::sse_response(vt::cc_reply("Done."));
  done.path = "/v1/chat/completions";
  done.delay_before_headers = vt::kHold;
  server.add(done);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  ASSERT_NO_FATAL_FAILURE(make_repository());
  write_settings(R"("sandbox_enabled": false, "sandbox_mode": "off", "worktree_isolation": false)");

  ASSERT_NO_FATAL_FAILURE(start(shop()));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());
  ASSERT_NO_FATAL_FAILURE(pick_from_add_menu("Plan a campaign..."));
  const auto dialog = wait_for_text("What do you want to build?");
  ASSERT_TRUE(dialog) << "Plan Mode did not open";
  const std::optional<ui::Rect> label = run_starting("What do you want to build?");
  ASSERT_TRUE(label);
  click(static_cast<int>(label->x0 + 40), static_cast<int>(label->y1 + 20));
  ASSERT_NO_FATAL_FAILURE(type("Add a dark-mode toggle"));
  ASSERT_TRUE(wait_for_text("Add a dark-mode toggle"));
  ASSERT_NO_FATAL_FAILURE(click_run("Draft plan"));

  // The drafting prompt reaches the server; its draft fills the dialog.
  ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(60)));
  EXPECT_TRUE(asked_with(server, "[plan-mode draft] You are in PLAN MODE.", 0));
  const auto drafted = wait_for_text("3 mission(s)");
  if (!drafted) (void)x_->grab(artifacts_dir() / (name() + "-draft.png"));
  ASSERT_TRUE(drafted) << squeeze_spaces(watch_.last() ? watch_.last()->all_text() : "");
  ASSERT_TRUE(wait_for_text("Persist choice"));
  ASSERT_TRUE(wait_for_text("after #1, #2"));
  (void)x_->grab(artifacts_dir() / (name() + "-review.png"));

  // The first mission goes; the others are renumbered.
  ASSERT_TRUE(click_word_in_block(0, 0, Xvfb::kWidth, Xvfb::kHeight, "Remove"));
  ASSERT_TRUE(wait_for_text("2 mission(s)"));
  const auto edited = wait_for_text("after #1");
  ASSERT_TRUE(edited);
  EXPECT_EQ(squeeze_spaces(edited->all_text()).find("Add toggle"), std::string::npos);

  const std::size_t asked_before = server.requests().size();
  const auto review = watch_.last();
  ASSERT_TRUE(review);
  std::optional<ui::Rect> approve;
  for (const ReportedText& t : review->texts) {
    if (t.text.rfind("\uE3D0", 0) == 0 && t.text.find("Approve & Run") != std::string::npos) approve = t.rect;
  }
  ASSERT_TRUE(approve) << squeeze_spaces(review->all_text());
  click(static_cast<int>(approve->x0 + 30), static_cast<int>((approve->y0 + approve->y1) / 2));

  std::string text;
  EXPECT_TRUE(wait_for_block(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight - 10,
                             {"Plan approved", "created with 2 mission(s)", "Dark mode", "2 missions", "Campaign in progress"},
                             "approved", &text))
      << text;
  (void)x_->grab(artifacts_dir() / (name() + "-card.png"));
  // The conductor's first mission prompt.
  // (The body is JSON: the prompt's quotes come escaped.)
  const auto kicked = [&] {
    return asked_with(server, "You are running the mission \\\"Persist choice\\\"", asked_before);
  };
  for (int i = 0; i < 120 && !kicked(); ++i) {
    (void)server.wait_for_requests(server.requests().size() + 1, std::chrono::seconds(1));
    nudge();
  }
  EXPECT_TRUE(kicked()) << (server.requests().empty() ? "" : server.requests().back().body.substr(0, 3000));

  // "Open panel" shows the campaign on the board.
  ASSERT_TRUE(click_word_in_block(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight - 10, "Open", "panel"));
  const bool board_shown = wait_for_block(0, 0, kPaneX0 - 10, Xvfb::kHeight, {"Dark mode"}, "board", &text);
  EXPECT_TRUE(board_shown) << text;
  if (!board_shown && watch_.last()) {
    for (const ReportedText& t : watch_.last()->texts) {
      if (t.text.find("qst_") != std::string::npos) {
        ADD_FAILURE() << t.text << " at " << t.rect.x0 << "," << t.rect.y0;
      }
    }
  }
  (void)x_->grab(artifacts_dir() / (name() + "-board.png"));
  server.release();
  stop();
}

}  // namespace
}  // namespace vessarin::app::testing
