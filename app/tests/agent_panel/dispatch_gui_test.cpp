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
  EXPECT_TRUE(eventually([&] { return stdfs::exists(shop() / "hello.txt"); }, 60s))
      << "hello.txt did not reach the primary checkout";
  EXPECT_EQ(vt::read_text(shop() / "hello.txt"), "hello\n");
  EXPECT_FALSE(stdfs::exists(shop() / ".vessarin" / "worktrees" / "dispatch-1"));
}

}  // namespace
}  // namespace vessarin::app::testing
