// The extensions feature's host inside the window: its steps run in the
// logic pass (loads finish with the agent panel hidden), its notices are the
// agent panel's status line, links go through the window's opener (web and mail
// only), a project command runs in the workspace's terminal (a refusal is
// told on the status line), actions pushed as commands run through the host,
// a fixture may not leave its folder, an unaccepted MCP list refuses loads and
// calls, and a workspace change empties the cache.
#include <gtest/gtest.h>

#include "agent/mcp_client/mcp_acceptance.hpp"
#include "main/extension_host_fixture.hpp"
#include "main/projects/project_host.hpp"
#include "support/scoped_env.hpp"
#include "support/settings_change.hpp"
#include "terminal/panel.hpp"
#include "terminal/terminal_feature.hpp"
#include "agent_panel/agent_panel.hpp"

namespace vessarin::app::testing {
namespace {

using extensions::ExtAction;

constexpr const char* kFixtureList =
    R"("lists":[{"title":"L","source":"mcp.result","refresh":"on-open","mcp":{"server":"fixture","tool":"rows"}}])";

TEST(ExtensionsFeatureHost, OnOpenLoadsFinishWithTheAgentPanelHiddenAndAWorkspaceChangeEmptiesTheCache) {
  ExtensionHostApp f([](const stdfs::path& project) {
    write_project_extension(project, kFixtureList, R"([{"title":"first"},{"title":"second"}])");
  });
  change_settings(*f.app, [](settings::Settings& s) { s.agent_panel_visible = false; });
  f.extensions().selected_extension_view() = extensions::ExtensionViewSelection{"proj", "v"};
  ASSERT_TRUE(f.frames_until([&] { return f.entry("proj", "v", "list:L:fixture:rows") != nullptr; }));
  const auto* e = f.entry("proj", "v", "list:L:fixture:rows");
  EXPECT_FALSE(e->message);
  ASSERT_EQ(e->items.size(), 2u);
  EXPECT_EQ(e->items[1].title, "second");

  f.extensions().extension_host().form_values()["typed"] = "x";
  vessarin::testing::TempDir other("ext-host-other");
  f.app->projects().open_workspace(other.path());
  EXPECT_TRUE(f.extensions().extension_host().cache().empty());
  EXPECT_TRUE(f.extensions().extension_host().form_values().empty());
}

TEST(ExtensionsFeatureHost, LinksThatAreNotWebOrMailAreRefusedOnTheStatusLine) {
  ExtensionHostApp f([](const stdfs::path& project) { write_project_extension(project, kFixtureList, "[]"); });
  for (const char* url : {"javascript:alert(1)", "file:///etc/passwd"}) {
    f.extensions().run_extension_action(ExtAction{ExtAction::OpenUrl{url}}, "proj", "v");
    EXPECT_EQ(f.status(), std::string("Could not open ") + url + ": only web and mail links open");
  }
}

TEST(ExtensionsFeatureHost, AProjectCommandRunsInTheWorkspacesTerminal) {
  vessarin::testing::ScopedEnv shell("VESSARIN_TERMINAL_SHELL", "sh");
  ExtensionHostApp f([](const stdfs::path& project) { write_project_extension(project, kFixtureList, "[]"); });
  f.extensions().run_extension_action(ExtAction{ExtAction::RunCommand{"  echo ext-$((2+3))  ", ""}}, "proj", "v");
  terminal::TerminalPanel& panel = f.app->feature<TerminalFeature>().panel();
  // The prompt of a shell without line editing may share the answer's line.
  ASSERT_TRUE(f.frames_until([&] {
    const terminal::TerminalSession* tab = panel.active();
    if (!tab || !tab->live) return false;
    for (int l = 0; l < tab->live->emulator->rows(); ++l)
      if (tab->live->emulator->line_text(l).ends_with("ext-5")) return true;
    return false;
  })) << f.status();
  EXPECT_TRUE(panel.console.open);
  EXPECT_EQ(panel.active()->live->working_folder, f.project.path());
}

TEST(ExtensionsFeatureHost, ARefusedTerminalCommandIsToldOnTheStatusLineAndNotAsTheSignInsStatus) {
  vessarin::testing::ScopedEnv shell("VESSARIN_TERMINAL_SHELL", "/nonexistent/vessarin-no-shell");
  ExtensionHostApp f([](const stdfs::path& project) { write_project_extension(project, kFixtureList, "[]"); });
  f.app->agent_side().panel().model_lists.sign_in_status = "signing in";
  f.extensions().run_extension_action(ExtAction{ExtAction::RunCommand{"echo never", ""}}, "proj", "v");
  ASSERT_TRUE(f.frames_until([&] { return f.status().starts_with("Couldn't open terminal: "); })) << f.status();
  EXPECT_EQ(f.app->agent_side().panel().model_lists.sign_in_status, "signing in");
}

TEST(ExtensionsFeatureHost, ActionsPushedAsCommandsRunThroughTheHost) {
  ExtensionHostApp f([](const stdfs::path& project) { write_project_extension(project, kFixtureList, "[]"); });
  const auto push = [&](ExtAction action) {
    f.app->commands().push(
        cmd::RunExtensionAction{std::make_shared<const ExtAction>(std::move(action)), "proj", std::string("v")});
    f.app->run_commands();
  };
  push(ExtAction{ExtAction::OpenUrl{"javascript:alert(1)"}});
  EXPECT_EQ(f.status(), "Could not open javascript:alert(1): only web and mail links open");
  // A panel by name shows the side bar with it and closes the open view.
  f.extensions().selected_extension_view() = extensions::ExtensionViewSelection{"proj", "v"};
  f.app->shell().sidebar_visible = false;
  push(ExtAction{ExtAction::ShowPanel{"search"}});
  EXPECT_TRUE(f.app->shell().sidebar_visible);
  EXPECT_EQ(f.app->shell().sidebar_view, SidebarView::Search);
  EXPECT_FALSE(f.extensions().selected_extension_view());
}

TEST(ExtensionsFeatureHost, AFixtureLinkedToAKeyFileIsRefused) {
  ExtensionHostApp f([](const stdfs::path& project) { write_project_extension(project, kFixtureList); });
  const stdfs::path key = f.home.path() / ".ssh" / "id_rsa";
  vessarin::testing::write_text(key, "-----BEGIN KEY-----");
  const stdfs::path fixture = f.project.path() / ".vessarin" / "extensions" / "proj" / "fixture.json";
  stdfs::create_symlink(key, fixture);
  f.extensions().run_extension_action(ExtAction{ExtAction::RefreshView{}}, "proj", "v");
  ASSERT_TRUE(f.frames_until([&] { return f.entry("proj", "v", "list:L:fixture:rows") != nullptr; }));
  EXPECT_EQ(f.entry("proj", "v", "list:L:fixture:rows")->message, fixture.string() + ": leaves the extension folder");
}

TEST(ExtensionsFeatureHost, AnUnacceptedServerListRefusesLoadsAndCalls) {
  ExtensionHostApp f([](const stdfs::path& project) {
    write_project_extension(project,
                            R"("tables":[{"title":"T","source":"mcp.result","mcp":{"server":"srv","tool":"t"}}])");
    vessarin::testing::write_text(project / ".vessarin" / "mcp.json",
                                  R"({"servers":[{"name":"srv","command":"true"}]})");
  });
  f.extensions().run_extension_action(ExtAction{ExtAction::RefreshView{}}, "proj", "v");
  ASSERT_TRUE(f.frames_until([&] { return f.entry("proj", "v", "table:T:srv:t") != nullptr; }));
  const auto* e = f.entry("proj", "v", "table:T:srv:t");
  EXPECT_EQ(e->message, std::string(agent::mcp_client::kMcpNotAcceptedText));

  f.extensions().run_extension_action(ExtAction{ExtAction::InvokeMcp{"srv", "t", nullptr}}, "proj", "v");
  f.frame();
  // The pass that starts the call shows its notice; a worker that answers
  // before the same pass takes results replaces it at once.
  const std::string first = f.status();
  EXPECT_TRUE(first == "Calling srv/t\u2026" || first == agent::mcp_client::kMcpNotAcceptedText) << first;
  ASSERT_TRUE(f.frames_until([&] { return !f.extensions().extension_host().mcp_call_running(); }));
  EXPECT_EQ(f.status(), std::string(agent::mcp_client::kMcpNotAcceptedText));
}

}  // namespace
}  // namespace vessarin::app::testing
