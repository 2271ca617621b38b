// An agent's coach mark in the real program on a private Xvfb, the loopback
// script server as the model: the run calls ShowCoachMark on "settings" and
// the gear is spotlit with a "Guide" card beside it; the run's next call,
// DismissGuide, ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "support/chat_stream.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

constexpr const char* kKey = "sk-coach-7c31a9";
constexpr const char* kPrompt = "Where are the settings?";

vt::ScriptedResponse chat_sse(const std::string& body) {
  vt::ScriptedResponse r = vt::sse_response(body);
  r.path = "/v1/chat/completions";
  return r;
}

class CoachMarkRoad : public PanelScreenTest {
 protected:
  stdfs::path project() const { return home_.path() / "shop"; }
};

TEST_F(CoachMarkRoad, AnAgentsCoachMarkSpotlightsTheGearUntilItIsDismissed) {
  // Opened once the test has seen the mark; the dismissal's reply waits on it.
  std::mutex gate_mu;
  std::condition_variable gate;
  bool seen_mark = false;
  vt::ScriptServer server;
  vt::ScriptedResponse answer;
  answer.path = "/v1/chat/completions";
  answer.handler = [&](const vt::RecordedRequest& r) {
    if (r.body.find("call_dismiss") != std::string::npos) return chat_sse(vt::cc_reply("Gone."));
    if (r.body.find("call_mark") != std::string::npos) {
      // The dismissal waits until the test has seen the mark (bounded).
      std::unique_lock lock(gate_mu);
      gate.wait_for(lock, std::chrono::seconds(60), [&] { return seen_mark; });
      return chat_sse(vt::cc_tool_call_reply("call_dismiss", "DismissGuide", nlohmann::json::object()));
    }
    if (r.body.find(kPrompt) != std::string::npos) {
      return chat_sse(vt::cc_tool_call_reply(
          "call_mark", "ShowCoachMark",
          {{"title", "Settings live here"}, {"body", "The gear opens every setting."}, {"target", "settings"}}));
    }
    return chat_sse(vt::cc_reply("Done."));
  };
  server.add(answer);
  stdfs::create_directories(project());
  vt::write_text(project() / "README.md", "shop\n");
  ASSERT_NO_FATAL_FAILURE(add_scripted_account(server.base_url() + "/v1", "COACH_KEY", kKey));
  ASSERT_NO_FATAL_FAILURE(start(project(), scripted_env("COACH_KEY")));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());
  click(1500, 960);
  ASSERT_NO_FATAL_FAILURE(type(kPrompt));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));

  const auto marked = wait_for_text("The gear opens every setting.", 120s);
  if (!marked) (void)x_->grab(artifacts_dir() / (name() + "-mark.png"));
  {
    std::lock_guard lock(gate_mu);
    seen_mark = true;
  }
  gate.notify_all();
  ASSERT_TRUE(marked) << "no coach mark";
  EXPECT_NE(squeeze_spaces(marked->all_text()).find("1 / 1"), std::string::npos);
  EXPECT_EQ(squeeze_spaces(marked->all_text()).find("That control isn't on screen"), std::string::npos)
      << "the gear was not found";
  const std::optional<ui::Rect> body = run_starting("The gear opens every setting.");
  ASSERT_TRUE(body);
  EXPECT_LT(body->x0, 500) << "the card is not beside the gear";
  // DismissGuide ends it.
  ASSERT_TRUE(watch_.wait_for(
      [](const ReportedFrame& f) { return f.all_text().find("The gear opens every setting.") == std::string::npos; },
      120s))
      << "the guide was not dismissed";
  stop();
}

}  // namespace
}  // namespace vessarin::app::testing
