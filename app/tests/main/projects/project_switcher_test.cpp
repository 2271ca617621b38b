// The switcher's rules and the project actions of a whole App against real
// folders: the offer list, saved-chat titles and groups, removal from the
// recent projects with its two refusals, and closing a project.
#include <gtest/gtest.h>

#include <fstream>

#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "main/projects/project_switcher.hpp"
#include "sessions/session_store.hpp"
#include "support/files.hpp"
#include "support/settings_change.hpp"
#include "support/wait.hpp"
#include "support/temp_home.hpp"
#include "support/workspace_open_wait.hpp"

namespace vessarin::app::testing {
namespace {

using vessarin::testing::read_text;

// The last path part is the name. A trailing slash leaves std::filesystem with an empty filename,
// so "/a/my-app/" has to fall back to "my-app", and the root, which has no name at all, shows as
// itself.
TEST(ProjectSwitcher, DisplayNamesOfOddPaths) {
  EXPECT_EQ(project_display_name("/a/my-app"), "my-app");
  EXPECT_EQ(project_display_name("/a/my-app/"), "my-app");
  EXPECT_EQ(project_display_name("/"), "/");
  // The byte 0xFF can't occur in UTF-8, while a Linux path may hold it; it comes out as U+FFFD (EF
  // BF BD), so the name stays drawable text.
  EXPECT_EQ(project_display_name(stdfs::path("/a/bad\xFFname")), "bad\xEF\xBF\xBDname");
}

// Open projects keep their given order and come first; recents fill in behind them. Here /p/a is
// dropped as the active one, "/p/b/" as equal to the open /p/b, and the second /p/d as a repeat,
// which leaves c, b, d.
TEST(ProjectSwitcher, OfferListPutsOpenProjectsFirstAndNeverTheActive) {
  const std::vector<SwitcherEntry> open{{"/p/c", "c", agent_panel::ProjectRunStatus::Working},
                                        {"/p/b", "b", agent_panel::ProjectRunStatus::Idle}};
  const std::vector<stdfs::path> recents{"/p/a", "/p/b/", "/p/d", "/p/d", "/p/a"};
  const auto offer = switcher_offer_list(open, recents, stdfs::path("/p/a"));
  EXPECT_EQ(offer, (std::vector<stdfs::path>{"/p/c", "/p/b", "/p/d"}));
  // With nothing open or active only repeats go, and an entry keeps the spelling it was stored
  // with: "/p/b/" still has its slash.
  EXPECT_EQ(switcher_offer_list({}, recents, std::nullopt), (std::vector<stdfs::path>{"/p/a", "/p/b/", "/p/d"}));
}

// Each call names the project left, then the one shown. Leaving a, b and c in turn would list c,
// b, a, but a is active again at the end, so two entries remain.
TEST(ProjectSwitcher, OpenListPutsTheProjectShownLastFirst) {
  ui::Context ctx;
  agent_panel::AgentPanel panel = agent_panel::AgentPanel::create(ctx);
  panel.show_project("/p/a", "/p/b");
  panel.show_project("/p/b", "/p/c");
  panel.show_project("/p/c", "/p/a");  // back to a: c was shown last, b before it
  const std::vector<SwitcherEntry> open = switcher_open_list(panel, stdfs::path("/p/a"));
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0].path, stdfs::path("/p/c"));
  EXPECT_EQ(open[1].path, stdfs::path("/p/b"));
}

// The samples fit a width of 8 less than the given one, held between 200 and 440: 300 gives 292,
// 200 would give 192 and is raised to 200, 2000 is cut to 440.
TEST(ProjectSwitcher, PopupWidthIsClamped) {
  EXPECT_EQ(switcher_popup_width(200), 200);
  EXPECT_EQ(switcher_popup_width(300), 292);
  EXPECT_EQ(switcher_popup_width(2000), 440);
}

// Sixty characters is the longest title kept whole. At 61 the text is cut to 59 so that the
// ellipsis makes it 60 again. Runs of blanks and line ends shrink to one space and the ends are
// trimmed; a title with nothing left gets the placeholder.
TEST(ProjectSwitcher, SavedChatTitlesAndHoverTexts) {
  const std::string sixty(60, 'a');
  const std::string sixty_one(61, 'b');
  EXPECT_EQ(saved_chat_title(sixty), sixty);
  EXPECT_EQ(saved_chat_title(sixty_one), std::string(59, 'b') + "\u2026");
  EXPECT_EQ(saved_chat_title("  fix\nthe\r\nbuild  "), "fix the build");
  EXPECT_EQ(saved_chat_title(" \n "), "(untitled conversation)");
  // Characters, not bytes: 61 two-byte letters are cut to 59 of them.
  std::string wide;
  for (int i = 0; i < 61; ++i) wide += "\xC3\xBC";
  // 59 letters of two bytes are 118 bytes, so the cut falls between letters and never inside one.
  EXPECT_EQ(saved_chat_title(wide), wide.substr(0, 118) + "\u2026");
  sessions::SessionSummary s;
  s.turn_count = 4;
  s.updated_at = "2026-03-01T10:20:30Z";
  // The time stamp loses its seconds and zone, and its T becomes a space; one too short for that,
  // as below, is shown unchanged.
  EXPECT_EQ(saved_chat_hover(s, false), "4 turns \u00b7 2026-03-01 10:20");
  s.updated_at = "short";
  EXPECT_EQ(saved_chat_hover(s, true), "4 turns \u00b7 short \u00b7 switches to that project");
}

