// The background wait banner against real background jobs started through
// the Bash tool (`run_in_background`, with a `readiness_url` for a service)
// on a temporary workspace: the tool decides each job's workspace, and the
// banner reads the jobs of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/hosts/conversation_host.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "chat_view/transcript/notice_cards.hpp"
#include "jobs/job_table.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "tools/bash/bash_tool.hpp"
#include "util/json.hpp"

namespace vessarin::agent_panel::transcript {
namespace {

int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

class BackgroundWaitJobs : public ::testing::Test {
 protected:
  vessarin::testing::TempDir dir;
  vessarin::testing::TempDir other;
  std::filesystem::path ws = dir.path();
  jobs::JobTable table;

  // Starts `command` in the background through the Bash tool, as a run of
  // the chat "chat-1" in `workspace` would.
  tools::ToolOutput start(const std::string& command, const std::filesystem::path& workspace,
                          const std::string& readiness_url = "") {
    tools::RunContext ctx;
    ctx.workspace_root = workspace;
    ctx.project_root = workspace;
    ctx.session_id = "chat-1";
    ctx.sandbox_mode = agent::SandboxMode::Off;
    Json args{{"command", command}, {"run_in_background", true}};
    if (!readiness_url.empty()) {
      args["readiness_url"] = readiness_url;
      args["readiness_timeout_seconds"] = 30;
    }
    return tools::bash::bash_tool(args, ctx, table, shell::SandboxWrapper{});
  }

  BackgroundWaitView view_of(const std::optional<std::filesystem::path>& workspace) {
    snapshot = jobs_of_workspace(table.list(), workspace);
    return derive_background_wait(snapshot);
  }

  // Waits for every job to leave the running state.
  void wait_until_finished(const std::optional<std::filesystem::path>& workspace) {
    ASSERT_TRUE(vessarin::testing::wait_until([&] { return view_of(workspace).running.empty(); }))
        << "the job did not finish";
  }

