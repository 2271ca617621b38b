// The capabilities view in headless frames over stand-in services: no
// workspace, the envelope following the settings on the next frame, the MCP
// running line, the filter, thousands of skills clipped to the rows in
// sight, escaped names and the loader's text of a broken mcp.json.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "skills/skills_draw.hpp"
#include "skills/tab_rig.hpp"
#include "support/headless_ui.hpp"
#include "ui/frame_report.hpp"

namespace vessarin::app::skills_tab {
namespace {

using ::vessarin::app::testing::has_text;
using ::vessarin::app::testing::HeadlessUi;

// Members are built in this order and destroyed in reverse: the tab takes its services from the
// TabRig at construction, so that must be declared before it and outlives it.
struct CapabilitiesRig {
  testing::TabRig services;
  HeadlessUi ui{900, 700, ::vessarin::app::testing::vessarin_fonts()};
  SkillsTab tab{services.services()};
  settings::Settings settings;
  std::optional<std::filesystem::path> workspace = std::filesystem::path("/ws");
  // Starts away from Skills, so a test that finds Skills here afterwards knows the view itself set
  // it.
  CentreView centre = CentreView::Editor;

  // The tab waits for its jobs when it goes.
  ~CapabilitiesRig() { services.run_all(); }

  // Draws the view alone in a window filling the 900 by 700 screen. Jobs that the frame queues
  // stay in the services until run_all(), so a test decides when their results arrive.
  void frame() {
    ui.frame([&](ui::Context& ctx) {
      const ImGuiViewport* vp = ImGui::GetMainViewport();
      ImGui::SetNextWindowPos(vp->Pos);
      ImGui::SetNextWindowSize(vp->Size);
      ImGui::Begin("capabilities_host", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
      draw_capabilities_view(ctx, tab, workspace, settings, centre);
      ImGui::End();
    });
  }
  // Frames with the jobs run in between, until the tab holds a load.
  void settle() {
    // Each round draws first, which lets the view queue its work, and then runs that work. Later
    // rounds pick up what an earlier result led to.
    for (int i = 0; i < 4; ++i) {
      frame();
      services.run_all();
    }
    // The last run_all() may have changed the tab after it was drawn. Without this frame, drew()
    // would look at texts older than the load.
    frame();
  }
  // Looks at the texts of the last frame drawn, so a change to the tab or the settings needs a
  // frame() before it can be seen here.
  bool drew(std::string_view text) { return has_text(ui.texts(), text); }
};

// The name equals the slug, so a test can look for the same word on screen and in a CapabilityId.
brain::InstalledSkill view_skill(std::string slug, std::string description = {}) {
  brain::InstalledSkill s;
  s.slug = slug;
  s.name = slug;
  s.description = std::move(description);
  return s;
}

TEST(CapabilitiesView, NoWorkspaceShowsTheLabelAndStillTheSkillsCentre) {
  CapabilitiesRig rig;
  rig.workspace.reset();
  rig.frame();
  EXPECT_TRUE(rig.drew("No folder open."));
  EXPECT_FALSE(rig.drew("CAPABILITIES"));
  EXPECT_EQ(rig.centre, CentreView::Skills);
  // Without a folder the frame must not even queue a load.
  EXPECT_TRUE(rig.services.queue.empty());
}

TEST(CapabilitiesView, DrawsTheLayoutAndTheEnvelopeFollowsTheSettings) {
  CapabilitiesRig rig;
  rig.services.next_load.skills = {view_skill("alpha")};
  rig.settle();
  EXPECT_TRUE(rig.drew("CAPABILITIES"));
  EXPECT_TRUE(rig.drew("Skills 1"));
  EXPECT_TRUE(rig.drew("MCP 0"));
  // The envelope's two values are the sandbox mode and the permission mode; the default texts of
  // both are checked below.
  EXPECT_TRUE(rig.drew("Envelope 2"));
  EXPECT_TRUE(rig.drew("+ Add capability"));
  EXPECT_TRUE(rig.drew("alpha"));
  EXPECT_EQ(rig.centre, CentreView::Skills);
  // The first row shown is selected when nothing was.
  EXPECT_EQ(rig.tab.selected, (CapabilityId{Section::Skills, "alpha"}));
  rig.tab.active_section = Section::Envelope;
  rig.frame();
  EXPECT_TRUE(rig.drew("advisory"));
  EXPECT_TRUE(rig.drew("Accept edits"));
  rig.settings.sandbox_mode = settings::SandboxMode::Os;
  rig.settings.permission_mode = settings::PermissionMode::Bypass;
  rig.frame();
  // One frame is enough for the tab to take over the changed settings; the drawn text is checked
  // after a further one.
  EXPECT_EQ(rig.tab.sandbox_mode_name, "os");
  EXPECT_EQ(rig.tab.permission_mode_label, "Full access");
  rig.frame();
  EXPECT_TRUE(rig.drew("Full access"));
}

TEST(CapabilitiesView, RunningLineShowsOnlyWithARunningServer) {
  CapabilitiesRig rig;
  tools::McpServerConfig one;
  one.name = "one";
  tools::McpServerConfig two;
  two.name = "two";
  rig.services.next_load.servers = {one, two};
  rig.tab.active_section = Section::Mcp;
  rig.settle();
  EXPECT_TRUE(rig.drew("Agent MCP tools"));
  EXPECT_TRUE(rig.drew("Servers here expose tools"));
  // Two servers are configured, but no report says that one runs, so the line must be missing.
  EXPECT_FALSE(rig.drew("running"));
  // One server runs, its process holding 2,048 + 1,024 bytes.
  rig.services.next_report["one"] = McpServerState{true, false, 2048 + 1024};
  // A default state counts as not running. The line therefore says 1 although two servers are
  // listed, and the 3,072 bytes of the first make 3 KB.
  rig.services.next_report["two"] = McpServerState{};
  // The clock moves on before the next frames, so the new reports are looked for at a later time
  // than the first ones.
  rig.ui.advance(2.5);
  rig.settle();
  EXPECT_TRUE(rig.drew("1 running \u00b7 3 KB"));
}

TEST(CapabilitiesView, FilterKeepsMatchingRows) {
  CapabilitiesRig rig;
  rig.services.next_load.skills = {view_skill("git-helper"), view_skill("docs", "Writes the docs"),
                                   view_skill("review", "Reads a git diff")};
  rig.settle();
  // Blanks around the filter and its case must not matter. "git" is in the name of the first skill
  // and in the description of the third, while "docs" has it in neither.
  rig.tab.filter = " GIT ";
  rig.frame();
  rig.frame();
  EXPECT_TRUE(rig.drew("git-helper"));
  EXPECT_TRUE(rig.drew("review"));
  EXPECT_FALSE(rig.drew("Writes the docs"));
  // The selection stays on a row still shown.
  EXPECT_EQ(rig.tab.selected, (CapabilityId{Section::Skills, "git-helper"}));
}

TEST(CapabilitiesView, ThousandsOfSkillsDrawOnlyTheRowsInSight) {
  CapabilitiesRig rig;
  for (int i = 0; i < 5000; ++i) rig.services.next_load.skills.push_back(view_skill("skill-" + std::to_string(i)));
  rig.settle();
  // The heading counts the whole load, not the rows drawn.
  EXPECT_TRUE(rig.drew("Skills 5000"));
  EXPECT_TRUE(rig.drew("skill-0"));
  EXPECT_FALSE(rig.drew("skill-4999"));
  std::size_t drawn = 0;
  // Counts the texts that begin with "skill-". The bound of 40 leaves room for a change of row
  // height, yet fails at once if all 5,000 rows are drawn.
  for (const std::string& t : rig.ui.texts()) drawn += t.rfind("skill-", 0) == 0 ? 1 : 0;
  EXPECT_LT(drawn, 40u);
}

TEST(CapabilitiesView, NamesWithControlCharactersAreEscapedAndABrokenFileShowsItsText) {
  CapabilitiesRig rig;
  tools::McpServerConfig odd;
  // A raw line break would split the row. The view must draw the byte 0x0a as the four characters
  // \x0a, and 0x1b likewise.
  odd.name = "evil\nname\x1b";
  rig.services.next_load.servers = {odd};
  // The load carries an error and a server together; the view has to show both.
  rig.services.next_load.mcp_error = "/ws/.vessarin/mcp.json: expected '}' at line 3";
  rig.tab.active_section = Section::Mcp;
  rig.settle();
  EXPECT_TRUE(rig.drew("evil\\x0aname\\x1b"));
  EXPECT_TRUE(rig.drew("expected '}' at line 3"));
}

TEST(CapabilitiesView, TheCentreShowsTheSelectedSkillServerAndSecret) {
  CapabilitiesRig rig;
  brain::InstalledSkill skill = view_skill("ship-it", "Tags and pushes a release");
  skill.path = "/ws/.vessarin/skills/ship-it/SKILL.md";
  rig.services.next_load.skills = {skill};
  brain::SkillStat stat;
  stat.slug = "ship-it";
  stat.level = 3;
  stat.usage_count = 7;
  // The stat belongs to the skill by its slug; its level 3 and usage count 7 are looked for in the
  // centre below.
  rig.services.next_load.stats = {stat};
  tools::McpServerConfig server;
  server.name = "everything";
  server.command = "node";
  server.args = {"index.js", "stdio"};
  server.tools = {{"echo", "Echoes the message", "{}"}};
  rig.services.next_load.servers = {server};
  rig.services.next_load.secrets = {"DEPLOY_TOKEN"};
  rig.settle();
  // Draws the centre without the side list, so a text found afterwards comes from the centre and
  // not from a row of the same name. The data is what settle() loaded before.
  auto centre_frame = [&](CapabilityId id) {
    rig.tab.selected = id;
    rig.ui.frame([&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(900, 700));
      ImGui::Begin("centre_host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      draw_skills_work_panel(ctx, rig.workspace, rig.tab);
      ImGui::End();
    });
  };
  centre_frame({Section::Skills, "ship-it"});
  EXPECT_TRUE(rig.drew("Tags and pushes a release"));
  EXPECT_TRUE(rig.drew("SKILL.md"));
  EXPECT_TRUE(rig.drew("3"));
  EXPECT_TRUE(rig.drew("7"));
  centre_frame({Section::Mcp, "everything"});
  // The arguments are shown joined by a blank.
  EXPECT_TRUE(rig.drew("index.js stdio"));
  EXPECT_TRUE(rig.drew("Cached tools (1)"));
  EXPECT_TRUE(rig.drew("echo"));
  centre_frame({Section::Secrets, "DEPLOY_TOKEN"});
  EXPECT_TRUE(rig.drew("DEPLOY_TOKEN"));
  EXPECT_TRUE(rig.drew("system keyring"));
}

TEST(CapabilitiesView, TheMcpSectionsCentreEndsWithTheBrowserGuide) {
  CapabilitiesRig rig;
  tools::McpServerConfig server;
  server.name = "everything";
  server.command = "node";
  rig.services.next_load.servers = {server};
  rig.settle();
  struct Case {
    const char* what;
    Section section;
    std::optional<CapabilityId> selected;
    bool workspace;
    bool guide;
  };
  // The guide depends on the section and the folder, not on the selection: both MCP rows with a
  // folder expect it, and MCP without one does not.
  const Case cases[] = {
      {"MCP without a selection", Section::Mcp, std::nullopt, true, true},
      {"MCP with its server", Section::Mcp, CapabilityId{Section::Mcp, "everything"}, true, true},
      {"Skills", Section::Skills, std::nullopt, true, false},
      {"Secrets", Section::Secrets, std::nullopt, true, false},
      {"MCP without a folder", Section::Mcp, std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both fields are set for every case, so nothing carries over from the case before.
    rig.tab.active_section = c.section;
    rig.tab.selected = c.selected;
    // The rig keeps its own folder; the case without one just passes an empty value to the panel.
    const std::optional<std::filesystem::path> ws =
        c.workspace ? rig.workspace : std::optional<std::filesystem::path>{};
    rig.ui.frame([&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(900, 700));
      ImGui::Begin("centre_host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      draw_skills_work_panel(ctx, ws, rig.tab);
      ImGui::End();
    });
    EXPECT_EQ(rig.drew("Browser automation workflow"), c.guide);
    // Checked in both directions, so the other centres must not draw these step numbers either.
    for (const char* number : {"1.", "2.", "3.", "4.", "5.", "6."}) EXPECT_EQ(rig.drew(number), c.guide) << number;
    // The server's command is still there, so the guide comes in addition to the server's details.
    if (c.guide && c.selected) {
      EXPECT_TRUE(rig.drew("node"));
    }
    if (c.guide && !c.selected) {
      EXPECT_TRUE(rig.drew("Select a skill, an MCP server or a secret in the side bar."));
    }
    if (!c.workspace) {
      EXPECT_TRUE(rig.drew("Open a folder to see what agents can use here."));
    }
  }
}

TEST(CapabilitiesView, InANarrowCentreTheTipsWrapBesideTheirNumbers) {
  CapabilitiesRig rig;
  rig.settle();
  rig.tab.active_section = Section::Mcp;
  rig.tab.selected.reset();
  rig.ui.frame([&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(240, 700));
    ImGui::Begin("centre_host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    draw_skills_work_panel(ctx, rig.workspace, rig.tab);
    ImGui::End();
  });
  // Reads the positions from the draw data of the frame just drawn, so no other frame may come
  // between.
  const auto drawn = ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts);
  const auto starts = [](const ui::DrawnText& d, std::string_view head) { return d.text.rfind(head, 0) == 0; };
  const auto number = std::find_if(drawn.begin(), drawn.end(), [&](const ui::DrawnText& d) { return starts(d, "3. "); });
  ASSERT_NE(number, drawn.end());
  // The words' edges come in pairs, left then right: 0 and 1 are the number's, 2 and 3 those of
  // the tip's first word. Fewer than four would mean that no word stands beside the number.
  ASSERT_GE(number->words.size(), 4u);
  const float number_right = number->words[1];
  const float tip_left = number->words[2];  // the tip's first word, beside the number
  EXPECT_GT(tip_left, number_right);
  // The runs after it up to the next number are the tip's further lines.
  std::size_t lines = 1;
  for (auto it = number + 1; it != drawn.end() && !starts(*it, "4. "); ++it) {
    ++lines;
    // A wrapped line must start where the tip's first word does, with one point allowed for
    // rounding, and end within the 240 points of the window.
    EXPECT_GE(it->rect.x0, tip_left - 1) << it->text << " went under its number";
    EXPECT_LE(it->rect.x1, 240.0f) << it->text;
  }
  // The count starts at 1 for the line with the number, so the tip must take at least three lines.
  EXPECT_GT(lines, 2u) << "the tip did not wrap";
}

}  // namespace
}  // namespace vessarin::app::skills_tab
