// The Agent Command Center on the real program: a scripted run asks a
// question; the title bar's Command Center chip reads "1 Needs input" with
// its ask, the review window's "Command Center" button opens the Command
// Center in place of the review window, and the asking chat's card stands in
// the NEEDS INPUT lane.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "support/chat_stream.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

constexpr const char* kCenterKey = "sk-center-71be05";

vt::ScriptedResponse center_tool_call(const std::string& id, const std::string& name, const nlohmann::json& args) {
  vt::ScriptedResponse r = vt::sse_response(vt::cc_tool_call_reply(id, name, args));
  r.path = "/v1/chat/completions";
  r.times = 1;
  return r;
}

class CommandCenterWindow : public PanelScreenTest {
 protected:
  stdfs::path shop() const { return home_.path() / "shop"; }
  bool title_bar_shows(const std::vector<std::string>& texts, const std::string& label) {
    return wait_for_block(0, 0, Xvfb::kWidth, 34, texts, label);
  }
};

TEST_F(CommandCenterWindow, TheReviewWindowsButtonOpensItWithTheAskingChatInNeedsInput) {
  vt::ScriptServer server;
  server.add(center_tool_call("call_ask", "AskUser", {{"question", "Tabs or spaces?"}, {"options", {"Tabs", "Spaces"}}}));
  ASSERT_NO_FATAL_FAILURE(add_scripted_account(server.base_url() + "/v1", "CENTER_KEY", kCenterKey));
  vt::write_text(shop() / ".vessarin" / "brain" / "initialized.json", "{\"initialized\":true}\n");
  ASSERT_NO_FATAL_FAILURE(start(shop(), scripted_env("CENTER_KEY")));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_TRUE(title_bar_shows({"Idle", "Review"}, "idle-chips"));

  ASSERT_NO_FATAL_FAILURE(focus_window());
  click(1500, 960);
  ASSERT_NO_FATAL_FAILURE(type("Reformat the sources"));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  ASSERT_TRUE(wait_for_pane({"Tabs or spaces?"}, "asked"));
  ASSERT_TRUE(title_bar_shows({"1 Needs input", "1 ask", "1 Review"}, "asking-chips"));

  ASSERT_TRUE(click_word_in_block(0, 0, Xvfb::kWidth, 34, "Review")) << "no Review chip";
  ASSERT_TRUE(wait_for_text("Review Queue")) << "the review window did not open";
  const int cx = Xvfb::kWidth / 2, cy = Xvfb::kHeight / 2;
  ASSERT_TRUE(click_word_in_block(cx - 280, cy - 280, cx + 280, cy + 280, "Command")) << "no Command Center button";
  // The Command Center took the review window's place in the same frame.
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    const std::string all = squeeze_spaces(f.all_text());
    return all.find("Agent Command Center") != std::string::npos && all.find("Review Queue") == std::string::npos;
  })) << "the Command Center did not replace the review window";
  std::string shown;
  ASSERT_TRUE(wait_for_block(cx - 380, cy - 320, cx + 380, cy + 320,
                             {"Agents right now", "NEEDS INPUT (1)", "Tabs or spaces?", "1 need you"}, "lanes", &shown))
      << shown;
  // The traffic details open below the lanes; the asking chat works in the
  // open checkout.
  ASSERT_TRUE(click_word_in_block(cx - 380, cy - 320, cx + 380, cy + 320, "Traffic")) << "no Traffic details";
  ASSERT_TRUE(wait_for_block(cx - 380, cy - 320, cx + 380, cy + 320,
                             {"Active slots", "Main-tree writer", "Isolated workers", "1 running", "main tree"},
                             "traffic", &shown))
      << shown;
  stop();
}

}  // namespace
}  // namespace vessarin::app::testing
