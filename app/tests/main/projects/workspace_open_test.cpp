// Opening workspaces in a whole App against real folders: fresh opens,
// warm projects and their eviction, the session lock across opens, the
// recent projects and settings, the nested-project notice, the chat switch,
// the project listing and the folder picker.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "agent/mcp_client/mcp_connections.hpp"
#include "agent/vessarin/timeline.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/rpg/quest_store.hpp"
#include "engine/engine.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "clone_dialog/clone_feature.hpp"
#include "main/held_folder_picker.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/foreign_lock.hpp"
#include "support/settings_change.hpp"
#include "support/temp_home.hpp"
#include "support/workspace_open_wait.hpp"
#include "support/wait.hpp"
#include "util/time.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::app::testing {
namespace {

using vessarin::testing::read_text;
using vessarin::testing::write_text;

stdfs::path lock_of(const stdfs::path& ws) { return platform::WorkspacePaths{ws}.session_lock(); }

struct OpenFixture : ::testing::Test {
  ScopedTempHome home{"ws-open"};
  ui::Context ctx;
  std::unique_ptr<App> app;
  // Outside the home (the start folder), so no project here nests in it.
  vessarin::testing::TempDir projects{"ws-open-projects"};
  stdfs::path root = projects.path();

  void SetUp() override {
    app = App::create(ctx, LaunchArgs{{"--session", "s-1"}});  // opens the temporary home (the current folder)
  }
  stdfs::path folder(const std::string& name) { return root / name; }
};

TEST_F(OpenFixture, AFreshOpenPreparesTheProjectAndTakesTheLock) {
  const stdfs::path ws = folder("fresh");  // does not exist yet: the open creates it
  app->projects().open_workspace(ws);
  EXPECT_EQ(app->projects().workspace(), std::make_optional(ws));
  for (const char* sub : {"memory", "wiki", "skills/fix-test", "brain"}) EXPECT_TRUE(stdfs::is_directory(ws / ".vessarin" / sub)) << sub;
  EXPECT_TRUE(stdfs::exists(ws / ".vessarin/brain/agents.json"));
  // The file names the server this window runs, and the token only by its variable.
  ASSERT_TRUE(app->mcp_address());
  EXPECT_EQ(read_text(ws / ".mcp.json"), workspace::project_mcp_json(*app->mcp_address()));
  EXPECT_EQ(read_text(lock_of(ws)), std::to_string(::getpid()));
  EXPECT_FALSE(app->projects().workspace_lock_warning());
  // The saved chat named at start-up is not restored in another project.
  EXPECT_FALSE(app->agent_side().panel().restore.session_id);
  // settings.json lists the folder first (once its writer job is done).
  app->settings_file().flush();
  const auto saved = json::parse(read_text(home.config() / "settings.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["recents"][0], ws.string());
  EXPECT_EQ((*saved)["last_workspace"], ws.string());
}

// An open asked from a frame changes nothing in that frame: its disk half
// (the local state, the lock, the brain and its agents, the saved layout, the
// timeline's note) runs on the blocking pool, even while another instance
// holds the brain's write lock, and the open is finished at a later frame's
// end, its follow-up after it. Closing lets go of the lock off the frame too.
TEST_F(OpenFixture, AnOpenAskedInAFrameIsFinishedOnceItsDiskHalfAnswered) {
  const stdfs::path before = *app->projects().workspace();
  const stdfs::path ws = folder("asked");
  stdfs::create_directories(ws);
  write_text(ws / ".vessarin/workspace-ui.json", R"({"files": ["notes.md"], "active": "notes.md"})");
  write_text(ws / "notes.md", "# Notes\n");
  vessarin::testing::LockHolder brain_held(ws);
  ASSERT_TRUE(brain_held.ready());
  std::vector<std::string> steps;
  app->projects().request_open_workspace(ws, [&] {
    steps.push_back(app->projects().workspace() ? app->projects().workspace()->filename().string() : "none");
  });
  EXPECT_EQ(app->projects().workspace(), std::make_optional(before));
  EXPECT_EQ(app->projects().opening(), std::make_optional(ws));
  EXPECT_TRUE(steps.empty());
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    app->projects().take_workspace_opens();
    return !steps.empty();
  }));
  EXPECT_EQ(steps, std::vector<std::string>{"asked"});
  EXPECT_FALSE(app->projects().opening());
  EXPECT_EQ(read_text(lock_of(ws)), std::to_string(::getpid()));
  EXPECT_TRUE(stdfs::is_directory(ws / ".vessarin/brain"));
  const auto& restore = app->projects().active_project().editor_restore;
  ASSERT_TRUE(restore);
  ASSERT_EQ(restore->files.size(), 1u);
  EXPECT_EQ(restore->files[0].filename(), "notes.md");
  brain_held.release();
  app->projects().open_workspace(before);
  // The project is warm (its lock kept); removing it from the list lets go of
  // the lock in the disk lane.
  EXPECT_TRUE(stdfs::exists(lock_of(ws)));
  app->projects().remove_recent_project(ws);
  EXPECT_TRUE(vessarin::testing::wait_until([&] { return !stdfs::exists(lock_of(ws)); }));
}

