// The project start offer in headless frames: when the card shows, its two
// variants, the pulse's strengths, the button while a run goes on, and what
// a press hands the chat and writes.
#include "agent_panel/parts/project_start.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>

#include "agent_panel/agent_panel.hpp"
#include "support/unprivileged_user.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "workspace/project_start.hpp"

namespace vessarin::agent_panel {
namespace {

using app::testing::HeadlessUi;
using app::testing::has_text;
namespace stdfs = std::filesystem;

void write_file(const stdfs::path& p, const std::string& text) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

TEST(ProjectStartPulse, StrengthsAtTwoTimesAndAtRest) {
  const StartPulse zero = start_project_pulse(true, false, false, 0);
  EXPECT_TRUE(zero.animating);
  EXPECT_FLOAT_EQ(zero.stroke, 0.35f + 0.25f);
  EXPECT_FLOAT_EQ(zero.fill, 0.12f + 0.08f);
  const double peak = M_PI / 2 / 1.4;  // sin(1.4 t) = 1
  const StartPulse top = start_project_pulse(true, false, false, peak);
  EXPECT_NEAR(top.stroke, 0.85f, 1e-5);
  EXPECT_NEAR(top.fill, 0.28f, 1e-5);
  for (const StartPulse rest : {start_project_pulse(false, false, false, peak), start_project_pulse(true, true, false, peak),
                                start_project_pulse(true, false, true, peak)}) {
    EXPECT_FALSE(rest.animating);
    EXPECT_FLOAT_EQ(rest.stroke, 0.45f);
    EXPECT_FLOAT_EQ(rest.fill, 0.14f);
  }
}

struct StartFixture {
  HeadlessUi h{900, 700};
  AgentPanel panel = AgentPanel::create(h.ctx());
  vessarin::testing::TempDir dir{"project-start"};
  bool drawn = false;
  // The folder test and the marker answer from the pool: the kickoff follows.
  void settle() {
    ASSERT_TRUE(vessarin::testing::wait_until([&] { return drain_project_starts(panel.services, panel.sessions); }));
  }
  // The card as the panel's pass draws it: a click starts the project.
  void draw(ui::Context& ctx, const std::optional<stdfs::path>& ws) {
    const ProjectStartCard card = draw_project_start(panel.projects, panel.visible(), false, ctx, ws,
                                                     ui::Color32::rgb(80, 160, 255), false, 680);
    if (card.clicked) panel.start_project(ws);
    drawn = card.drawn;
  }
  void frame(const std::optional<stdfs::path>& ws) {
    h.frame([&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(700, 200));
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoTitleBar);
      draw(ctx, ws);
      ImGui::End();
    });
  }
};

TEST(ProjectStartCard, NoWorkspaceNoCardAndTheVariants) {
  StartFixture f;
  f.frame(std::nullopt);
  EXPECT_FALSE(f.drawn);
  const stdfs::path fresh = f.dir.path() / "fresh";
  write_file(fresh / "README.md", "hi");
  f.frame(fresh);
  f.frame(fresh);
  EXPECT_TRUE(f.drawn);
  EXPECT_TRUE(has_text(f.h.texts(), "Start this project"));
  EXPECT_TRUE(has_text(f.h.texts(), "tell the agent what you're building"));
  const stdfs::path rust = f.dir.path() / "rust";
  write_file(rust / "src" / "main.rs", "fn main() {}");
  f.frame(rust);
  f.frame(rust);
  EXPECT_TRUE(has_text(f.h.texts(), "Initialize this project"));
  EXPECT_TRUE(has_text(f.h.texts(), "so agents know how to build and launch"));
  // Another project that already has its marker shows no card.
  const stdfs::path started = f.dir.path() / "started";
  write_file(workspace::initialized_marker_path(started), "{}");
  f.frame(started);
  EXPECT_FALSE(f.drawn);
}

