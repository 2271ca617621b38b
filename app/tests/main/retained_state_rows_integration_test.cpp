// The performance panel's retained-state rows in the real App, headless: a
// project in a git repository with two memories, a chat with turns, an open
// file and a running terminal. Each owner writes its row, and the rows
// count what the fixture put there.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "git/base/git_test_repo.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "memory/ops.hpp"
#include "memory_views/memory_feature.hpp"
#include "source_control/source_control_feature.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/peers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "terminal/terminal_feature.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

std::string row_of(const Registry& registry, RetainedRow row) {
  return registry.retained_state_rows().row(row).value_or("(not written)");
}

TEST(RetainedStateRows, EveryOwnerCountsWhatTheWindowHolds) {
  REQUIRE_PEER("git");
  REQUIRE_PEER("sh");
  ScopedTempHome home;
  // Any free port for the phone server the window starts.
  vt::ScopedEnv any_port("VESSARIN_PHONE_PORT", std::string("0"));
  vt::TempDir projects{"retained-rows"};
  const stdfs::path proj = projects.path() / "proj";
  stdfs::create_directories(proj);
  git::testing::isolate_git_config();
  git::testing::git_ok(proj, {"init", "-q"});
  vt::write_text(proj / "notes.txt", "first line\nsecond line\n");
  git::testing::git_ok(proj, {"add", "-A"});
  git::testing::git_ok(proj, {"commit", "-q", "-m", "first"});
  ASSERT_TRUE(memory::remember_memory(proj, memory::MemoryKind::Fact, "The parser lives in core/src/parse.", {}).ok());
  ASSERT_TRUE(memory::remember_memory(proj, memory::MemoryKind::Lesson, "Run the tests before a commit.", {}).ok());

  HeadlessUi ui(1400, 900);
  LaunchArgs args;
  args.args = {proj.string()};
  auto app = App::create(ui.ctx(), args);
  ASSERT_TRUE(app);
  const auto frame = [&] {
    ui.frame([&](ui::Context& ctx) {
      app->logic(ctx);
      app->ui(ctx);
    });
  };
  const auto frames_until = [&](auto done) {
    return vt::wait_until([&] {
      frame();
      return done();
    });
  };
  frame();
  ASSERT_NE(app->projects().active_project().editor, nullptr);

  // A chat with three turns, two of them in the provider's conversation.
  agent_panel::ChatChannel& chat = app->agent_side().panel().visible();
  for (const char* text : {"look at the parser", "It is in core/src/parse.", "thanks"}) {
    sessions::TranscriptEntry e;
    e.role = sessions::EntryRole::User;
    e.text = text;
    chat.transcript.entries.push_back(e);
  }
  chat.transcript.api_messages.resize(2);
  // An open file, the Memory side bar's list, a terminal tab with its shell.
  app->commands().push(cmd::OpenFile{proj / "notes.txt", std::nullopt, std::nullopt});
  app->commands().push(cmd::ShowSideBarView{SidebarView::Memory});
  auto& terminal = app->feature<TerminalFeature>();
  terminal.panel().ensure_active_session(proj);
  const auto& memories = app->feature<memory_views::MemoryViewsFeature>().views().tab;
  // The memory centre comes with the side bar: its brain map loads the graph.
  const auto& brain = app->feature<memory_views::MemoryViewsFeature>().views().brain;
  const auto& scm = app->feature<source_control::SourceControlFeature>().state();
  ASSERT_TRUE(frames_until([&] {
    return app->projects().active_project().editor->tabs().size() == 1 && memories.records().size() == 2 &&
           memories.visible_size() == 2 && !memories.loading() && brain.graph() != nullptr &&
           brain.selection().graph != nullptr && scm.status() != nullptr && !scm.status_in_flight();
  }));

  const Registry& registry = app->registry();
  EXPECT_EQ(row_of(registry, RetainedRow::AgentTurns), "agent turns 3 fleet 1 parked 0/0 runs 0 queues 0/0/0");
  const std::string focused = row_of(registry, RetainedRow::FocusedRows);
  EXPECT_EQ(focused.rfind("focused turns/history/heights 3/2/", 0), 0u) << focused;
  EXPECT_EQ(row_of(registry, RetainedRow::ScmStatus),
            "SCM status rev " + std::to_string(scm.status_generation()) + " coalesced " +
                std::to_string(scm.counters().requests_folded) + " stale " +
                std::to_string(scm.counters().stale_snapshots));
  EXPECT_EQ(row_of(registry, RetainedRow::EditorDocs), "editor docs 1 recent 1 mermaid 0 md blocks 0");
  const auto count = [](std::size_t v) { return std::to_string(v); };
  EXPECT_EQ(row_of(registry, RetainedRow::MemoryRecords),
            "memory records p/t/g 2/n/a/n/a rows 2/+0 graph raw " + count(brain.graph()->nodes.size()) + "/" +
                count(brain.graph()->links.size()) + " filtered " + count(brain.selection().graph->nodes.size()) +
                "/" + count(brain.selection().graph->links.size()) + " loading=no maintenance=no query=0 chars");
  EXPECT_GE(brain.graph()->nodes.size(), 2u) << "the two memories are nodes of the graph";
  // The tab list is read and the shell started on the pool: the tab is asked
  // for its shell again once its list is read (as the Console does each
  // frame), and its slot is live once the shell runs.
  EXPECT_TRUE(frames_until([&] {
    terminal.panel().ensure_active_session(proj);
    return row_of(registry, RetainedRow::Terminal).rfind("terminal slots/live 1/1 raw ", 0) == 0;
  }));
  const std::string term = row_of(registry, RetainedRow::Terminal);
  EXPECT_EQ(term.rfind("terminal slots/live 1/1 raw ", 0), 0u) << term;
  EXPECT_TRUE(term.ends_with("B jobs 0")) << term;

  // The filter narrows the side bar's list: the row counts the rows left out
  // and the query's length.
  app->feature<memory_views::MemoryViewsFeature>().views().tab.filter = "parser";
  ASSERT_TRUE(frames_until([&] { return memories.visible_size() == 1; }));
  const std::string filtered = row_of(registry, RetainedRow::MemoryRecords);
  EXPECT_NE(filtered.find(" rows 1/+1 "), std::string::npos) << filtered;
  EXPECT_TRUE(filtered.ends_with("query=6 chars")) << filtered;

  // The panel draws the rows in their fixed order, the six among the others.
  const std::vector<std::string> drawn = registry.retained_state_rows().in_order();
  std::vector<std::string> prefixes;
  for (const std::string& r : drawn) prefixes.push_back(r.substr(0, r.find(' ', r.find(' ') + 1)));
  const auto at = [&](std::string_view p) {
    return std::find(prefixes.begin(), prefixes.end(), p) - prefixes.begin();
  };
  EXPECT_LT(at("agent turns"), at("focused turns/history/heights"));
  EXPECT_LT(at("focused turns/history/heights"), at("SCM status"));
  EXPECT_LT(at("SCM status"), at("editor docs"));
  EXPECT_LT(at("editor docs"), at("memory records"));
  EXPECT_LT(at("memory records"), at("terminal slots/live"));
  EXPECT_LT(at("terminal slots/live"), static_cast<std::ptrdiff_t>(prefixes.size()));

  // Another project shown: the first one's session is parked with its chat,
  // and the editor row follows the shown project's editor.
  const stdfs::path other = projects.path() / "other";
  stdfs::create_directories(other);
  app->projects().open_workspace(other);
  ASSERT_TRUE(frames_until([&] {
    return app->projects().active_project().editor != nullptr && app->agent_side().panel().sessions.size() == 2;
  }));
  EXPECT_EQ(row_of(registry, RetainedRow::AgentTurns), "agent turns 3 fleet 2 parked 1/1 runs 0 queues 0/0/0");
  EXPECT_EQ(row_of(registry, RetainedRow::FocusedRows).rfind("focused turns/history/heights 0/0/", 0), 0u);
  EXPECT_EQ(row_of(registry, RetainedRow::EditorDocs), "editor docs 0 recent 0 mermaid 0 md blocks 0");
}

}  // namespace
}  // namespace vessarin::app::testing
