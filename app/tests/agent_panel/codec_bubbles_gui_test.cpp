// The prompt bubble in the real program on a private Xvfb, the loopback
// script server as the model: after a prompt sent from the composer the
// codec's prompt button opens the bubble with the prompt, and "Show in chat
// log" closes it again.
#include <gtest/gtest.h>

#include <string>

#include "support/chat_stream.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

class CodecBubblesGui : public PanelScreenTest {};

std::optional<ui::Rect> cbg_text_rect(const ReportedFrame& frame, const std::string& needle) {
  for (const ReportedText& t : frame.texts) {
    if (t.text.find(needle) != std::string::npos) return t.rect;
  }
  return std::nullopt;
}

TEST_F(CodecBubblesGui, ThePromptButtonOpensTheBubbleAndTheJumpClosesIt) {
  vt::ScriptServer server;
  vt::ScriptedResponse reply = vt::sse_response(vt::cc_reply("Done."));
  reply.path = "/v1/chat/completions";
  server.add(reply);
  const stdfs::path shop = home_.path() / "shop";
  stdfs::create_directories(shop);
  write_settings(R"("codec_collapsed": false, "codec_size": "full")");
  ASSERT_NO_FATAL_FAILURE(add_scripted_account(server.base_url() + "/v1", "BUBBLE_KEY", "sk-bubble-51f0"));
  ASSERT_NO_FATAL_FAILURE(start(shop, scripted_env("BUBBLE_KEY")));
  ASSERT_NO_FATAL_FAILURE(send_from_composer_until_done("Map the tests of the parser"));

  // The caption sits 12 points under the portrait (118 wide at full size);
  // the prompt button's centre is about 10 points inside its bottom-right corner.
  const auto shown = wait_for_text("OPERATOR");
  ASSERT_TRUE(shown);
  const auto caption = cbg_text_rect(*shown, "OPERATOR");
  ASSERT_TRUE(caption);
  const float cx = (caption->x0 + caption->x1) / 2;
  const float cy = (caption->y0 + caption->y1) / 2;
  click(static_cast<int>(cx + 59 - 10), static_cast<int>(cy - 12 - 10));
  const auto open = wait_for_text("Show in chat log");
  ASSERT_TRUE(open) << pane_text();
  EXPECT_TRUE(cbg_text_rect(*open, "Your prompts").has_value()) << pane_text();
  (void)x_->grab(artifacts_dir() / (name() + "-open.png"));
  const auto jump = cbg_text_rect(*open, "Show in chat log");
  ASSERT_TRUE(jump);
  click(static_cast<int>((jump->x0 + jump->x1) / 2), static_cast<int>((jump->y0 + jump->y1) / 2));
  EXPECT_TRUE(vt::wait_until([&] { return pane_text().find("Show in chat log") == std::string::npos; }))
      << pane_text();
  stop();
}

}  // namespace
}  // namespace vessarin::app::testing