// Every open, fresh or of a warm project, notes "workspace opened" in the
// project's timeline (what ProjectEvents lists); the active folder again
// notes nothing.
TEST_F(OpenFixture, EachOpenNotesTheSessionInTheProjectTimeline) {
  const stdfs::path a = folder("A"), b = folder("B");
  auto opened = [](const stdfs::path& ws) {
    std::size_t n = 0;
    for (const auto& e : agent::vessarin::read_timeline_events(ws)) {
      n += e.kind == "session" && e.message == "workspace opened";
    }
    return n;
  };
  app->projects().open_workspace(a);
  EXPECT_EQ(opened(a), 1U);
  app->projects().open_workspace(a);  // already active
  EXPECT_EQ(opened(a), 1U);
  app->projects().open_workspace(b);
  app->projects().open_workspace(a);  // warm: swapped back in
  EXPECT_EQ(opened(a), 2U);
  EXPECT_EQ(opened(b), 1U);
  const auto listed = agent::vessarin::render_timeline_events(agent::vessarin::read_timeline_events(a), 5);
  ASSERT_EQ(listed.size(), 2U);
  EXPECT_TRUE(listed[0].ends_with(" \u2014 workspace opened")) << listed[0];
}

// The MCP client acts on the open project's servers: every open, fresh or
// warm, names it, and closing the project leaves none.
TEST_F(OpenFixture, TheOpenProjectIsTheActiveMcpWorkspace) {
  const stdfs::path a = folder("A"), b = folder("B");
  auto active = [&] { return app->engine().mcp_connections().active_workspace().get(); };
  app->projects().open_workspace(a);
  EXPECT_EQ(active(), std::make_optional(a));
  app->projects().open_workspace(b);
  EXPECT_EQ(active(), std::make_optional(b));
  app->projects().open_workspace(a);  // warm
  EXPECT_EQ(active(), std::make_optional(a));
  app->projects().close_project();
  EXPECT_FALSE(active());
}

// What an outside agent's call over HTTP reaches: the open project's brain,
// another's after a switch, none after closing.
TEST_F(OpenFixture, TheBuiltInMcpServerServesTheOpenProject) {
  ASSERT_TRUE(app->mcp_address());
  const std::string address = *app->mcp_address();
  const std::string token = read_text(home.config() / "mcp-server-token");
  auto call = [&](const std::string& tool, const std::string& arguments) {
    platform::ProcessSpec spec;
    spec.argv = {"curl", "-sS", "--max-time", "30", "-H", "Authorization: Bearer " + token.substr(0, token.size() - 1),
                 "-H", "Content-Type: application/json", "--data",
                 R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + tool +
                     R"(","arguments":)" + arguments + "}}",
                 address};
    spec.timeout = std::chrono::seconds(60);
    auto ran = platform::run_process(spec);
    return ran ? ran->stdout_text : std::string();
  };
  const stdfs::path a = folder("A"), b = folder("B");
  app->projects().open_workspace(a);
  EXPECT_NE(call("MemoryRemember", R"({"kind":"fact","text":"Only in A."})").find("Stored memory mem_"),
            std::string::npos);
  EXPECT_NE(call("MemoryList", "{}").find("Only in A."), std::string::npos);
  app->projects().open_workspace(b);
  const std::string in_b = call("MemoryList", "{}");
  EXPECT_NE(in_b.find("\"result\""), std::string::npos) << in_b;
  EXPECT_EQ(in_b.find("Only in A."), std::string::npos) << in_b;
  app->projects().open_workspace(a);  // warm
  EXPECT_NE(call("MemoryList", "{}").find("Only in A."), std::string::npos);
  app->projects().close_project();
  EXPECT_NE(call("MemoryList", "{}").find("No workspace open."), std::string::npos);
  // The window's end joins the server's thread: it answers nothing
  // afterwards. Tests beside this one run windows of their own, and one of
  // them may take the freed port at once; that server has another home's
  // token and refuses this one, so only a served reply means this server lives.
  app.reset();
  const std::string after = call("MemoryList", "{}");
  EXPECT_EQ(after.find("\"result\""), std::string::npos) << after;
}

