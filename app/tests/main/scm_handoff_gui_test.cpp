// The AI review hand-off in the real program on a private Xvfb: a test-made
// repository with one changed file, a keyless local account on the loopback
// script server. "Ask AI" then "Review with AI" in the Source Control view
// starts a run of the idle agent with the code review request; the scripted
// answer's review-findings block fills the findings list at the run's end;
// the finding outside the snapshot opens nothing, the one on the changed
// file opens its diff. A hand-off made while the agent's turn runs waits in
// the queue under its label. Every step waits on the frame report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/chat_stream.hpp"
#include "support/local_account.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

void git_in(const stdfs::path& root, std::vector<std::string> args) {
  platform::ProcessSpec spec;
  spec.argv = {"git", "-c", "user.name=Test", "-c", "user.email=test@example.invalid"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.cwd = root;
  spec.timeout = std::chrono::seconds(60);
  const auto ran = platform::run_process(spec);
  ASSERT_TRUE(ran.ok() && ran->success()) << args[0];
}

class ScmHandoffGui : public PanelScreenTest {
 protected:
  stdfs::path shop() const { return home_.path() / "shop"; }
  // The side bar's column, left of the centre.
  std::string side_text() const { return block_text(0, 36, 640, Xvfb::kHeight); }
  // Clicks the word `word` (followed by `next` when given) drawn in the side bar.
  void click_side_word(const std::string& word, const std::string& next = {}) {
    const auto last = watch_.last();
    ASSERT_TRUE(last);
    const auto at = last->word_in(ui::Rect{0, 36, 640, static_cast<float>(Xvfb::kHeight)}, word, next);
    ASSERT_TRUE(at) << "no \"" << word << "\" in the side bar: " << side_text();
    click(at->first, at->second);
  }
};

TEST_F(ScmHandoffGui, ReviewWithAiRunsTheAgentAndItsFindingsFillTheList) {
  REQUIRE_PEER("git");
  stdfs::create_directories(shop() / "src");
  vt::write_text(shop() / "src" / "lib.rs", "fn main() {}\n");
  ASSERT_NO_FATAL_FAILURE(git_in(shop(), {"init", "-q"}));
  ASSERT_NO_FATAL_FAILURE(git_in(shop(), {"add", "-A"}));
  ASSERT_NO_FATAL_FAILURE(git_in(shop(), {"commit", "-q", "-m", "first"}));
  vt::write_text(shop() / "src" / "lib.rs", "fn main() {\n    let walrus = 42;\n}\n");

  vt::ScriptServer server;
  const std::string answer =
      "Two things stand out.\n\n```review-findings\n"
      R"([{"file":"../outside.rs","line":1,"severity":"medium","title":"Beyond the tree","detail":"d"},)"
      R"({"file":"src/lib.rs","line":2,"severity":"high","title":"Unused walrus","detail":"d"}])"
      "\n```\n";
  vt::ScriptedResponse reply = vt::sse_response(vt::cc_reply(answer));
  reply.path = "/v1/chat/completions";
  server.add(reply);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));

  ASSERT_NO_FATAL_FAILURE(start(shop()));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());
  ASSERT_NO_FATAL_FAILURE(chord("ctrl+shift", "p"));
  ASSERT_TRUE(wait_for_text("Type a command\u2026"));
  ASSERT_NO_FATAL_FAILURE(type("View: Source Control"));
  ASSERT_TRUE(input().burst({"key", "Return"}));
  ASSERT_TRUE(wait_for_text("Ask AI")) << "the hand-off row did not show";

  ASSERT_NO_FATAL_FAILURE(click_side_word("Ask", "AI"));
  ASSERT_TRUE(wait_for_text("Draft PR notes")) << side_text();
  ASSERT_NO_FATAL_FAILURE(click_side_word("with", "AI"));

  // The idle agent starts the request as a run; its answer's block comes back as the list.
  ASSERT_TRUE(wait_for_text("2 items", std::chrono::seconds(90))) << side_text();
  const std::string side = side_text();
  EXPECT_NE(side.find("Findings"), std::string::npos) << side;
  EXPECT_NE(side.find("HIGH"), std::string::npos) << side;
  EXPECT_NE(side.find("src/lib.rs:2"), std::string::npos) << side;
  bool asked = false;
  for (const auto& r : server.requests()) {
    asked = asked || r.body.find("Autonomous code review request") != std::string::npos;
  }
  EXPECT_TRUE(asked) << "the server never received the code review request";
  ASSERT_TRUE(wait_for_text("Change Review")) << "the findings did not ask for the Change Review";

  // A model-written path outside the snapshot: the click opens nothing.
  ASSERT_NO_FATAL_FAILURE(click_side_word("Beyond", "the"));
  nudge();
  EXPECT_EQ(squeeze_spaces(watch_.last()->all_text()).find("Change 1 of"), std::string::npos);
  EXPECT_NE(squeeze_spaces(watch_.last()->all_text()).find("Change Review"), std::string::npos);
  // The changed file's finding opens its diff.
  ASSERT_NO_FATAL_FAILURE(click_side_word("Unused", "walrus"));
  EXPECT_TRUE(wait_for_text("Change 1 of 1")) << "the finding did not open its diff";
  stop();
}

