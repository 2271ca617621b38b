// The plan-ready card end to end: the real program on a private Xvfb in
// Plan mode, the loopback script server as the model. A prompt's run
// answers with a plan; the composer then offers "Approve & implement"
// (tesseract reads it on the picture), and a click leaves Plan mode for
// Accept edits (saved) and starts a run with the go-ahead prompt.
#include <gtest/gtest.h>

#include "support/chat_stream.hpp"
#include "support/files.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

constexpr const char* kPlanKey = "sk-plan-1b7f3c90";

class PlanCardScreen : public PanelScreenTest {};

TEST_F(PlanCardScreen, APlanIsApprovedAndCarriedOutFromTheComposer) {
  REQUIRE_PEER("tesseract");
  vt::ScriptServer server;
  for (const char* text : {"Plan: 1. fix the parser. 2. add a test. Done.", "Done."}) {
    vt::ScriptedResponse reply = vt::sse_response(vt::cc_reply(text));
    reply.path = "/v1/chat/completions";
    server.add(reply);
  }
  const stdfs::path shop = home_.path() / "shop";
  vt::write_text(shop / "notes.txt", "These notes are a draft.\n");
  write_settings(R"("permission_mode": "Plan")");
  ASSERT_NO_FATAL_FAILURE(add_scripted_account(server.base_url() + "/v1", "PLAN_KEY", kPlanKey));
  ASSERT_NO_FATAL_FAILURE(start(shop, scripted_env("PLAN_KEY")));
  ASSERT_NO_FATAL_FAILURE(send_from_composer_until_done("Plan the parser fix"));

  // The card's caption on the frame report, then on the picture.
  const ui::Rect screen{0, 0, static_cast<float>(Xvfb::kWidth), static_cast<float>(Xvfb::kHeight)};
  std::optional<ReportedFrame> shown =
      watch_.wait_for([&](const ReportedFrame& f) { return f.word_in(screen, "Approve", "&").has_value(); });
  ASSERT_TRUE(shown) << block_text(0, 0, Xvfb::kWidth, Xvfb::kHeight);
  bool ocr = false;
  const std::string read = read_drawn_text("Approve & implement", {"Approve", "implement"}, "plan-card", ocr);
  EXPECT_TRUE(ocr) << read;

  ASSERT_TRUE(click_word_in_block(0, 0, Xvfb::kWidth, Xvfb::kHeight, "Approve", "&"));
  // The go-ahead run is the second request the model gets.
  ASSERT_TRUE(vt::wait_until([&] { return server.requests().size() >= 2; }));
  const std::string body = server.requests()[1].body;
  EXPECT_NE(body.find("proceed and implement it now. Make the changes, then verify."), std::string::npos) << body;
  EXPECT_TRUE(vt::wait_until([&] {
    return vt::read_text(config_dir() / "settings.json").find("\"permission_mode\": \"AcceptEdits\"") !=
           std::string::npos;
  })) << vt::read_text(config_dir() / "settings.json");
  // The card is gone (the transcript now shows "Approve & implement" as the
  // operator's turn, so its other button is what tells).
  std::string text;
  EXPECT_TRUE(wait_until_gone_from_block(0, 0, Xvfb::kWidth, Xvfb::kHeight, "Dismiss", "approved", &text)) << text;
  stop();
}

}  // namespace
}  // namespace vessarin::app::testing