// A `.mcp.json` as earlier fresh opens seeded it gains the bearer header.
TEST_F(OpenFixture, AnEarlierSeededMcpFileIsRewrittenOnOpen) {
  const stdfs::path ws = folder("seeded");
  stdfs::create_directories(ws);
  write_text(ws / ".mcp.json", workspace::project_mcp_json_without_token("http://127.0.0.1:7700/mcp"));
  app->projects().open_workspace(ws);
  ASSERT_TRUE(app->mcp_address());
  EXPECT_EQ(read_text(ws / ".mcp.json"), workspace::project_mcp_json(*app->mcp_address()));
}

TEST_F(OpenFixture, FourFreshOpensKeepTwoWarmAndEvictTheOldest) {
  const stdfs::path a = folder("A"), b = folder("B"), c = folder("C"), d = folder("D");
  const stdfs::path start = *app->projects().workspace();
  app->projects().open_workspace(a);
  app->projects().open_workspace(b);
  ::testing::internal::CaptureStderr();
  app->projects().open_workspace(c);  // the start folder is evicted here
  app->projects().open_workspace(d);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[project-cache] evicted warm background project " + start.string() + "\n"), std::string::npos);
  EXPECT_NE(err.find("[project-cache] evicted warm background project " + a.string() + "\n"), std::string::npos);
  EXPECT_EQ(app->projects().workspace(), std::make_optional(d));
  ASSERT_EQ(app->projects().warm_projects().size(), 2u);
  EXPECT_EQ(app->projects().warm_projects()[0].workspace, std::make_optional(b));
  EXPECT_EQ(app->projects().warm_projects()[1].workspace, std::make_optional(c));
  EXPECT_FALSE(stdfs::exists(lock_of(a)));
  EXPECT_TRUE(stdfs::exists(lock_of(b)));
  EXPECT_TRUE(stdfs::exists(lock_of(c)));

  // Back to B: swapped in without file I/O (its lock file is not rewritten),
  // D parked as the newest, nothing evicted.
  write_text(lock_of(b), "someone else");
  ::testing::internal::CaptureStderr();
  app->projects().open_workspace(b);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(app->projects().workspace(), std::make_optional(b));
  EXPECT_EQ(read_text(lock_of(b)), "someone else");
  ASSERT_EQ(app->projects().warm_projects().size(), 2u);
  EXPECT_EQ(app->projects().warm_projects()[0].workspace, std::make_optional(c));
  EXPECT_EQ(app->projects().warm_projects()[1].workspace, std::make_optional(d));

  // The recents: at most five, newest first, no repeats.
  app->projects().open_workspace(c);
  const std::vector<stdfs::path> want = {c, b, d, a, start};
  EXPECT_EQ(app->settings().recents, want);
}

TEST_F(OpenFixture, TheActiveFolderAgainChangesNothing) {
  const stdfs::path ws = folder("same");
  app->projects().open_workspace(ws);
  app->settings_file().flush();
  stdfs::remove(home.config() / "settings.json");
  stdfs::create_directories(ws / ".halvicor");
  app->projects().open_workspace(ws.string() + "/");
  app->settings_file().flush();
  EXPECT_FALSE(stdfs::exists(home.config() / "settings.json"));
  EXPECT_TRUE(stdfs::exists(ws / ".halvicor"));  // no migration either
}

