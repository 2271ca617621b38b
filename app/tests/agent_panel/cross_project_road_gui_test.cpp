// Work handed to another project comes back, with the real program on a
// private Xvfb and the loopback script server as the model: the first
// project's run opens a second folder with a prompt (OpenProject), the work
// runs there and ends, and the first project's chat, parked behind the one
// now shown, is woken with the outcome: its wake-up run asks the model with
// the "[cross-project handoff]" prompt.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "support/chat_stream.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

constexpr const char* kHandoffKey = "sk-handoff-51d0c2";
constexpr const char* kFirstPrompt = "Kick off the release over there";
constexpr const char* kHandedPrompt = "Write the changelog";

vt::ScriptedResponse handoff_sse(const std::string& body) {
  vt::ScriptedResponse r = vt::sse_response(body);
  r.path = "/v1/chat/completions";
  return r;
}

class CrossProjectRoad : public PanelScreenTest {
 protected:
  stdfs::path first() const { return home_.path() / "first"; }
  stdfs::path second() const { return home_.path() / "second"; }
};

TEST_F(CrossProjectRoad, TheHandedOverWorkEndsAndWakesTheChatThatAsked) {
  vt::ScriptServer server;
  vt::ScriptedResponse answer;
  answer.path = "/v1/chat/completions";
  const std::string second_folder = second().string();
  answer.handler = [second_folder](const vt::RecordedRequest& r) {
    if (r.body.find("[cross-project handoff]") != std::string::npos) return handoff_sse(vt::cc_reply("Back home."));
    if (r.body.find("call_open") != std::string::npos) return handoff_sse(vt::cc_reply("Handed over."));
    if (r.body.find(kFirstPrompt) != std::string::npos) {
      return handoff_sse(vt::cc_tool_call_reply(
          "call_open", "OpenProject", {{"path", second_folder}, {"prompt", kHandedPrompt}}));
    }
    return handoff_sse(vt::cc_reply("Changelog written."));
  };
  server.add(answer);
  stdfs::create_directories(first());
  stdfs::create_directories(second());
  vt::write_text(first() / "README.md", "first\n");
  vt::write_text(second() / "README.md", "second\n");

  ASSERT_NO_FATAL_FAILURE(add_scripted_account(server.base_url() + "/v1", "HANDOFF_KEY", kHandoffKey));
  ASSERT_NO_FATAL_FAILURE(start(first(), scripted_env("HANDOFF_KEY")));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());
  click(1500, 960);
  ASSERT_NO_FATAL_FAILURE(type(kFirstPrompt));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));

  // The agent asks before it opens another project and queues work there;
  // a click on the choice answers.
  {
    using namespace panel_screen;
    std::string text;
    ASSERT_TRUE(wait_for_block(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight - 10, {"queue work there"}, "asked", &text))
        << text;
    ASSERT_TRUE(click_word_in_block(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight - 10, "Allow")) << "no \"Allow\"";
  }
  const std::string wanted = "[cross-project handoff] Cross-project work in second finished.";
  auto woken = [&] {
    for (const vt::RecordedRequest& r : server.requests()) {
      if (r.body.find(wanted) != std::string::npos) return true;
    }
    return false;
  };
  const bool woke = vt::wait_until(woken, 120s);
  if (!woke) {
    (void)x_->grab(artifacts_dir() / (name() + ".png"));
    std::string seen;
    for (const vt::RecordedRequest& r : server.requests()) {
      seen += r.path() + " " + std::to_string(r.body.size()) + " handoff=" +
              std::to_string(r.body.find("[cross-project") != std::string::npos) +
              " open=" + std::to_string(r.body.find("call_open") != std::string::npos) +
              " first=" + std::to_string(r.body.find(kFirstPrompt) != std::string::npos) +
              " handed=" + std::to_string(r.body.find(kHandedPrompt) != std::string::npos) + "\n";
    }
    ADD_FAILURE() << "requests:\n" << seen;
  }
  // The handed-over work ran in the second project, and before the wake-up.
  bool handed_run = false;
  for (const vt::RecordedRequest& r : server.requests()) {
    if (r.body.find(wanted) != std::string::npos) break;
    handed_run = handed_run || (r.body.find(kHandedPrompt) != std::string::npos &&
                                r.body.find(kFirstPrompt) == std::string::npos);
  }
  EXPECT_TRUE(handed_run);
  stop();
}

}  // namespace
}  // namespace vessarin::app::testing