TEST(ProjectStartCard, APressHandsTheKickoffWritesTheMarkerAndHidesTheCard) {
  StartFixture f;
  const stdfs::path ws = f.dir.path() / "empty";
  stdfs::create_directories(ws);
  f.frame(ws);
  f.frame(ws);
  ASSERT_TRUE(f.drawn);
  const auto centres = f.h.word_centres("Start");
  ASSERT_FALSE(centres.empty());
  const ImVec2 button = centres.back();  // the button's label comes after the title
  f.h.click(button.x, button.y, [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(700, 200));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoTitleBar);
    f.draw(ctx, ws);
    ImGui::End();
  });
  // The card is gone at once; the kickoff comes with the job's answer.
  EXPECT_FALSE(project_start_card_shown(f.panel.projects, ws));
  f.settle();
  ASSERT_TRUE(f.panel.visible().prompts.pending_kickoff.has_value());
  EXPECT_EQ(f.panel.visible().prompts.pending_kickoff->display, "Start this project");
  EXPECT_EQ(f.panel.visible().prompts.pending_kickoff->prompt, workspace::start_project_prompt());
  EXPECT_TRUE(workspace::project_initialized(ws));
  EXPECT_EQ(stdfs::file_size(workspace::initialized_marker_path(ws)), 21u);
  f.frame(ws);
  EXPECT_FALSE(f.drawn);
  // A fresh panel (a restart) reads the marker: no card.
  AgentPanel again = AgentPanel::create(f.h.ctx());
  EXPECT_FALSE(project_start_card_shown(again.projects, ws));
}

TEST(ProjectStart, RunningDoesNothingASecondPressReplaces) {
  StartFixture f;
  const stdfs::path ws = f.dir.path() / "go";
  write_file(ws / "go.mod", "module x");
  ChatChannel& chat = f.panel.visible();
  chat.run.running = true;
  f.panel.start_project(ws);
  EXPECT_FALSE(chat.prompts.pending_kickoff.has_value());
  EXPECT_FALSE(workspace::project_initialized(ws));
  chat.run.running = false;
  f.panel.start_project(ws);
  f.settle();
  ASSERT_TRUE(chat.prompts.pending_kickoff.has_value());
  EXPECT_EQ(chat.prompts.pending_kickoff->display, "Initialize project memory");
  EXPECT_EQ(chat.prompts.pending_kickoff->prompt, workspace::initialize_project_prompt());
  // The marker is there now; a second press replaces the kickoff, never adds one.
  chat.prompts.pending_kickoff->prompt = "edited";
  f.panel.start_project(ws);
  f.settle();
  EXPECT_EQ(chat.prompts.pending_kickoff->prompt, workspace::initialize_project_prompt());
  // Without a workspace: the start kickoff and no file.
  AgentPanel bare = AgentPanel::create(f.h.ctx());
  bare.start_project(std::nullopt);
  ASSERT_TRUE(bare.visible().prompts.pending_kickoff.has_value());
  EXPECT_EQ(bare.visible().prompts.pending_kickoff->display, "Start this project");
  EXPECT_EQ(bare.projects.initialised.reads(), 0u);
}

TEST(ProjectStart, AReadOnlyWorkspaceHidesTheCardUntilRestart) {
  RUN_AS_UNPRIVILEGED_USER();
  StartFixture f;
  const stdfs::path ws = f.dir.path() / "ro";
  stdfs::create_directories(ws);
  ASSERT_EQ(chmod(ws.c_str(), 0555), 0);
  f.panel.start_project(ws);
  f.settle();
  EXPECT_FALSE(workspace::project_initialized(ws));
  EXPECT_FALSE(project_start_card_shown(f.panel.projects, ws));
  AgentPanel again = AgentPanel::create(f.h.ctx());
  EXPECT_TRUE(project_start_card_shown(again.projects, ws));
  chmod(ws.c_str(), 0755);
}

}  // namespace
}  // namespace vessarin::agent_panel