TEST_F(OpenFixture, ALiveInstanceInTheLockRaisesTheWarningAndAFreshOpenClearsIt) {
  const pid_t sleeper = ::fork();
  if (sleeper == 0) {
    ::execlp("sleep", "sleep", "300", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const stdfs::path ws = folder("locked");
  write_text(lock_of(ws), std::to_string(sleeper) + "\n");
  app->projects().open_workspace(ws);
  EXPECT_TRUE(app->projects().workspace_lock_warning());
  EXPECT_EQ(read_text(lock_of(ws)), std::to_string(::getpid()));
  app->projects().open_workspace(folder("free"));
  EXPECT_FALSE(app->projects().workspace_lock_warning());
  ::kill(sleeper, SIGKILL);
  ::waitpid(sleeper, nullptr, 0);
}

TEST_F(OpenFixture, AFolderInsideARecentProjectGetsTheNestedNotice) {
  const stdfs::path outer = folder("app"), inner = folder("app") / "frontend";
  app->projects().open_workspace(outer);
  app->projects().open_workspace(folder("other"));
  EXPECT_FALSE(app->projects().nested_project_notice());
  app->projects().open_workspace(inner);
  ASSERT_TRUE(app->projects().nested_project_notice());
  EXPECT_EQ(*app->projects().nested_project_notice(), workspace::nested_project_message(inner, outer));
  EXPECT_EQ(app->projects().workspace(), std::make_optional(inner));  // opened as its own project
  EXPECT_TRUE(stdfs::is_directory(inner / ".vessarin"));
}

TEST_F(OpenFixture, FirstEditReviewTurnsOnOnlyForANewProject) {
  const stdfs::path ws = folder("review");
  app->projects().open_workspace(ws);
  app->projects().open_workspace(folder("x"));
  change_settings(*app, [](settings::Settings& s) { s.review_first_edit = false; });
  app->projects().open_workspace(ws);  // known: unchanged
  EXPECT_FALSE(app->settings().review_first_edit);
  app->projects().open_workspace(folder("new"));
  EXPECT_TRUE(app->settings().review_first_edit);
  change_settings(*app, [](settings::Settings& s) {
    s.review_first_edit = false;
    s.edit_review = true;
  });
  app->projects().open_workspace(folder("newer"));
  EXPECT_FALSE(app->settings().review_first_edit);
}

TEST_F(OpenFixture, TheChatsFollowTheProject) {
  const stdfs::path a = folder("chat-a"), b = folder("chat-b");
  app->projects().open_workspace(a);
  auto& panel = app->agent_side().panel();
  panel.visible().transcript.entries.resize(3);
  const auto a_chat = panel.visible().channel_id;
  app->projects().open_workspace(b);
  EXPECT_TRUE(panel.chats_changed());
  EXPECT_EQ(panel.visible().project_folder, std::make_optional(b));
  EXPECT_TRUE(panel.visible().transcript.entries.empty());
  app->projects().open_workspace(a);
  EXPECT_EQ(panel.visible().channel_id, a_chat);
  EXPECT_EQ(panel.visible().transcript.entries.size(), 3u);
  EXPECT_EQ(panel.visible().project_folder, std::make_optional(a));
  ASSERT_FALSE(parked_sessions(panel.open_sessions()).empty());
  EXPECT_EQ(parked_sessions(panel.open_sessions()).back()->folder, b);
  EXPECT_EQ(panel.project_busy(b), std::make_optional(false));
  EXPECT_EQ(panel.project_busy(folder("never")), std::nullopt);
}

TEST_F(OpenFixture, TheListingIsCachedForHalfASecondUnlessForced) {
  const stdfs::path a = folder("list-a");
  app->projects().open_workspace(a);
  const std::vector<ProjectListEntry> first = app->projects().cached_listing(100.0, true);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first[0], (ProjectListEntry{"list-a", a.string(), true, false}));
  change_settings(*app, [&](settings::Settings& s) { s.recents.insert(s.recents.begin(), folder("elsewhere")); });
  EXPECT_EQ(app->projects().cached_listing(100.4, false), first);
  EXPECT_NE(app->projects().cached_listing(100.5, false), first);
  EXPECT_NE(app->projects().cached_listing(100.0, true).size(), first.size() - 1);
}

// Logic passes until `done` holds.
template <class Done>
bool passes_until(App& app, ui::Context& ctx, Done&& done) {
  return vessarin::testing::wait_until([&] {
    app.logic(ctx);
    // A folder the dialog answered opens at the frame's drain point; its
    // disk half answers at a later frame's end.
    app.run_commands();
    app.projects().take_workspace_opens();
    return done();
  });
}

TEST_F(OpenFixture, ThePickedFolderOpensOnALaterPassAndACancelDoesNothing) {
  const stdfs::path before = *app->projects().workspace();
  auto picker = std::make_shared<HeldFolderPicker>();
  app->feature<CloneFeature>().set_folder_picker(picker);
  app->feature<CloneFeature>().pick_and_open_workspace();
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return picker->asked == 1; }));
  // While the dialog is open the passes go on and a second ask starts none.
  app->logic(ctx);
  app->feature<CloneFeature>().pick_and_open_workspace();
  EXPECT_EQ(app->feature<CloneFeature>().folder_dialogs_started(), 1u);
  picker->release(std::nullopt);
  ASSERT_TRUE(passes_until(*app, ctx, [&] {
    app->feature<CloneFeature>().pick_and_open_workspace();  // starts once the cancelled dialog is gone
    return app->feature<CloneFeature>().folder_dialogs_started() == 2u;
  }));
  EXPECT_EQ(app->projects().workspace(), std::make_optional(before));
  // The answer with zenity's line end still on it opens the folder.
  const stdfs::path chosen = folder("picked");
  stdfs::create_directories(chosen);
  picker->release(stdfs::path(chosen.string() + "\n"));
  ASSERT_TRUE(passes_until(*app, ctx, [&] { return app->projects().workspace() == std::make_optional(chosen); }));
}