  std::vector<jobs::BackgroundJobInfo> snapshot;
};

TEST_F(BackgroundWaitJobs, ServiceGoesFromHoldingToReady) {
  const int port = free_loopback_port();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  // A job that only holds (no readiness) keeps the banner amber beside the service.
  const tools::ToolOutput holder = start("sleep 30", ws);
  ASSERT_TRUE(holder.ok) << holder.text;
  BackgroundWaitView v = view_of(ws);
  EXPECT_EQ(v.state, WaitState::Holding);
  EXPECT_EQ(v.title, "HOLDING PATTERN");
  EXPECT_EQ(v.chip, "job #1 running");
  EXPECT_EQ(v.message, "Background task running; this chat will wake when it clears.");

  // The tool answers once the service is ready (or its wait ran out).
  const tools::ToolOutput server =
      start("python3 -m http.server " + std::to_string(port) + " --bind 127.0.0.1", ws, url);
  ASSERT_TRUE(server.ok) << server.text;
  v = view_of(ws);
  EXPECT_EQ(v.state, WaitState::Holding);
  EXPECT_EQ(v.chip, "2 jobs running");
  EXPECT_EQ(v.message,
            "A local service is ready for browser and tool work; another background task is still pending.");
  ASSERT_EQ(v.running.size(), 2u);
  ASSERT_TRUE(v.running[1]->readiness);
  EXPECT_EQ(v.running[1]->readiness->first, "ready");
  EXPECT_EQ(v.running[1]->readiness->second, url);

  table.kill(1);
  v = view_of(ws);
  EXPECT_EQ(v.state, WaitState::ServiceReady);
  EXPECT_EQ(v.title, "SERVICE READY");
  EXPECT_EQ(v.colour, ui::Color32::rgb(57, 217, 138));
  EXPECT_EQ(v.chip, "job #2 running");
  table.kill(2);
}

TEST_F(BackgroundWaitJobs, FailingJobEndsRedAndOtherWorkspacesStayOut) {
  // The failing job runs until the test has seen it hold, then fails.
  vessarin::testing::TempDir gate;
  const std::filesystem::path release = gate.path() / "release";
  const tools::ToolOutput failing = start("until [ -e '" + release.string() + "' ]; do sleep 0.01; done; exit 3", ws);
  ASSERT_TRUE(failing.ok) << failing.text;
  const tools::ToolOutput elsewhere = start("sleep 30", other.path());
  ASSERT_TRUE(elsewhere.ok) << elsewhere.text;
  EXPECT_EQ(view_of(ws).state, WaitState::Holding);
  std::ofstream(release) << "";
  wait_until_finished(ws);
  const BackgroundWaitView v = view_of(ws);
  EXPECT_EQ(v.state, WaitState::Complete);
  EXPECT_TRUE(v.has_issues);
  EXPECT_EQ(v.title, "TASK COMPLETE");
  EXPECT_EQ(v.chip, "finished with issues");
  EXPECT_EQ(v.colour, ui::Color32::rgb(255, 107, 107));
  EXPECT_EQ(snapshot.size(), 1u);  // the other workspace's running job is not shown

  // The workspace opened through a symlink still finds its own jobs.
  const std::filesystem::path link = other.path() / "link-to-ws";
  std::filesystem::create_directory_symlink(ws, link);
  EXPECT_EQ(view_of(link).finished, 1u);
  // No workspace: nothing of the table.
  EXPECT_EQ(view_of(std::nullopt).finished, 0u);
  EXPECT_EQ(view_of(std::nullopt).chip, "job finished");
  table.kill(2);
}

TEST_F(BackgroundWaitJobs, OneSnapshotPerFrame) {
  BackgroundJobsView view(&table);
  EXPECT_TRUE(view.jobs_of(ws, 1).empty());
  const tools::ToolOutput started = start("sleep 30", ws);
  ASSERT_TRUE(started.ok) << started.text;
  EXPECT_TRUE(view.jobs_of(ws, 1).empty());  // the same frame keeps its snapshot
  ASSERT_EQ(view.jobs_of(ws, 2).size(), 1u);
  EXPECT_TRUE(view.jobs_of(std::nullopt, 2).empty());
  EXPECT_EQ(view.jobs_of(ws, 2).size(), 1u);
  BackgroundJobsView no_table(nullptr);
  EXPECT_TRUE(no_table.jobs_of(ws, 1).empty());
  table.kill(1);
}

// The conversation host reads the jobs through the window's one view of the
// table: the label and the banners share the snapshot it took this frame.
TEST_F(BackgroundWaitJobs, TheHostReadsTheWindowsViewOfTheTable) {
  const tools::ToolOutput started = start("sleep 30", ws);
  ASSERT_TRUE(started.ok) << started.text;
  app::testing::HeadlessUi ui(400, 300);
  AgentPanel panel = AgentPanel::create(ui.ctx());
  auto services = std::make_shared<PanelRunServices>();
  services->jobs = &table;
  panel.services.run_services = services;
  panel.visible().session_key = "chat-1";
  ui.frame([&](ui::Context& ctx) {
    host_conversation(panel, ctx, HostInputs{ws, ImVec2(400, 300), false});
    BackgroundJobsView& view = background_jobs_view(ctx, &table);
    EXPECT_EQ(&view, &background_jobs_view(ctx, &table));
    jobs::JobTable another;
    EXPECT_NE(&view, &background_jobs_view(ctx, &another));
    // Started after the host's snapshot: not seen until the next frame.
    const tools::ToolOutput later = start("sleep 30", ws);
    ASSERT_TRUE(later.ok) << later.text;
    EXPECT_EQ(view.jobs_of(ws, ctx.frame_number()).size(), 1u);
  });
  EXPECT_EQ(panel.visible().view.conversation.background_task, "Background task \u00b7 sleep 30");
  ui.frame([&](ui::Context& ctx) {
    EXPECT_EQ(background_jobs_view(ctx, &table).jobs_of(ws, ctx.frame_number()).size(), 2u);
  });
  table.kill(1);
  table.kill(2);
}

TEST_F(BackgroundWaitJobs, CleanExitStaysGreen) {
  const tools::ToolOutput ok = start("true", ws);
  ASSERT_TRUE(ok.ok) << ok.text;
  wait_until_finished(ws);
  const BackgroundWaitView v = view_of(ws);
  EXPECT_FALSE(v.has_issues);
  EXPECT_EQ(v.chip, "job finished");
  EXPECT_EQ(v.colour, ui::Color32::rgb(57, 217, 138));
}

}  // namespace
}  // namespace vessarin::agent_panel::transcript
