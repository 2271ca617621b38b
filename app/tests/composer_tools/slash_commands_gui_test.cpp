// The composer's slash commands through the real program on a private Xvfb,
// with a keyless local account on the loopback script server: typing "/"
// lists clear, compact and tidy; Down, Down, Enter starts the tidy
// conversation, whose request carries the tidy prompt; then "/compact" asks
// the maintenance model (the same server) for its summary, which the server
// holds: the window keeps drawing frames (typed text shows) until the test
// releases it, and the note follows. "/dispatch Engineer: write hello.txt"
// posts the dispatch card.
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

constexpr int kFieldX = 1500;
constexpr int kFieldY = 960;
constexpr int kToolCalls = 10;

class SlashCommandsGui : public PanelScreenTest {
 protected:
  stdfs::path shop() const { return home_.path() / "shop"; }
  bool wait_for_pane_until(const std::vector<std::string>& wanted, const std::string& label, std::string& text) {
    return wait_for_block(panel_screen::kPaneX0 - 40, panel_screen::kPaneY0, panel_screen::kPaneX1, Xvfb::kHeight - 10,
                          wanted, label, &text);
  }
  bool server_saw(const vt::ScriptServer& server, const std::string& needle) {
    return eventually([&] {
      for (const auto& r : server.requests()) {
        if (r.path() == "/v1/chat/completions" && r.body.find(needle) != std::string::npos) return true;
      }
      return false;
    });
  }
  void key(const std::string& name) { ASSERT_TRUE(input().burst({"key", name})); }
};

TEST_F(SlashCommandsGui, TheMenuStartsTidyAndCompactKeepsTheWindowDrawing) {
  vt::ScriptServer server;
  // The tidy conversation reads ten files, one turn each, then answers.
  for (int i = 1; i <= kToolCalls; ++i) {
    vt::ScriptedResponse call = vt::sse_response(
        vt::cc_tool_call_reply("call_" + std::to_string(i), "Read", {{"path", "notes" + std::to_string(i) + ".txt"}}));
    call.path = "/v1/chat/completions";
    call.times = 1;
    server.add(call);
    std::string words;
    for (int w = 0; w < 300; ++w) words += "word" + std::to_string(i) + "_" + std::to_string(w) + " ";
    vt::write_text(shop() / ("notes" + std::to_string(i) + ".txt"), words);
  }
  vt::ScriptedResponse answer = vt::sse_response(vt::cc_reply("Tidy plan ready."));
  answer.path = "/v1/chat/completions";
  answer.times = 1;
  server.add(answer);
  // The summary /compact asks for, held until the test lets it go.
  nlohmann::json summary = {{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", "Read ten notes."}}}}}}};
  vt::ScriptedResponse held = vt::json_response(200, summary.dump());
  held.path = "/v1/chat/completions";
  held.delay_before_headers = vt::kHold;
  held.times = 1;
  server.add(held);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  ASSERT_TRUE(fs::write_file_atomic(config_dir() / "maintenance-provider.json",
                                    R"({"account_id": "acct_local", "model": "qwen3-coder"})")
                  .ok());

  start(shop());
  wait_ready();
  ASSERT_NO_FATAL_FAILURE(focus_window());
  click(kFieldX, kFieldY);
  ASSERT_NO_FATAL_FAILURE(type("/"));
  std::string read;
  ASSERT_TRUE(wait_for_pane_until({"/clear", "/compact", "/tidy", "Enter pick"}, "menu", read)) << read;
  EXPECT_LT(read.find("/clear"), read.find("/compact")) << read;
  EXPECT_LT(read.find("/compact"), read.find("/tidy")) << read;
  (void)x_->grab(artifacts_dir() / (name() + "-menu.png"));
  ASSERT_NO_FATAL_FAILURE(key("Down"));
  ASSERT_NO_FATAL_FAILURE(key("Down"));
  ASSERT_NO_FATAL_FAILURE(key("Return"));
  EXPECT_TRUE(server_saw(server, "Walk me through cleaning up")) << "the tidy prompt did not reach the model";
  ASSERT_TRUE(wait_for_pane_until({"Tidy plan ready."}, "tidy-done", read)) << read;

  // /compact: the summary request waits at the server.
  ASSERT_NO_FATAL_FAILURE(type("/compact"));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  EXPECT_TRUE(server_saw(server, "You compress earlier agent-run turns")) << "no summary was asked for";
  // The window still answers while the summary is held.
  ASSERT_NO_FATAL_FAILURE(type("still drawing"));
  EXPECT_TRUE(wait_for_pane_until({"still drawing"}, "held", read)) << read;
  EXPECT_EQ(read.find("Compacted"), std::string::npos) << "the note came before the summary: " << read;
  server.release();
  EXPECT_TRUE(wait_for_pane_until({"Compacted", "freed ~", "tokens of older context"}, "compacted", read)) << read;
  (void)x_->grab(artifacts_dir() / (name() + "-compacted.png"));
  stop();
}

TEST_F(SlashCommandsGui, DispatchPostsTheCard) {
  vt::ScriptServer server;
  vt::ScriptedResponse done = vt::sse_response(vt::cc_reply("Done."));
  done.path = "/v1/chat/completions";
  server.add(done);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  stdfs::create_directories(shop());
  start(shop());
  wait_ready();
  ASSERT_NO_FATAL_FAILURE(focus_window());
  click(kFieldX, kFieldY);
  ASSERT_NO_FATAL_FAILURE(type("/dispatch Engineer: write hello.txt"));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  std::string read;
  EXPECT_TRUE(wait_for_pane_until({"Engineer", "write hello.txt"}, "card", read)) << read;
  (void)x_->grab(artifacts_dir() / (name() + "-card.png"));
  stop();
}

}  // namespace
}  // namespace vessarin::app::testing