TEST_F(OpenFixture, APickedFolderIsDroppedWhenItIsNoFolderOrAnotherProjectOpened) {
  const stdfs::path before = *app->projects().workspace();
  auto picker = std::make_shared<HeldFolderPicker>();
  app->feature<CloneFeature>().set_folder_picker(picker);
  const stdfs::path file = folder("a-file");
  vessarin::testing::write_text(file, "not a folder");
  const stdfs::path other = folder("other");
  stdfs::create_directories(other);
  const struct {
    std::optional<stdfs::path> answer;
    bool switch_first;
  } cases[] = {
      {file, false},
      {folder("missing"), false},
      {stdfs::path(), false},
      {stdfs::path("\n"), false},
      {other, true},  // a real folder, but the operator went to another project meanwhile
  };
  for (const auto& c : cases) {
    const std::uint64_t started = app->feature<CloneFeature>().folder_dialogs_started();
    ASSERT_TRUE(passes_until(*app, ctx, [&] {
      app->feature<CloneFeature>().pick_and_open_workspace();
      return app->feature<CloneFeature>().folder_dialogs_started() == started + 1;
    }));
    const stdfs::path active = *app->projects().workspace();
    std::optional<stdfs::path> expected = active;
    if (c.switch_first) {
      app->projects().open_workspace(folder("switched"));
      expected = folder("switched");
    }
    picker->release(c.answer);
    // The answer is posted before the gate lets the next dialog start; the
    // pass after that has surely taken it.
    ASSERT_TRUE(passes_until(*app, ctx, [&] {
      app->feature<CloneFeature>().pick_and_open_workspace();
      return app->feature<CloneFeature>().folder_dialogs_started() == started + 2;
    }));
    app->logic(ctx);
    EXPECT_EQ(app->projects().workspace(), expected) << (c.answer ? c.answer->string() : "none");
    picker->release(std::nullopt);  // the next case's first pass takes this cancel
  }
  EXPECT_NE(app->projects().workspace(), std::make_optional(before));
}

TEST(WorkspaceOpen, ASymlinkedWorkspaceAndAMalformedLayoutStillOpen) {
  ScopedTempHome home("ws-open-link");
  const stdfs::path real = home.path() / "real";
  stdfs::create_directories(real);
  stdfs::create_directory_symlink(real, home.path() / "link");
  write_text(real / ".vessarin/workspace-ui.json", "[1,");
  // The window starts in another project: leaving a project saves its
  // layout, which would rewrite the malformed file before it is read.
  const stdfs::path other = home.path() / "other";
  stdfs::create_directories(other);
  ui::Context ctx;
  auto app = App::create(ctx, LaunchArgs{{other.string()}});
  ::testing::internal::CaptureStderr();
  app->projects().open_workspace(home.path() / "link");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[editor] ignoring " + (home.path() / "link/.vessarin/workspace-ui.json").string()), std::string::npos);
  EXPECT_EQ(app->projects().workspace(), std::make_optional(home.path() / "link"));
  EXPECT_FALSE(app->projects().active_project().editor_restore);
}

}  // namespace
}  // namespace vessarin::app::testing

