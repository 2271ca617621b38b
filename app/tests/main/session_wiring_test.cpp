// Chat session files through a whole App against real project folders:
// the chats of a project are saved when it is closed, switched away from or
// removed, at the window's close, and a past conversation of another project
// opens after the switch to it.
#include <gtest/gtest.h>

#include "agent_panel/parts/session_save.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "sessions/session_store.hpp"
#include "support/files.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "support/workspace_open_wait.hpp"
#include "agent_panel/agent_panel.hpp"

namespace vessarin::app::testing {
namespace {

// Runs a whole App over two temporary project folders and checks, through the session store, what
// reaches the disk. A test fills a chat either directly or by restoring a session file it wrote,
// triggers a save through the project host or the panel, then reads the saved file or list back.
// Restores finish on a pool and saves go through the panel's session writer, so tests wait for
// either before they assert. Nearly all state hangs off the one App: its visible chat belongs to
// the open workspace, its parked sessions to the other open projects.
constexpr const char* kId = "5e55a0e0-0000-4000-8000-000000000001";

struct SessionWiring : ::testing::Test {
  ScopedTempHome home{"session-wiring"};
  ui::Context ctx;
  std::unique_ptr<App> app;
  vessarin::testing::TempDir projects{"session-wiring-projects"};
  // Both paths are built from `projects`, so they must stay declared after it.
  stdfs::path a = projects.path() / "A";
  stdfs::path b = projects.path() / "B";

  // The order matters: A is opened last, so it is the visible project and B sits among the parked
  // sessions.
  void SetUp() override {
    app = App::create(ctx, LaunchArgs{});
    app->projects().open_workspace(b);
    app->projects().open_workspace(a);
  }
  agent_panel::AgentPanel& panel() { return app->agent_side().panel(); }
  // Asks the restore of the project's last session and waits until the
  // pool's read answered (none for a project without a readable one).
  void restore(const stdfs::path& project) {
    panel().restore_last_session(ctx, project);
    // The result of the take is dropped on purpose: a project with no readable session also clears
    // `pending`, and waiting for a success would time out there.
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      (void)panel().take_restored_session(ctx);
      return !panel().restore.pending;
    }));
  }
  // Waits for the writer first, so the drain finds the queued writes finished. A null writer skips
  // the wait.
  void settle() {
    if (panel().services.session_writer) panel().services.session_writer->wait_idle();
    agent_panel::drain_session_saves(panel().services, panel().open_sessions());
  }
  // Writes a session of four turns, one each of user, assistant, tool and note. Its fixed
  // timestamps let a test tell a rewritten file from the original.
  void prepare_session(const stdfs::path& project) {
    vessarin::testing::write_text(
        sessions::sessions_dir(project) / (std::string(kId) + ".json"),
        std::string(R"({"id":")") + kId +
            R"(","agentKind":"grok","cliSessionId":null,"createdAt":"2025-01-01T00:00:00.000Z",)"
            R"("updatedAt":"2025-01-01T00:00:00.000Z","firstUserPrompt":"explain the parser","agentId":null,)"
            R"("turns":[{"role":"user","text":"explain the parser"},{"role":"assistant","text":"It reads tokens."},)"
            R"({"role":"tool","text":"","tool":{"id":"t1","name":"ReadFile","summary":"parser.rs","result":"ok","status":"done"}},)"
            R"({"role":"note","text":"a note"}],"apiMessages":[]})");
  }
  Json on_disk(const stdfs::path& project) {
    return Json::parse(vessarin::testing::read_text(*sessions::session_file_path(project, kId)));
  }
  sessions::TranscriptEntry user(std::string text) {
    sessions::TranscriptEntry e;
    e.role = sessions::EntryRole::User;
    e.text = std::move(text);
    return e;
  }
};

