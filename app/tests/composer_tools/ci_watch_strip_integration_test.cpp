// The composer's CI watch strip over real background jobs in a job table
// with a manual clock: the watch jobs of the workspace (not those of another
// workspace, not other commands) make the pill's text, and a click on the
// pill lists the watched runs with the CI auto-fix choice.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agent_panel/hosts/panel_composer_host.hpp"
#include "agent_panel/agent_panel.hpp"
#include "composer_tools/ci_watch_strip.hpp"
#include "composer/composer_pane.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "jobs/job_table.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {
namespace {

// Starts real shell jobs in a job table whose time moves when a test says so, then draws the
// composer over them in headless frames. SetUp hands the table to the panel's run services, which
// is where the strip's query finds the jobs. A test spawns jobs, advances the clock, and then
// reads the drawn texts through frame_texts. TearDown kills what spawn recorded, so the sleeping
// processes do not outlast their test.
class CiWatchJobs : public ::testing::Test {
 protected:
  vessarin::testing::TempDir dir;
  vessarin::testing::TempDir other;
  // Members are built in the order they are declared: dir must come before ws, clock before table
  // and ctx before panel, since each later one is initialised from the earlier.
  std::filesystem::path ws = dir.path();
  ManualClock clock;
  jobs::JobTable table{clock};
  std::vector<std::uint64_t> started;
  app::testing::HeadlessUi h{700, 400, app::testing::vessarin_fonts()};
  ui::Context ctx;
  AgentPanel panel = AgentPanel::create(ctx);

  void SetUp() override {
    panel.services.run_services = std::make_shared<PanelRunServices>();
    panel.services.run_services->jobs = &table;
  }
  void TearDown() override {
    for (std::uint64_t id : started) (void)table.kill(id);
  }
  std::uint64_t spawn(const std::string& command, const std::filesystem::path& workspace) {
    jobs::SpawnRequest r;
    r.working_folder = workspace;
    r.workspace = workspace;
    r.owner = "chat-1";
    r.command = command;
    auto id = table.spawn(r);
    EXPECT_TRUE(id.ok());
    started.push_back(*id);
    return *id;
  }
  void pass(ui::Context& c) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(700, 400));
    ImGui::Begin("composer_host", nullptr, ImGuiWindowFlags_NoDecoration);
    PanelComposerHost host(panel);
    (void)draw_composer(host, c, ws, 680, ui::Color32::rgb(80, 160, 255));
    ImGui::End();
  }
  std::vector<std::string> frame_texts() {
    h.frame([this](ui::Context& c) { pass(c); });
    return h.texts();
  }
};

TEST_F(CiWatchJobs, TwoWatchedRunsShowTheCountAndTheLongestTime) {
  // The shell takes the text after # as a comment, so the job merely sleeps while its command line
  // still reads as a watch and no gh program is needed.
  spawn("sleep 60 # gh run watch 123", ws);
  clock.advance_ms(60'000);
  spawn("sleep 60 # gh run watch 456", ws);
  spawn("sleep 60 # gh run watch 789", other.path());  // another workspace
  spawn("sleep 60", ws);                                // not a watch
  clock.advance_ms(5'000);
  const std::vector<CiWatchedRun> runs = ci_watched_runs_of(panel.services, h.ctx(), ws);
  ASSERT_EQ(runs.size(), 2U);
  EXPECT_EQ(runs[0].run_id, "123");
  // The first job saw both clock steps, 60 + 5 = 65 seconds, and the second saw the last 5. The
  // pill shows the longer one, as 1m05s.
  EXPECT_EQ(runs[0].elapsed_secs, 65U);
  EXPECT_EQ(runs[1].run_id, "456");
  EXPECT_EQ(runs[1].elapsed_secs, 5U);
  const std::vector<std::string> shown = frame_texts();
  EXPECT_TRUE(app::testing::has_text(shown, "watching 2 runs \u00b7 1m05s")) << ::testing::PrintToString(shown);
  EXPECT_FALSE(app::testing::has_text(shown, "789"));

  // The pill sits at the top of the region; a click lists the runs.
  const auto draw = [this](ui::Context& c) { pass(c); };
  h.click(40, 16, draw);
  // The click changes what is open, and a further frame is drawn so that the texts read next
  // include the list.
  h.frame(draw);
  const std::vector<std::string> details = h.texts();
  EXPECT_TRUE(app::testing::has_text(details, "run 123 \u00b7 1m05s")) << ::testing::PrintToString(details);
  EXPECT_TRUE(app::testing::has_text(details, "run 456 \u00b7 5.0s"));
  EXPECT_TRUE(app::testing::has_text(details, "Auto-fix CI & address comments"));
}

TEST_F(CiWatchJobs, AWatchWithoutARunIdAndNoStripWithoutWatches) {
  const std::uint64_t plain = spawn("sleep 60", ws);
  EXPECT_FALSE(app::testing::has_text(frame_texts(), "watching"));
  PanelComposerHost host(panel);
  // Measured while a plain sleep is running, so the later growth in height comes from the watch
  // and not from having a job at all.
  const float without = composer_region_height(host, ws);
  spawn("sleep 60 # gh run watch", ws);
  clock.advance_ms(3'000);
  EXPECT_TRUE(app::testing::has_text(frame_texts(), "watching run ? \u00b7 3.0s"));
  EXPECT_GT(composer_region_height(host, ws), without);
  (void)table.kill(plain);
}

}  // namespace
}  // namespace vessarin::agent_panel
