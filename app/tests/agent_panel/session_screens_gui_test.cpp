// Chat session files through the real program on a private Xvfb: a project
// holding a saved session opens with that conversation in the chat pane;
// "Close project" rewrites its file and index entry; a restart reopens the
// same chat; a corrupt session file is skipped and the chat starts empty;
// the past-conversations window opens a chat of another project after
// switching to it.
#include <gtest/gtest.h>

#include <string>

#include "sessions/session_store.hpp"
#include "support/panel_screen.hpp"
#include "util/json.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;
using namespace panel_screen;

constexpr const char* kParserId = "5e55a0e0-0000-4000-8000-000000000001";
constexpr const char* kLexerId = "5e55a0e0-0000-4000-8000-000000000002";
constexpr const char* kCreated = "2025-01-01T00:00:00.000Z";

// A session of four entries (user, assistant, tool, note) opened by `prompt`.
void prepare_session(const stdfs::path& project, const std::string& id, const std::string& prompt) {
  vt::write_text(sessions::sessions_dir(project) / (id + ".json"),
                 R"({"id":")" + id + R"(","agentKind":"grok","cliSessionId":null,"createdAt":")" + kCreated +
                     R"(","updatedAt":")" + kCreated + R"(","firstUserPrompt":")" + prompt +
                     R"(","agentId":null,"turns":[{"role":"user","text":")" + prompt +
                     R"("},{"role":"assistant","text":"It reads tokens."},)"
                     R"({"role":"tool","text":"","tool":{"id":"t1","name":"ReadFile","summary":"parser.rs",)"
                     R"("result":"ok","status":"done"}},{"role":"note","text":"a note"}],"apiMessages":[]})");
}

Json session_on_disk(const stdfs::path& project, const std::string& id) {
  return Json::parse(vt::read_text(*sessions::session_file_path(project, id)));
}

class SessionScreensGui : public PanelScreenTest {
 protected:
  stdfs::path a() const { return home_.path() / "A"; }
  stdfs::path b() const { return home_.path() / "B"; }
};

TEST_F(SessionScreensGui, ASavedChatShowsCloseProjectRewritesItAndARestartReopensIt) {
  prepare_session(a(), kParserId, "explain the parser");
  start(a());
  std::string read;
  // The Timeline names a tool it does not know by its action ("Completed action").
  ASSERT_TRUE(wait_for_pane({"explain the parser", "reads tokens.", "Completed action", "a note"}, "restored", &read))
      << "the saved conversation is not in the pane; read: " << read;

  // "Close project" (no other project is offered, so it is the popup's second row).
  click(kPillX, kPillY);
  (void)x_->grab(artifacts_dir() / (name() + "-switcher.png"));
  click(kPillX, kCloseProjectRowY);
  Json saved;
  (void)eventually([&] {
    saved = session_on_disk(a(), kParserId);
    return saved["updatedAt"] != kCreated;
  });
  EXPECT_NE(saved["updatedAt"], kCreated) << "closing the project did not rewrite the session";
  EXPECT_EQ(saved["createdAt"], kCreated);
  EXPECT_EQ(saved["turns"].size(), 4u);
  const sessions::SessionIndex index = sessions::load_session_index(a());
  ASSERT_TRUE(index.contains(kParserId));
  EXPECT_EQ(index.at(kParserId).updated_at, saved["updatedAt"].get<std::string>());
  EXPECT_EQ(index.at(kParserId).created_at, kCreated);
  (void)x_->grab(artifacts_dir() / (name() + "-closed.png"));
  stop();

  // A new start on the project reopens that same chat, not a new one.
  start(a());
  ASSERT_TRUE(wait_for_pane({"explain the parser", "reads tokens."}, "restarted", &read))
      << "the restart did not reopen the chat; read: " << read;
  const auto listed = sessions::list_saved_sessions(a());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, kParserId);
}

TEST_F(SessionScreensGui, ACorruptSessionIsSkippedAndTheChatStartsEmpty) {
  const std::string corrupt = R"({"id":"x","id":"y")";
  const stdfs::path file = sessions::sessions_dir(a()) / (std::string(kParserId) + ".json");
  vt::write_text(file, corrupt);
  start(a());
  // The rail and the restore of the last session come in the same first
  // frame of the project: once the lead tile's dot shows, the restore has run.
  ASSERT_TRUE(wait_for_dot(Rgb{57, 217, 138}, "no-tile")) << "the rail's lead tile did not show";
  (void)x_->grab(artifacts_dir() / (name() + "-empty.png"));
  const std::string pane = pane_text();
  // No prompt's "You" mark: the lead chat's banner says "You can also type …"
  // whatever the chat holds.
  std::string marks = pane;
  for (std::size_t at; (at = marks.find("You can also")) != std::string::npos;) marks.erase(at, 12);
  EXPECT_EQ(marks.find("You"), std::string::npos) << "the chat did not start empty: " << pane;
  EXPECT_TRUE(sessions::list_saved_sessions(a()).empty());

  // The past-conversations window lists nothing either.
  click(kPillX, kPillY);
  click(kPillX, kPastConversationsRowY);
  std::string listing;
  EXPECT_TRUE(wait_for_block(660, 330, 1260, 560, {"No saved conversations yet."}, "past", &listing)) << listing;
  stop();
  // A corrupt file is never replaced behind the operator's back.
  EXPECT_EQ(vt::read_text(file), corrupt);
}

TEST_F(SessionScreensGui, ThePastConversationsWindowOpensAChatOfAnotherProject) {
  prepare_session(a(), kParserId, "explain the parser");
  prepare_session(b(), kLexerId, "describe the lexer");
  write_settings(R"("recents": [")" + b().string() + R"("])");
  start(a());
  std::string read;
  ASSERT_TRUE(wait_for_pane({"explain the parser"}, "a", &read)) << read;

  // B is offered under "SWITCH TO", which moves the lower rows down.
  click(kPillX, kPillY);
  click(kPillX, kPastConversationsRowY + kSwitchOffset);
  (void)x_->grab(artifacts_dir() / (name() + "-past.png"));
  // The window is centred: A's group (current) with its chat, then B's
  // group, whose chat is the fourth line of the list.
  click(787, 495);
  ASSERT_TRUE(wait_for_pane({"describe the lexer", "reads tokens."}, "b", &read))
      << "B's chat did not open; read: " << read;
  // The switch is the program's own: B is its last project now.
  std::string last;
  (void)eventually([&] {
    const auto settings = json::parse(vt::read_text(config_dir() / "settings.json"));
    if (settings && settings->contains("last_workspace") && (*settings)["last_workspace"].is_string()) {
      last = (*settings)["last_workspace"].get<std::string>();
    }
    return last == b().string();
  });
  EXPECT_EQ(last, b().string());
}

}  // namespace
}  // namespace vessarin::app::testing
