// The title bar's Review chip on the real program: a chat whose scripted
// run asks a question goes to the background; the chip counts the question
// in amber, its window lists it, and a click on the row brings that chat
// back with its question shown.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "support/chat_stream.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

constexpr const char* kReviewKey = "sk-review-51aa03";

vt::ScriptedResponse review_tool_call(const std::string& id, const std::string& name, const nlohmann::json& args) {
  vt::ScriptedResponse r = vt::sse_response(vt::cc_tool_call_reply(id, name, args));
  r.path = "/v1/chat/completions";
  r.times = 1;
  return r;
}

class ReviewChip : public PanelScreenTest {
 protected:
  stdfs::path shop() const { return home_.path() / "shop"; }
  bool title_bar_shows(const std::string& text, const std::string& label) {
    return wait_for_block(0, 0, Xvfb::kWidth, 34, {text}, label);
  }
};

TEST_F(ReviewChip, ABackgroundQuestionIsCountedListedAndJumpedTo) {
  vt::ScriptServer server;
  server.add(review_tool_call("call_ask", "AskUser", {{"question", "Blue or green buttons?"}, {"options", {"Blue", "Green"}}}));
  ASSERT_NO_FATAL_FAILURE(add_scripted_account(server.base_url() + "/v1", "REVIEW_KEY", kReviewKey));
  vt::write_text(shop() / ".vessarin" / "brain" / "initialized.json", "{\"initialized\":true}\n");
  ASSERT_NO_FATAL_FAILURE(start(shop(), scripted_env("REVIEW_KEY")));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_TRUE(title_bar_shows("Review", "empty-chip"));

  ASSERT_NO_FATAL_FAILURE(focus_window());
  click(1500, 960);
  ASSERT_NO_FATAL_FAILURE(type("Restyle the buttons"));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  ASSERT_TRUE(wait_for_pane({"Blue or green buttons?"}, "asked"));
  // The question counts while its chat is shown too.
  ASSERT_TRUE(title_bar_shows("1 Review", "foreground-ask"));

  // A new chat from the rail: the asking chat goes to the background.
  ASSERT_TRUE(click_word_in_block(Xvfb::kWidth - 50, 36, Xvfb::kWidth, 80, "+")) << "no new-chat button";
  ASSERT_TRUE(wait_until_gone_from_block(panel_screen::kPaneX0, panel_screen::kPaneY0, panel_screen::kPaneX1,
                                         panel_screen::kPaneY1, "Blue or green buttons?", "new-chat"));
  ASSERT_TRUE(title_bar_shows("1 Review", "background-ask"));

  ASSERT_TRUE(click_word_in_block(0, 0, Xvfb::kWidth, 34, "Review")) << "no Review chip";
  ASSERT_TRUE(wait_for_text("Review Queue")) << "the review window did not open";
  const int cx = Xvfb::kWidth / 2, cy = Xvfb::kHeight / 2;
  std::string listed;
  ASSERT_TRUE(wait_for_block(cx - 280, cy - 280, cx + 280, cy + 280, {"1 pending", "Blue or green buttons?", "background"},
                             "listed", &listed))
      << listed;
  ASSERT_TRUE(click_word_in_block(cx - 280, cy - 280, cx + 280, cy + 280, "Blue")) << "no row";
  // The window closed, the chat is shown again with its question.
  EXPECT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    return squeeze_spaces(f.all_text()).find("Review Queue") == std::string::npos;
  }));
  EXPECT_TRUE(wait_for_pane({"Blue or green buttons?"}, "jumped"));
  stop();
}

}  // namespace
}  // namespace vessarin::app::testing