// The current project leads although it stands third in the recents. "/p/empty" is asked for its
// chats but gets no group, and "/p/a/" counts as the "/p/a" already listed.
TEST(ProjectSwitcher, SavedChatGroupsSkipRepeatsAndProjectsWithoutChats) {
  std::vector<stdfs::path> asked;
  auto list = [&](const stdfs::path& p) {
    asked.push_back(p);
    std::vector<sessions::SessionSummary> out;
    if (p != "/p/empty") out.push_back({"s-" + p.filename().string(), "", "", "", "", 1});
    return out;
  };
  const std::vector<stdfs::path> recents{"/p/a", "/p/empty", "/p/b", "/p/a/"};
  const auto groups = build_saved_chat_groups(stdfs::path("/p/b"), recents, list);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].path, "/p/b");
  EXPECT_EQ(groups[1].name, "a");
  EXPECT_EQ(asked.size(), 3u);  // b, a, empty: the repeats are never listed
}

// A whole App with two projects on disk. The order of the members matters: `home` must stand
// before the App is created, `app` is destroyed before the `ctx` it was given, and `a` and `b` are
// built from `projects`.
struct ActionFixture : ::testing::Test {
  ScopedTempHome home{"switcher"};
  ui::Context ctx;
  std::unique_ptr<App> app;
  vessarin::testing::TempDir projects{"switcher-projects"};
  stdfs::path a = projects.path() / "A";
  stdfs::path b = projects.path() / "B";

  // B is opened first, so every test starts with A active and at the front of the recents, and B
  // parked behind it with its chat.
  void SetUp() override {
    app = App::create(ctx, LaunchArgs{});
    app->projects().open_workspace(b);
    app->projects().open_workspace(a);
  }
  // Refusals are told as a new entry at the end of the visible chat, so its last text is what the
  // tests compare; an empty chat gives an empty string.
  std::string last_note() const {
    const auto& t = const_cast<App&>(*app).agent_side().panel().visible().transcript.entries;
    return t.empty() ? std::string() : t.back().text;
  }
  // Reads the file and not the settings in memory, so a change that was never saved shows up.
  Json saved() const {
    app->settings_file().flush();  // saves are written by a job
    return *json::parse(read_text(home.config() / "settings.json"));
  }
};

TEST_F(ActionFixture, RemovingTheActiveProjectIsRefused) {
  app->projects().handle_switcher_action({SwitcherAction::Kind::RemoveFromList, a});
  EXPECT_EQ(last_note(), "Close the open project first, then remove it from the list.");
  EXPECT_EQ(app->settings().recents.front(), a);
}

// The run is only a flag set on B's parked session; no agent is started. The refusal must leave
// the recents and the warm projects as they were.
TEST_F(ActionFixture, RemovingAProjectWhoseChatRunsIsRefused) {
  bool found = false;
  for (agent_panel::ProjectSession* p : parked_sessions(app->agent_side().panel().open_sessions())) {
    if (workspace::paths_equal(p->folder, b)) {
      p->visible.run.running = true;
      found = true;
    }
  }
  // Without this check a session list lacking B would set no flag, and the removal would go ahead
  // for the wrong reason.
  ASSERT_TRUE(found);
  const auto before = app->settings().recents;
  app->projects().remove_recent_project(b);
  EXPECT_EQ(last_note(), "Stop the run on that project before removing it from the list.");
  EXPECT_EQ(app->settings().recents, before);
  // B and the folder the App started in; A is active and so not among them.
  EXPECT_EQ(app->projects().warm_projects().size(), 2u);
}

TEST_F(ActionFixture, RemovalDropsEveryEqualEntryTheWarmRecordAndTheChatsButNotTheFolder) {
  // The added "B/" differs from B as a string but is the same folder to `paths_equal`, so a
  // removal that compares text would leave one behind.
  change_settings(*app, [&](settings::Settings& s) { s.recents.push_back(b.string() + "/"); });  // stands twice
  app->projects().remove_recent_project(b);
  for (const auto& r : app->settings().recents) EXPECT_FALSE(workspace::paths_equal(r, b)) << r;
  for (const auto& w : app->projects().warm_projects()) EXPECT_FALSE(w.workspace && workspace::paths_equal(*w.workspace, b));
  for (const agent_panel::ProjectSession* p : parked_sessions(app->agent_side().panel().open_sessions())) EXPECT_FALSE(workspace::paths_equal(p->folder, b));
  // Removing a project only forgets it: its state folder stays on disk.
  EXPECT_TRUE(stdfs::is_directory(b / ".vessarin"));
  const Json settings_file = saved();  // the loop must not range over a temporary's member
  for (const auto& r : settings_file["recents"]) EXPECT_NE(r.get<std::string>(), b.string());
}

