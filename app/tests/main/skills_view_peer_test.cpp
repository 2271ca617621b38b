// The window's skills tab over the real engine: server-everything over stdio
// added through the dialog's job is probed and saved with its tools in
// mcp.json; once a call started it, the monitor finds it running with its
// resident memory; a skill written in the dialog is listed after the next
// check.
#include <gtest/gtest.h>

#include <algorithm>

#include "skills/skills_feature.hpp"
#include "agent/mcp_client/mcp_config.hpp"
#include "agent/mcp_client/mcp_connections.hpp"
#include "engine/engine.hpp"
#include "main/extension_host_fixture.hpp"
#include "support/mcp_node_fixture.hpp"
#include "support/peers.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace {

constexpr const char* kEverythingServer = "@modelcontextprotocol/server-everything/dist/index.js";

struct SkillsPeerApp : ExtensionHostApp {
  skills_tab::SkillsTab& tab() { return app->feature<skills_tab::SkillsFeature>().tab(); }
  // Checks and monitor runs with the clock moved on, until `holds`.
  bool tab_until(const std::function<bool()>& holds) {
    return vessarin::testing::wait_until([&] {
      t += 2.5;
      tab().ensure_loaded(project.path(), t);
      tab().refresh_mcp_monitor(t);
      tab().poll();
      return holds();
    });
  }
};

TEST(SkillsViewPeer, ServerEverythingAddedInTheDialogCachesItsToolsAndShowsRunning) {
  REQUIRE_NPM_PACKAGE(kEverythingServer);
  SkillsPeerApp f;
  skills_tab::SkillsTab& tab = f.tab();
  tab.open_dialog();
  tab.form.kind = skills_tab::AddKind::McpServer;
  tab.form.server_name = "everything";
  tab.form.command = "node";
  tab.form.arguments = (vessarin::testing::npm_dir() / kEverythingServer).string() + " stdio";
  tab.start_add(f.project.path());
  ASSERT_TRUE(tab.busy());
  ASSERT_TRUE(f.tab_until([&] { return !tab.busy(); }));
  ASSERT_FALSE(tab.add_dialog_failed) << tab.add_dialog_text.value_or("");

  auto saved = agent::mcp_client::McpConfig::load(f.project.path());
  ASSERT_TRUE(saved) << saved.error().message;
  ASSERT_EQ(saved->servers.size(), 1u);
  EXPECT_FALSE(saved->servers[0].tools.empty());
  ASSERT_TRUE(f.tab_until([&] { return tab.count(skills_tab::Section::Mcp) == 1; }));
  EXPECT_FALSE(tab.mcp_running["everything"]);  // saved, not started

  // A call starts the server; the monitor sees its process.
  auto client = f.app->engine().mcp_connections().manager().client(f.project.path(), "everything");
  ASSERT_TRUE(client) << client.error().message;
  ASSERT_TRUE(f.tab_until([&] { return tab.mcp_running["everything"] && tab.mcp_figures.count("everything"); }));
  EXPECT_GT(tab.mcp_figures.at("everything"), 0u);
}

TEST(SkillsViewPeer, ASkillWrittenInTheDialogIsListedAfterTheNextCheck) {
  SkillsPeerApp f;
  skills_tab::SkillsTab& tab = f.tab();
  ASSERT_TRUE(f.tab_until([&] { return tab.loads_done() > 0; }));
  // A new project comes with its starter skills.
  const std::size_t before = tab.skills_count();
  tab.open_dialog();
  tab.form.kind = skills_tab::AddKind::Skill;
  tab.form.slug = "release-notes";
  tab.form.title = "Release notes";
  tab.form.description = "Writes the release notes";
  tab.form.body = "Read the log, group the changes.";
  tab.start_add(f.project.path());
  // The periodic check can list the new skill before the add's own answer
  // lands; the dialog takes the next request only after that answer.
  ASSERT_TRUE(f.tab_until([&] { return !tab.busy() && tab.skills_count() == before + 1; }))
      << tab.add_dialog_text.value_or("");
  const auto& skills = tab.loaded().skills;
  const auto made = std::find_if(skills.begin(), skills.end(), [](const auto& s) { return s.slug == "release-notes"; });
  ASSERT_NE(made, skills.end());
  EXPECT_EQ(made->description, "Writes the release notes");
  EXPECT_EQ(tab.rows(skills_tab::Section::Skills, "release").size(), 1u);

  // A source that looks like an option reaches no git command line.
  tab.form.skill_from_source = true;
  tab.form.source = "-o";
  tab.start_preview();
  ASSERT_TRUE(f.tab_until([&] { return !tab.busy(); }));
  EXPECT_TRUE(tab.add_dialog_failed);
  EXPECT_FALSE(tab.form.preview);
}

}  // namespace
}  // namespace vessarin::app::testing