namespace vessarin::app::testing {
namespace {

TEST(ParkWarmProject, ReplacesTheSameFolderAndEvictsTheOldestOfThree) {
  auto record = [](std::optional<stdfs::path> p) {
    ProjectRecord r;
    r.workspace = std::move(p);
    return r;
  };
  WarmProjects warm;
  std::ostringstream err;
  EXPECT_EQ(park_warm_project(warm, record(std::nullopt), err), std::nullopt);
  EXPECT_EQ(park_warm_project(warm, record(stdfs::path("/p/a")), err), std::nullopt);
  EXPECT_EQ(err.str(), "");
  // A third record evicts the oldest (here one without a folder).
  EXPECT_EQ(park_warm_project(warm, record(stdfs::path("/p/b")), err), std::nullopt);
  EXPECT_EQ(err.str(), "[project-cache] evicted warm background project <no workspace>\n");
  // Parking "/p/a/" again replaces its warm record: nothing evicted.
  err.str("");
  EXPECT_EQ(park_warm_project(warm, record(stdfs::path("/p/a/")), err), std::nullopt);
  EXPECT_EQ(err.str(), "");
  ASSERT_EQ(warm.size(), 2u);
  EXPECT_EQ(warm[0].workspace, std::make_optional(stdfs::path("/p/b")));
  EXPECT_EQ(park_warm_project(warm, record(stdfs::path("/p/c")), err), std::make_optional(stdfs::path("/p/b")));
  EXPECT_EQ(err.str(), "[project-cache] evicted warm background project /p/b\n");
}

// The open's board tidy: a claim of an earlier session is released even
// with two hours left on its lease, the conductor's stays; the open never
// waits for it, and a brain lock held elsewhere only makes the tidy fail.
brain::rpg::Quest claimed_card(std::string id, std::string session) {
  const std::int64_t now = system_clock().now_ms();
  brain::rpg::Quest q;
  q.id = std::move(id);
  q.name = "Card " + q.id;
  q.created_at = timefmt::rfc3339_ms(now);
  q.todos = {brain::rpg::TodoItem{"work", brain::rpg::TodoStatus::Pending}};
  q.claim = brain::rpg::MissionClaim{std::move(session), "", "", timefmt::rfc3339_ms(now),
                                     timefmt::rfc3339_ms(now + 2 * 3600 * 1000)};
  return q;
}

std::vector<brain::rpg::Quest> seed_claims(const stdfs::path& ws) {
  brain::rpg::QuestStore store(brain::rpg::real_quest_files(system_clock()), system_clock(),
                               NoticeSink([](const std::string&) {}));
  brain::rpg::QuestStoreFile file;
  file.quests = {claimed_card("qst_old", "sess-old"), claimed_card("qst_cond", "conductor:qst_c")};
  EXPECT_TRUE(store.save(ws, file));
  return file.quests;
}

std::vector<brain::rpg::Quest> stored_quests(const stdfs::path& ws) {
  brain::rpg::QuestStore store(brain::rpg::real_quest_files(system_clock()), system_clock(),
                               NoticeSink([](const std::string&) {}));
  return store.load(ws).quests;
}

TEST_F(OpenFixture, TheOpenReleasesEarlierSessionsClaimsOffTheUiThread) {
  const stdfs::path ws = folder("claims");
  stdfs::create_directories(ws);
  seed_claims(ws);
  app->projects().open_workspace(ws);
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    app->logic(ctx);
    return app->projects().last_board_tidy().has_value() && app->projects().last_board_tidy()->folder == ws;
  }));
  EXPECT_FALSE(app->projects().last_board_tidy()->error) << *app->projects().last_board_tidy()->error;
  EXPECT_EQ(app->projects().last_board_tidy()->leases_cleared, 1U);
  const auto quests = stored_quests(ws);
  ASSERT_EQ(quests.size(), 2U);
  EXPECT_FALSE(quests[0].claim.has_value());
  EXPECT_EQ(quests[0].event_log.back().kind, "released");
  ASSERT_TRUE(quests[1].claim.has_value());
  EXPECT_EQ(quests[1].claim->session_id, "conductor:qst_c");
}