TEST_F(ActionFixture, SwitchParksTheProjectLeftAndMovesRecents) {
  app->projects().handle_switcher_action({SwitcherAction::Kind::Switch, b});
  // The switch may still be under way when the action returns, so the workspace and the recents
  // are compared only after the open is finished.
  ASSERT_TRUE(wait_for_workspace_open(*app));
  EXPECT_EQ(app->projects().workspace(), std::make_optional(b));
  EXPECT_EQ(app->settings().recents[0], b);
  EXPECT_EQ(app->settings().recents[1], a);
  bool a_warm = false;
  for (const auto& w : app->projects().warm_projects()) a_warm = a_warm || (w.workspace && *w.workspace == a);
  EXPECT_TRUE(a_warm);
}

// The same action is tried twice, with only the run flag changed between, so the refusal can come
// from nothing but the run.
TEST_F(ActionFixture, CloseIsRefusedWhileARunIsActiveAndOtherwiseClearsTheProject) {
  app->agent_side().panel().visible().run.running = true;
  app->projects().handle_switcher_action({SwitcherAction::Kind::CloseProject, {}});
  EXPECT_EQ(last_note(), "Finish or stop the current run before closing the project.");
  EXPECT_EQ(app->projects().workspace(), std::make_optional(a));

  app->agent_side().panel().visible().run.running = false;
  // Filled in by hand so that the checks below can tell cleared values from ones that were never
  // set.
  app->agent_side().panel().restore.session_id = "s-1";
  app->agent_side().panel().restore.attempted = true;
  app->projects().handle_switcher_action({SwitcherAction::Kind::CloseProject, {}});
  EXPECT_FALSE(app->projects().workspace());
  EXPECT_FALSE(app->settings().last_workspace);
  EXPECT_TRUE(saved()["last_workspace"].is_null());
  EXPECT_FALSE(app->agent_side().panel().restore.session_id);
  EXPECT_FALSE(app->agent_side().panel().restore.attempted);
  EXPECT_EQ(app->shell().centre_view, CentreView::Editor);
  // Closing again (no project) does nothing.
  app->projects().handle_switcher_action({SwitcherAction::Kind::CloseProject, {}});
  EXPECT_FALSE(app->projects().workspace());
}

// Both actions act on the window at once, but the chat listing arrives later, so the test polls
// `take_past_conversations` in place of the frames that would take it.
TEST_F(ActionFixture, ProjectsHomeAndPastConversations) {
  app->projects().handle_switcher_action({SwitcherAction::Kind::ProjectsHome, {}});
  EXPECT_EQ(app->shell().centre_view, CentreView::Projects);
  app->projects().handle_switcher_action({SwitcherAction::Kind::PastConversations, {}});
  EXPECT_TRUE(app->projects().past_conversations_open());
  // The listings are read on the pool: loading until a later frame takes them.
  EXPECT_TRUE(app->projects().past_conversations_loading());
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return app->projects().take_past_conversations(); }));
  EXPECT_FALSE(app->projects().past_conversations_loading());
  EXPECT_TRUE(app->projects().past_conversations().empty());  // no saved chats anywhere

  // A saved chat of the recent project is listed under it once read again.
  const std::string id = "5e55a0e0-0000-4000-8000-0000000000b1";
  // The file is named after the chat's id and goes into B, which isn't the active project; A has
  // no chats and so must get no group.
  vessarin::testing::write_text(sessions::sessions_dir(b) / (id + ".json"),
                                R"({"id":")" + id + R"(","turns":[{"role":"user","text":"in b"}]})");
  // A listing already taken doesn't follow the disk, so the new file appears only after another
  // request.
  app->projects().show_past_conversations();
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return app->projects().take_past_conversations(); }));
  ASSERT_EQ(app->projects().past_conversations().size(), 1u);
  EXPECT_EQ(app->projects().past_conversations()[0].path, b);
  ASSERT_EQ(app->projects().past_conversations()[0].sessions.size(), 1u);
  EXPECT_EQ(app->projects().past_conversations()[0].sessions[0].id, id);
}

// The refusal comes before any switch of project, so A stays open, and "s-x" needs no saved file
// behind it.
TEST_F(ActionFixture, PickingAChatOfAnotherProjectDuringARunStaysPut) {
  app->agent_side().panel().visible().run.running = true;
  app->projects().open_saved_chat(b, "s-x");
  EXPECT_EQ(last_note(), "Finish or stop the current run before opening another conversation.");
  EXPECT_EQ(app->projects().workspace(), std::make_optional(a));
}

}  // namespace
}  // namespace vessarin::app::testing
