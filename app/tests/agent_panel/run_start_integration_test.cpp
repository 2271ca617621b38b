// A real run from the panel, in-process: the engine of a temporary home, a
// keyless local account in accounts.json whose base URL is the loopback
// script server, its selection in selected-account.txt, the default team
// seeded in the project, and one queued prompt. Taking the queue routes the
// prompt to an agent with its note, pushes the user entry, sends the prompt
// to the server and brings RunStart, Text, History and End onto the chat's
// event channel.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent/roster/roster.hpp"
#include "agent_panel/run_start/operator_queue.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "credentials/accounts.hpp"
#include "engine/engine.hpp"
#include "jobs/job_table.hpp"
#include "account_manager/model_picker.hpp"
#include "settings/model_choices.hpp"
#include "support/chat_stream.hpp"
#include "support/local_account.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "util/fs.hpp"

namespace vessarin::agent_panel {
namespace {

namespace vt = ::vessarin::testing;

TEST(PanelRunStartRealRun, QueuedPromptStartsAndItsEventsReachTheChat) {
  app::testing::ScopedTempHome home("runstart-home");
  vt::ScriptServer server;
  vt::ScriptedResponse reply = vt::sse_response(vt::cc_reply("Done."));
  reply.path = "/v1/chat/completions";
  server.add(reply);

  // A base URL with a path and trailing slashes.
  ASSERT_TRUE(app::testing::seed_local_account(home.config(), server.base_url() + "/v1//"));

  const std::filesystem::path project = home.path() / "shop";
  std::filesystem::create_directories(project);

  auto created = engine::Engine::create(engine::EngineOptions{});
  ASSERT_TRUE(created) << created.error().message;
  engine::Engine& engine = **created;
  ASSERT_TRUE(agent::roster::seed_default_agents(project, engine.roster()));
  settings::Settings settings;
  const settings::ModelChoices choices =
      settings::load_model_choices(settings::UserFolders::for_user(), engine.notices());
  ASSERT_TRUE(choices.selected_account.has_value());

  ui::Context ctx;
  AgentPanel panel = AgentPanel::create(ctx);
  panel.services.run_services = panel_run_services(engine, settings);
  adopt_model_choices(panel.services, choices);
  panel.visible().project_folder = project;
  panel.visible().session_key = "0f8e2a6c-1d2b-4c3d-9e8f-001122334455";
  panel.visible().prompts.operator_queue.push_back(
      OperatorQueueEntry{"Write the release notes", "Write the release notes for the shop", {}, {}, std::nullopt,
                         panel.services.next_queue_sequence()});

  ASSERT_TRUE(run_operator_queue(panel.services, panel.shown(), panel.visible(), project, ctx, current_model_id(panel.services), settings::PermissionMode::AcceptEdits));
  // The router reads the roster on the pool; the run starts with its pick.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    return settle_routed_prompt(panel.services, panel.shown(), panel.visible(), ctx) || !panel.visible().prompts.routing;
  }));
  EXPECT_TRUE(panel.visible().run.running);
  EXPECT_TRUE(panel.visible().prompts.operator_queue.empty());
  ASSERT_FALSE(panel.visible().transcript.entries.empty());
  EXPECT_EQ(panel.visible().transcript.entries.front().role, sessions::EntryRole::User);
  EXPECT_EQ(panel.visible().transcript.entries.front().text, "Write the release notes");
  bool assigned_note = false;
  for (const auto& e : panel.visible().transcript.entries) {
    if (e.role == sessions::EntryRole::Note && e.text.starts_with("\u2192 Assigned to ")) assigned_note = true;
  }
  EXPECT_TRUE(assigned_note);
  EXPECT_TRUE(panel.visible().report.run_model_label->ends_with("Bench box \xc2\xb7 qwen3-coder"))
      << *panel.visible().report.run_model_label;

  std::vector<std::string> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < deadline) {
    auto event = panel.visible().events->recv_for(std::chrono::milliseconds(200));
    if (!event) continue;
    seen.emplace_back(agent::event_type_name(*event));
    if (std::holds_alternative<agent::ev::End>(*event) || std::holds_alternative<agent::ev::Error>(*event)) break;
  }
  auto has = [&seen](const char* type) { return std::find(seen.begin(), seen.end(), type) != seen.end(); };
  std::string all;
  for (const auto& s : seen) all += s + " ";
  EXPECT_TRUE(has("RunStart")) << all;
  EXPECT_TRUE(has("Text")) << all;
  EXPECT_TRUE(has("History")) << all;
  EXPECT_TRUE(has("End")) << all;

  bool prompt_sent = false;
  for (const auto& r : server.requests()) {
    if (r.path() == "/v1/chat/completions" && r.body.find("Write the release notes for the shop") != std::string::npos) {
      prompt_sent = true;
    }
  }
  EXPECT_TRUE(prompt_sent);
  stop_panel_runs(panel.services, panel.open_sessions());
}

