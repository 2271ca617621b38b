// The run start from the panel through the real program on a private Xvfb:
// a project whose saved chat holds one queued prompt starts that prompt by
// itself when it opens. On a keyless local account served by the loopback
// script server, the "→ Assigned to" note and the user entry show, the
// chat's rail tile turns amber and the server receives the prompt; on the
// Codex provider with a model it no longer serves, the fallback note shows.
#include <gtest/gtest.h>

#include <string>

#include "credentials/accounts.hpp"
#include "sessions/session_store.hpp"
#include "support/chat_stream.hpp"
#include "support/local_account.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

constexpr const char* kSessionId = "5e55a0e0-0000-4000-8000-0000000000a1";

// A saved chat with nothing in it but one queued prompt.
void prepare_queued_session(const stdfs::path& project) {
  vt::write_text(sessions::sessions_dir(project) / (std::string(kSessionId) + ".json"),
                 std::string(R"({"id":")") + kSessionId +
                     R"(","agentKind":"grok","cliSessionId":null,"createdAt":"2025-01-01T00:00:00.000Z",)"
                     R"("updatedAt":"2025-01-01T00:00:00.000Z","firstUserPrompt":"","agentId":null,"turns":[],)"
                     R"("apiMessages":[],"queuedPrompts":[{"display":"Write the release notes",)"
                     R"("prompt":"Write the release notes for the shop","fileContexts":[],"images":[],"documents":[]}]})");
}

class RunStartGui : public PanelScreenTest {
 protected:
  stdfs::path shop() const { return home_.path() / "shop"; }
};

TEST_F(RunStartGui, AQueuedPromptOnALocalAccountStartsWhenTheChatOpens) {
  vt::ScriptServer server;
  // The server holds the reply's end, so the run is still working while the
  // tile is looked at (the panel's drain ends a finished run at once).
  const std::string body = vt::cc_reply("Done.");
  const std::size_t first_event_end = body.find("\n\n") + 2;
  vt::ScriptedResponse reply = vt::sse_response(body, {first_event_end});
  reply.piece_delay = std::chrono::milliseconds(20000);
  reply.path = "/v1/chat/completions";
  server.add(reply);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  prepare_queued_session(shop());

  start(shop());
  std::string read;
  EXPECT_TRUE(wait_for_pane({"You", "Write the release notes", "Assigned to"}, "started", &read))
      << "the queued prompt's entry and note are not in the pane; read: " << read;
  // Running: the shown chat's tile carries the amber dot.
  EXPECT_TRUE(wait_for_dot(Rgb{255, 180, 84}, "not-amber")) << "the chat's tile did not turn amber";

  const bool sent = eventually([&] {
    for (const auto& r : server.requests()) {
      if (r.path() == "/v1/chat/completions" && r.body.find("Write the release notes for the shop") != std::string::npos) {
        return true;
      }
    }
    return false;
  });
  EXPECT_TRUE(sent) << "the server did not receive the prompt (" << server.requests().size() << " requests)";
  stop();
}

TEST_F(RunStartGui, CodexWithAModelItNoLongerServesSaysWhichModelRuns) {
  vt::write_text(config_dir() / "active-provider.txt", "codex");
  vt::write_text(config_dir() / "codex-model.txt", "gpt-5.4");
  prepare_queued_session(shop());

  start(shop());
  std::string read;
  EXPECT_TRUE(wait_for_pane({"Write the release notes",
                             "Codex ChatGPT does not support gpt-5.4; using gpt-5.6-terra instead."},
                            "codex-note", &read))
      << "no fallback note in the pane; read: " << read;
}

}  // namespace
}  // namespace vessarin::app::testing