TEST_F(OpenFixture, ABrainLockHeldElsewhereDoesNotHoldUpTheOpen) {
  const stdfs::path ws = folder("held");
  stdfs::create_directories(ws);
  seed_claims(ws);
  vessarin::testing::LockHolder other(ws);
  ASSERT_TRUE(other.ready());
  app->projects().open_workspace(ws);  // returns while the tidy waits on the lock
  EXPECT_EQ(app->projects().workspace(), std::make_optional(ws));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    app->logic(ctx);
    return app->projects().last_board_tidy().has_value() && app->projects().last_board_tidy()->folder == ws;
  }));
  EXPECT_EQ(app->projects().last_board_tidy()->error, "brain write lock timed out; retry mutation");
  other.release();
  EXPECT_TRUE(stored_quests(ws)[0].claim.has_value());
}

// The open's campaign recovery: the one campaign a relaunch armed, running
// on its own with a mission left, is the panel's campaign to resume once the
// job is done; its flag is cleared either way.
void seed_armed_campaign(const stdfs::path& ws) {
  const std::int64_t now = system_clock().now_ms();
  brain::campaign::Campaign c;
  c.id = "qst_armed";
  c.title = "Armed";
  c.goal = "finish";
  c.status = brain::campaign::CampaignState::Running;
  c.auto_run = true;
  c.restart_resume_pending = true;
  c.created_at = timefmt::rfc3339_ms(now);
  ASSERT_TRUE(brain::campaign::save_campaigns(ws, {c}, system_clock(), NoticeSink([](const std::string&) {})));
  brain::rpg::Quest q;
  q.id = "qst_left";
  q.name = "Left to do";
  q.campaign_id = c.id;
  q.created_at = timefmt::rfc3339_ms(now);
  brain::rpg::QuestStore store(brain::rpg::real_quest_files(system_clock()), system_clock(),
                               NoticeSink([](const std::string&) {}));
  brain::rpg::QuestStoreFile file;
  file.quests = {q};
  ASSERT_TRUE(store.save(ws, file));
}

bool armed_flag_cleared(const stdfs::path& ws) {
  for (const auto& c : brain::campaign::load_campaigns(ws, system_clock())) {
    if (c.restart_resume_pending) return false;
  }
  return true;
}

TEST_F(OpenFixture, TheArmedCampaignIsTheOneToResumeOnceTheOpenJobIsDone) {
  const stdfs::path ws = folder("armed");
  stdfs::create_directories(ws);
  seed_armed_campaign(ws);
  app->projects().open_workspace(ws);
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    app->logic(ctx);
    return app->projects().last_board_tidy().has_value() && app->projects().last_board_tidy()->folder == ws;
  }));
  EXPECT_EQ(app->agent_side().panel().restore.restart_resume_campaign, std::optional<std::string>("qst_armed"));
  EXPECT_TRUE(armed_flag_cleared(ws));
}

TEST_F(OpenFixture, ACampaignFoundAfterTheProjectWasLeftIsNotTheOneToResume) {
  const stdfs::path ws = folder("armed");
  const stdfs::path other = folder("other");
  stdfs::create_directories(ws);
  stdfs::create_directories(other);
  seed_armed_campaign(ws);
  // The other project's own job waits on its brain lock, so the first
  // project's answer arrives while the other is shown.
  vessarin::testing::LockHolder busy(other);
  ASSERT_TRUE(busy.ready());
  app->projects().open_workspace(ws);
  app->projects().open_workspace(other);
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    app->logic(ctx);
    return app->projects().last_board_tidy().has_value() && app->projects().last_board_tidy()->folder == ws;
  }));
  EXPECT_EQ(app->projects().workspace(), std::make_optional(other));
  EXPECT_FALSE(app->agent_side().panel().restore.restart_resume_campaign);
  EXPECT_TRUE(armed_flag_cleared(ws));
  busy.release();
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    app->logic(ctx);
    return app->projects().last_board_tidy()->folder == other;
  }));
  EXPECT_FALSE(app->agent_side().panel().restore.restart_resume_campaign);
}

}  // namespace
}  // namespace vessarin::app::testing