// Finished background jobs wake an idle chat: the shown chat gets a pending
// kickoff, a background chat starts its run at once with both jobs' lines
// in one prompt; jobs of another folder (a renamed project) wake nobody.
TEST(PanelIdleChats, FinishedJobsWakeTheirChat) {
  vt::TempDir root{"runstart-jobs"};
  const std::filesystem::path project = root.path() / "shop";
  const std::filesystem::path renamed = root.path() / "shop-old";
  std::filesystem::create_directories(project);
  std::filesystem::create_directories(renamed);
  jobs::JobTable table;
  auto finish = [&](const std::filesystem::path& folder, const std::string& owner, const std::string& command) {
    auto id = table.spawn(jobs::SpawnRequest{folder, folder, owner, command, std::nullopt});
    ASSERT_TRUE(id);
    ASSERT_TRUE(vessarin::testing::wait_until([&] { return table.snapshot(*id)->exit_code.has_value(); }));
  };
  finish(project, "shown", "true");
  finish(project, "bg", "exit 3");
  finish(project, "bg", "true");
  finish(renamed, "old", "true");

  settings::Settings settings;
  settings::ModelChoices choices;
  ui::Context ctx;
  AgentPanel panel = AgentPanel::create(ctx);
  auto svc = std::make_shared<PanelRunServices>();
  svc->settings = &settings;
  svc->jobs = &table;
  auto prompts = std::make_shared<std::vector<std::string>>();
  svc->run_task = [prompts](agent::run_start::RunStartRequest r) { prompts->push_back(r.prompt); };
  panel.services.run_services = svc;
  panel.visible().project_folder = project;
  panel.visible().session_key = "shown";
  ChatChannel bg = panel.new_chat();
  bg.project_folder = project;
  bg.session_key = "bg";
  bg.prompts.parked_on_background = true;
  panel.shown().channels.push_back(std::move(bg));
  ChatChannel old = panel.new_chat();
  old.project_folder = project;
  old.session_key = "old";
  panel.shown().channels.push_back(std::move(old));

  advance_idle_chats(panel.services, panel.shown(), ctx, false);
  EXPECT_FALSE(panel.visible().run.running);
  EXPECT_TRUE(panel.visible().prompts.wakeup_pending);
  ASSERT_TRUE(panel.visible().prompts.pending_kickoff.has_value());
  EXPECT_NE(panel.visible().prompts.pending_kickoff->prompt.find("[automatic wakeup]"), std::string::npos);

  ChatChannel& woken = panel.shown().channels[0];
  EXPECT_TRUE(woken.run.running);
  EXPECT_FALSE(woken.prompts.parked_on_background);
  ASSERT_FALSE(woken.transcript.entries.empty());
  EXPECT_EQ(woken.transcript.entries.front().role, sessions::EntryRole::Note);
  EXPECT_NE(woken.transcript.entries.front().text.find("exit 3"), std::string::npos);
  EXPECT_NE(woken.transcript.entries.front().text.find('\n'), std::string::npos);
  EXPECT_FALSE(panel.shown().channels[1].run.running);

  stop_panel_runs(panel.services, panel.open_sessions());
  ASSERT_EQ(prompts->size(), 1U);
  EXPECT_NE(prompts->front().find("exit 3"), std::string::npos);
  // Reported once: the next frame wakes nobody.
  panel.shown().channels[0].run.running = false;
  advance_idle_chats(panel.services, panel.shown(), ctx, false);
  EXPECT_FALSE(panel.shown().channels[0].run.running);
}

}  // namespace
}  // namespace vessarin::agent_panel
