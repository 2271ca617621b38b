// Real runs from the panel, in-process, through the frame's drain: the
// engine of a temporary home, a keyless local account on the loopback
// script server and one queued prompt. The drain streams the reply into the
// chat and closes the run with its footer; an agent's run leaves its record
// and one telemetry line, a run without an agent (an empty roster) neither,
// and a refused request ends with the error entry.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "agent_panel/agent_panel.hpp"
#include "agent/roster/roster.hpp"
#include "account_manager/model_picker.hpp"
#include "agent_panel/run_start/operator_queue.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "credentials/accounts.hpp"
#include "engine/engine.hpp"
#include "sessions/run_telemetry.hpp"
#include "settings/model_choices.hpp"
#include "support/chat_stream.hpp"
#include "support/local_account.hpp"
#include "support/script_server.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "util/fs.hpp"

namespace vessarin::agent_panel {
namespace {

namespace vt = ::vessarin::testing;

enum class Roster { Seeded, Empty };

// A run reads HOME and the XDG folders on its own threads (the accounts, the
// GitHub probe's child process), and a setenv while another thread reads the
// environment is a race. So the temporary home is set once, before the first
// test starts any thread, and put back after the last; each run has a folder
// of its own inside it.
std::optional<app::testing::ScopedTempHome>& drain_home() {
  static std::optional<app::testing::ScopedTempHome> home;
  return home;
}
class DrainHome final : public ::testing::Environment {
 public:
  void SetUp() override { drain_home().emplace("drain-run-home"); }
  void TearDown() override { drain_home().reset(); }
};
[[maybe_unused]] ::testing::Environment* const kDrainHome = ::testing::AddGlobalTestEnvironment(new DrainHome);

struct DrainRun {
  vt::TempDir dir{"drain-run", drain_home()->path()};
  vt::ScriptServer server;
  std::filesystem::path project = dir.path() / "shop";
  settings::Settings settings;
  ui::Context ctx;
  std::unique_ptr<engine::Engine> engine;
  std::optional<AgentPanel> panel;

  DrainRun(vt::ScriptedResponse reply, Roster roster) {
    reply.path = "/v1/chat/completions";
    server.add(reply);
    EXPECT_TRUE(app::testing::seed_local_account(drain_home()->config(), server.base_url() + "/v1"));
    std::filesystem::create_directories(project);
    auto created = engine::Engine::create(engine::EngineOptions{});
    EXPECT_TRUE(created);
    engine = std::move(*created);
    if (roster == Roster::Seeded) {
      EXPECT_TRUE(agent::roster::seed_default_agents(project, engine->roster()));
    } else {
      EXPECT_TRUE(fs::write_file_atomic(project / agent::roster::kAgentsRelative, "[]"));
    }
    panel.emplace(AgentPanel::create(ctx));
    panel->services.run_services = panel_run_services(*engine, settings);
    adopt_model_choices((*panel).services, settings::load_model_choices(settings::UserFolders::for_user(), engine->notices()));
    panel->visible().project_folder = project;
    panel->visible().session_key = "0f8e2a6c-1d2b-4c3d-9e8f-001122334455";
    panel->visible().prompts.operator_queue.push_back(OperatorQueueEntry{
        "Write the notes", "Write the release notes", {}, {}, std::nullopt, panel->services.next_queue_sequence()});
  }
  ~DrainRun() {
    if (panel) stop_panel_runs(panel->services, panel->open_sessions());
  }

  // Drains until the run ended.
  void run_to_end() {
    ASSERT_TRUE(run_operator_queue((*panel).services, (*panel).shown(), (*panel).visible(), project, ctx, current_model_id(panel->services),
                                   settings::PermissionMode::AcceptEdits));
    // The router picks the agent on the pool; the run starts with its answer.
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      return settle_routed_prompt(panel->services, panel->shown(), panel->visible(), ctx) ||
             !panel->visible().prompts.routing;
    }));
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      panel->drain_events(ctx, project);
      return !panel->visible().run.running;
    }));
    // The run end's telemetry line is written on the project's brain lane.
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      const bool idle = !panel->services.jobs.brain_lanes->busy(project);
      panel->drain_events(ctx, project);
      return idle;
    }));
  }

  const sessions::TranscriptEntry* last(sessions::EntryRole role) const {
    for (auto it = panel->visible().transcript.entries.rbegin(); it != panel->visible().transcript.entries.rend(); ++it) {
      if (it->role == role) return &*it;
    }
    return nullptr;
  }
};

TEST(PanelEventDrainRealRun, AnAgentRunStreamsAndEndsWithFooterRecordAndLine) {
  DrainRun r(vt::sse_response(vt::cc_reply("Release notes are ready.")), Roster::Seeded);
  r.run_to_end();
  const sessions::TranscriptEntry* reply = r.last(sessions::EntryRole::Assistant);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->text, "Release notes are ready.");
  const auto& summary = r.panel->visible().transcript.entries.back();
  ASSERT_EQ(summary.role, sessions::EntryRole::Summary);
  EXPECT_TRUE(summary.text.starts_with("completed \xc2\xb7 ")) << summary.text;
  EXPECT_NE(summary.text.find("qwen3-coder"), std::string::npos) << summary.text;
  ASSERT_TRUE(summary.run_record);
  EXPECT_TRUE(r.panel->visible().record.save_requested);
  const auto lines = sessions::load_run_telemetry(r.project);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].model, summary.run_record->model);
}

TEST(PanelEventDrainRealRun, ARunWithoutAnAgentLeavesNoRecordAndNoLine) {
  DrainRun r(vt::sse_response(vt::cc_reply("Done.")), Roster::Empty);
  r.run_to_end();
  const auto& summary = r.panel->visible().transcript.entries.back();
  ASSERT_EQ(summary.role, sessions::EntryRole::Summary);
  EXPECT_TRUE(summary.text.starts_with("completed \xc2\xb7 ")) << summary.text;
  EXPECT_FALSE(summary.run_record);
  EXPECT_FALSE(std::filesystem::exists(sessions::run_telemetry_path(r.project)));
}

TEST(PanelEventDrainRealRun, ARefusedRequestEndsWithTheErrorEntry) {
  DrainRun r(vt::json_response(400, R"({"error":{"message":"bad request"}})"), Roster::Seeded);
  r.run_to_end();
  const sessions::TranscriptEntry* error = r.last(sessions::EntryRole::Error);
  ASSERT_NE(error, nullptr);
  EXPECT_FALSE(error->auth_recovery);
  EXPECT_TRUE(r.panel->visible().report.last_error);
}

}  // namespace
}  // namespace vessarin::agent_panel