TEST_F(ScmHandoffGui, AHandoffWhileTheAgentRunsIsQueuedUnderItsLabel) {
  REQUIRE_PEER("git");
  stdfs::create_directories(shop());
  vt::write_text(shop() / "a.txt", "one\n");
  ASSERT_NO_FATAL_FAILURE(git_in(shop(), {"init", "-q"}));
  ASSERT_NO_FATAL_FAILURE(git_in(shop(), {"add", "-A"}));
  ASSERT_NO_FATAL_FAILURE(git_in(shop(), {"commit", "-q", "-m", "first"}));
  vt::write_text(shop() / "a.txt", "two\n");

  vt::ScriptServer server;
  // The first answer is held, so the review's turn is still running when
  // the PR notes are asked for.
  const std::string body = vt::cc_reply("Looking now.");
  vt::ScriptedResponse held = vt::sse_response(body, {body.find("\n\n") + 2});
  held.piece_delay = vt::kHold;
  held.path = "/v1/chat/completions";
  server.add(held);
  vt::ScriptedResponse notes = vt::sse_response(vt::cc_reply("Notes drafted."));
  notes.path = "/v1/chat/completions";
  server.add(notes);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));

  ASSERT_NO_FATAL_FAILURE(start(shop()));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());
  ASSERT_NO_FATAL_FAILURE(chord("ctrl+shift", "p"));
  ASSERT_TRUE(wait_for_text("Type a command\u2026"));
  ASSERT_NO_FATAL_FAILURE(type("View: Source Control"));
  ASSERT_TRUE(input().burst({"key", "Return"}));
  ASSERT_TRUE(wait_for_text("Ask AI"));
  ASSERT_NO_FATAL_FAILURE(click_side_word("Ask", "AI"));
  ASSERT_TRUE(wait_for_text("Draft PR notes"));
  ASSERT_NO_FATAL_FAILURE(click_side_word("with", "AI"));
  const bool running = eventually([&] { return !server.requests().empty(); });
  ASSERT_TRUE(running) << "the review's run never asked the model";

  ASSERT_NO_FATAL_FAILURE(click_side_word("Ask", "AI"));
  ASSERT_TRUE(wait_for_text("Draft PR notes"));
  ASSERT_NO_FATAL_FAILURE(click_side_word("Draft", "PR"));
  // Two frames on: the hand-off was delivered; it waits and steers nothing.
  nudge();
  nudge();
  using namespace panel_screen;
  EXPECT_EQ(block_text(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight - 10).find("Prepare PR with AI"), std::string::npos);
  EXPECT_EQ(server.requests().size(), 1u);
  // The running turn ends; the queued prompt starts next under its label.
  server.release();
  std::string pane;
  EXPECT_TRUE(wait_for_block(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight - 10, {"Prepare PR with AI"}, "queued", &pane,
                             std::chrono::seconds(30)))
      << pane;
  const bool pr_sent = eventually([&] {
    for (const auto& r : server.requests()) {
      if (r.body.find("PR-prep request from the Source Control cockpit") != std::string::npos) return true;
    }
    return false;
  });
  EXPECT_TRUE(pr_sent) << "the queued PR notes request never reached the model";
  stop();
}

}  // namespace
}  // namespace vessarin::app::testing
