// Dispatches through the real program on a private Xvfb, with a scripted
// model on the loopback server: the operator's run calls Dispatch, the
// specialist's background run writes hello.txt in its own worktree, and the
// card in the operator's chat ends with the specialist's summary and
// "1 file" while the file lands in the primary checkout.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include <nlohmann/json.hpp>

#include "support/chat_stream.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;
using namespace std::chrono_literals;

class DispatchGui : public PanelScreenTest {
 protected:
  stdfs::path shop() const { return home_.path() / "shop"; }
  void make_repository() {
    stdfs::create_directories(shop());
    vt::write_text(shop() / "README.md", "shop\n");
    vt::write_text(shop() / ".gitignore", ".vessarin/\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"git", "init", "-q", "-b", "main"},
          std::vector<std::string>{"git", "config", "user.name", "Test"},
          std::vector<std::string>{"git", "config", "user.email", "test@example.invalid"},
          std::vector<std::string>{"git", "config", "commit.gpgsign", "false"},
          std::vector<std::string>{"git", "add", "-A"}, std::vector<std::string>{"git", "commit", "-q", "-m", "first"}}) {
      platform::ProcessSpec spec;
      spec.argv = args;
      spec.cwd = shop();
      spec.timeout = std::chrono::seconds(60);
      const auto ran = platform::run_process(spec);
      ASSERT_TRUE(ran.ok() && ran->success()) << args[1];
    }
  }
};

// The operator's prompt is answered with Dispatch to the roster's Engineer
// (named in another case, with blanks around), the specialist's task
// with a Write of hello.txt, and each tool result with a short reply.
vt::ScriptedResponse dispatch_script() {
  vt::ScriptedResponse answer;
  answer.path = "/v1/chat/completions";
  answer.handler = [](const vt::RecordedRequest& request) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("messages") || body["messages"].empty()) {
      return vt::sse_response(vt::cc_reply("?"));
    }
    const nlohmann::json& last = body["messages"].back();
    const std::string content = last.contains("content") && last["content"].is_string() ? last["content"].get<std::string>() : last.value("content", nlohmann::json()).dump();
    if (last.value("role", "") == "tool") {
      if (content.find("Dispatched to") != std::string::npos) return vt::sse_response(vt::cc_reply("Handed off."));
      return vt::sse_response(vt::cc_reply("Wrote hello.txt for you."));
    }
    if (request.body.find("Create hello.txt with a greeting") != std::string::npos &&
        request.body.find("Hand the greeting off") == std::string::npos) {
      return vt::sse_response(
          vt::cc_tool_call_reply("call_write", "Write", {{"file_path", "hello.txt"}, {"content", "hello\n"}}));
    }
    return vt::sse_response(
        vt::cc_tool_call_reply("call_dispatch", "Dispatch", {{"specialist", " engineer "}, {"task", "Create hello.txt with a greeting"}}));
  };
  return answer;
}

TEST_F(DispatchGui, ARunDispatchesASpecialistWhoseWorkLandsInThePrimaryCheckout) {
  vt::ScriptServer server;
  server.add(dispatch_script());
  ASSERT_NO_FATAL_FAILURE(make_repository());
  write_settings();
  ASSERT_NO_FATAL_FAILURE(add_scripted_account(server.base_url() + "/v1", "DISPATCH_KEY", "sk-dispatch-7a31"));
  ASSERT_NO_FATAL_FAILURE(start(shop(), scripted_env("DISPATCH_KEY")));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());
  click(1500, 960);
  ASSERT_NO_FATAL_FAILURE(type("Hand the greeting off to a specialist"));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  std::string read;
  EXPECT_TRUE(wait_for_pane({"Wrote hello.txt for you.", "1 file"}, "dispatch-card", &read))
      << "the card did not end with the specialist's summary; read: " << read;
  // The merge makes the file before it writes it, and removes the worktree after.
  EXPECT_TRUE(eventually([&] { return vt::read_text(shop() / "hello.txt") == "hello\n"; }, 60s))
      << "hello.txt did not reach the primary checkout: \"" << vt::read_text(shop() / "hello.txt") << "\"";
  EXPECT_TRUE(eventually([&] { return !stdfs::exists(shop() / ".vessarin" / "worktrees" / "dispatch-1"); }, 60s))
      << "the dispatch's worktree stayed";
}

// "Run isolated" in a new chat's action row: the chat gets its own worktree
// ("Isolated" from then on), its run writes there, and once the run is over
// the work is committed and merged back into the primary checkout.
TEST_F(DispatchGui, RunIsolatedGivesANewChatItsOwnWorktreeWhoseWorkMergesBack) {
  vt::ScriptServer server;
  vt::ScriptedResponse answer;
  answer.path = "/v1/chat/completions";
  answer.handler = [](const vt::RecordedRequest& request) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_object() && body.contains("messages") && !body["messages"].empty() &&
        body["messages"].back().value("role", "") == "tool") {
      return vt::sse_response(vt::cc_reply("Wrote side.txt beside the main chat."));
    }
    return vt::sse_response(
        vt::cc_tool_call_reply("call_side", "Write", {{"file_path", "side.txt"}, {"content", "side work\n"}}));
  };
  server.add(answer);
  ASSERT_NO_FATAL_FAILURE(make_repository());
  write_settings();
  ASSERT_NO_FATAL_FAILURE(add_scripted_account(server.base_url() + "/v1", "ISOLATED_KEY", "sk-isolated-51c0"));
  ASSERT_NO_FATAL_FAILURE(start(shop(), scripted_env("ISOLATED_KEY")));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());
  // The lead chat has no toggle; a new chat from the rail has.
  ASSERT_TRUE(click_word_in_block(Xvfb::kWidth - 50, 36, Xvfb::kWidth, 80, "+")) << "no new-chat button";
  const int row_y0 = Xvfb::kHeight - 120, row_y1 = Xvfb::kHeight - 30;
  ASSERT_TRUE(click_word_in_block(panel_screen::kPaneX0, row_y0, Xvfb::kWidth, row_y1, "Run", "isolated"))
      << "no Run isolated toggle; the row read: " << block_text(panel_screen::kPaneX0, row_y0, Xvfb::kWidth, row_y1);
  std::string row;
  ASSERT_TRUE(wait_for_block(panel_screen::kPaneX0, row_y0, Xvfb::kWidth, row_y1, {"Isolated"}, "isolated", &row))
      << row;
  stdfs::path worktree;
  ASSERT_TRUE(eventually(
      [&] {
        std::error_code ec;
        for (const auto& e : stdfs::directory_iterator(shop() / ".vessarin" / "worktrees", ec)) {
          if (e.path().filename().string().rfind("chat-", 0) == 0) worktree = e.path();
        }
        return !worktree.empty();
      },
      60s))
      << "no chat worktree";
  click(1500, 960);
  ASSERT_NO_FATAL_FAILURE(type("Write the side file"));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  std::string read;
  EXPECT_TRUE(wait_for_pane({"Wrote side.txt beside the main chat."}, "isolated-run", &read)) << read;
  // The run wrote in its worktree; the merge brings the file to the checkout
  // (git makes the file before it writes it: its text is waited for).
  EXPECT_TRUE(eventually([&] { return vt::read_text(shop() / "side.txt") == "side work\n"; }, 60s))
      << "side.txt did not reach the primary checkout: \"" << vt::read_text(shop() / "side.txt") << "\"";
  EXPECT_TRUE(wait_for_text("Isolated chat merged its finished work")) << pane_text();
  EXPECT_FALSE(stdfs::exists(worktree)) << "the chat's worktree stayed";
}

}  // namespace
}  // namespace vessarin::app::testing
