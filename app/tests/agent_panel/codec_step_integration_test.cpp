// The codec's Standby against real background jobs: a chat parked on a job
// it started reads Standby while the job runs and Offline once it is gone;
// another chat's job, or a job of another folder, leaves it Offline.
#include <gtest/gtest.h>

#include <string>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/runs/codec_step.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "jobs/job_table.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::agent_panel {
namespace {

class CodecStandbyJobs : public ::testing::Test {
 protected:
  vessarin::testing::TempDir dir{"codec-jobs"};
  vessarin::testing::TempDir other{"codec-jobs-other"};
  jobs::JobTable table;
  ui::Context ctx;
  AgentPanel panel = AgentPanel::create(ctx);

  void SetUp() override {
    auto svc = std::make_shared<PanelRunServices>();
    svc->jobs = &table;
    panel.services.run_services = svc;
    panel.visible().session_key = "ses-3";
    panel.visible().prompts.parked_on_background = true;
  }
  std::uint64_t spawn(const std::string& owner, const std::filesystem::path& workspace) {
    jobs::SpawnRequest r;
    r.working_folder = workspace;
    r.workspace = workspace;
    r.owner = owner;
    r.command = "sleep 60";
    auto id = table.spawn(r);
    EXPECT_TRUE(id.ok()) << (id.ok() ? "" : id.error().message);
    return id.ok() ? *id : 0;
  }
  // The link as the next frame reads it (each frame takes its own snapshot of the table).
  codec::CodecLink link() {
    ctx.begin_frame(ctx.time() + 0.02, std::nullopt);
    return codec_view_of(panel.services, panel.roster_cache, panel.visible(), panel.codec_side, ctx, CodecStepInputs{dir.path(), false, 50}).link;
  }
};

TEST_F(CodecStandbyJobs, StandbyWhileTheChatsOwnJobRuns) {
  EXPECT_EQ(link(), codec::CodecLink::Offline);
  const std::uint64_t theirs = spawn("ses-4", dir.path());
  const std::uint64_t elsewhere = spawn("ses-3", other.path());
  EXPECT_EQ(link(), codec::CodecLink::Offline);
  const std::uint64_t mine = spawn("ses-3", dir.path());
  EXPECT_EQ(link(), codec::CodecLink::Standby);
  ASSERT_NE(table.kill(mine), nullptr);
  EXPECT_EQ(link(), codec::CodecLink::Offline);
  (void)table.kill(theirs);
  (void)table.kill(elsewhere);
}

}  // namespace
}  // namespace vessarin::agent_panel