TEST_F(SessionWiring, ClosingTheProjectRewritesTheShownSessionAndARestartReopensIt) {
  prepare_session(a);
  restore(a);
  // One entry per turn in the file: the tool call and the note count too.
  ASSERT_EQ(panel().visible().transcript.entries.size(), 4u);
  EXPECT_EQ(panel().visible().record.session_id, kId);

  app->projects().close_project();
  settle();
  const Json saved = on_disk(a);
  EXPECT_EQ(saved["createdAt"], "2025-01-01T00:00:00.000Z");
  // Only the creation time survives the save; a changed update time proves the file was written
  // again.
  EXPECT_NE(saved["updatedAt"], "2025-01-01T00:00:00.000Z");
  EXPECT_EQ(saved["turns"].size(), 4u);
  const sessions::SessionIndex index = sessions::load_session_index(a);
  ASSERT_TRUE(index.contains(kId));
  // The index must carry the same update time as the session file itself.
  EXPECT_EQ(index.at(kId).updated_at, saved["updatedAt"].get<std::string>());
  EXPECT_TRUE(panel().visible().transcript.entries.empty());

  // A new window on the project restores the same chat.
  app.reset();
  // The first App is destroyed before this line; assignment alone would build the second while the
  // first was still alive.
  app = App::create(ctx, LaunchArgs{});
  app->projects().open_workspace(a);
  restore(a);
  EXPECT_EQ(panel().visible().record.session_id, kId);
  EXPECT_EQ(panel().visible().transcript.entries.size(), 4u);
}

TEST_F(SessionWiring, ACorruptSessionIsSkippedAndTheChatStartsEmpty) {
  // The object is never closed, so the text is not valid JSON.
  vessarin::testing::write_text(sessions::sessions_dir(a) / (std::string(kId) + ".json"), R"({"id":"x","id":"y")");
  restore(a);
  EXPECT_TRUE(panel().visible().transcript.entries.empty());
  EXPECT_TRUE(sessions::list_saved_sessions(a).empty());
}

TEST_F(SessionWiring, SwitchingAndRemovingSaveTheChatsOfTheProjectLeft) {
  panel().visible().transcript.entries = {user("work in A")};
  app->projects().handle_switcher_action({SwitcherAction::Kind::Switch, b});
  // The switch completes later, so the saves are settled only once B is open.
  ASSERT_TRUE(wait_for_workspace_open(*app));
  settle();
  ASSERT_EQ(sessions::list_saved_sessions(a).size(), 1u);
  EXPECT_EQ(sessions::list_saved_sessions(a)[0].first_user_prompt, "work in A");

  // A's chat, parked, changes; removing A from the list saves it first.
  for (agent_panel::ProjectSession* p : parked_sessions(panel().open_sessions())) {
    if (workspace::paths_equal(p->folder, a)) p->visible.transcript.entries.push_back(user("more"));
  }
  app->projects().remove_recent_project(a);
  settle();
  // Two turns, "work in A" plus "more": the parked chat's late change reached the disk.
  EXPECT_EQ(sessions::list_saved_sessions(a)[0].turn_count, 2u);
}

TEST_F(SessionWiring, APastConversationOfAnotherProjectOpensAfterTheSwitch) {
  prepare_session(b);
  app->projects().open_saved_chat(b, kId);
  ASSERT_TRUE(wait_for_workspace_open(*app));
  // The session file is read on the pool; a later frame fills the chat.
  EXPECT_TRUE(panel().restore.pending);
  // Unlike restore(), this insists that a session was really taken.
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return panel().take_restored_session(ctx); }));
  EXPECT_EQ(app->projects().workspace(), std::make_optional(b));
  EXPECT_EQ(panel().visible().record.session_id, kId);
  ASSERT_EQ(panel().visible().transcript.entries.size(), 4u);
  EXPECT_EQ(panel().visible().transcript.entries[0].text, "explain the parser");
}

TEST_F(SessionWiring, TheWindowsCloseSavesEveryOpenProjectAndWaitsForTheWriter) {
  panel().visible().transcript.entries = {user("in A")};
  for (agent_panel::ProjectSession* p : parked_sessions(panel().open_sessions())) {
    if (workspace::paths_equal(p->folder, b)) p->visible.transcript.entries = {user("in B")};
  }
  agent_panel::save_all_sessions_and_wait(panel().services, panel().open_sessions(), app->projects().workspace());
  // Checked without settle(), since the call above must itself leave nothing queued.
  EXPECT_EQ(panel().services.session_writer->pending(), 0u);
  ASSERT_EQ(sessions::list_saved_sessions(a).size(), 1u);
  ASSERT_EQ(sessions::list_saved_sessions(b).size(), 1u);
  EXPECT_EQ(sessions::list_saved_sessions(b)[0].first_user_prompt, "in B");
  // The test filled this chat without giving it an id; after the save its record holds one.
  EXPECT_TRUE(panel().visible().record.session_id);
}

}  // namespace
}  // namespace vessarin::app::testing
