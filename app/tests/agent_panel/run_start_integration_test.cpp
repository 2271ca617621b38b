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
#include <vector>

#include "agent/roster/roster.hpp"
#include "agent_panel/run_start/operator_queue.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "credentials/accounts.hpp"
#include "engine/engine.hpp"
#include "settings/model_choices.hpp"
#include "support/script_server.hpp"
#include "support/temp_home.hpp"
#include "util/fs.hpp"

namespace vessarin::agent_panel {
namespace {

namespace vt = ::vessarin::testing;

std::string chat_reply(const std::string& text) {
  return "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" + text +
         "\"}}]}\n\ndata: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n";
}

TEST(PanelRunStartRealRun, QueuedPromptStartsAndItsEventsReachTheChat) {
  app::testing::ScopedTempHome home("runstart-home");
  vt::ScriptServer server;
  vt::ScriptedResponse reply = vt::sse_response(chat_reply("Done."));
  reply.path = "/v1/chat/completions";
  server.add(reply);

  credentials::Account local;
  local.id = "acct_local";
  local.provider = "lmstudio";
  local.mode = credentials::AccountMode::Local;
  local.label = "Bench box";
  // A base URL with a path and trailing slashes.
  local.base_url = server.base_url() + "/v1//";
  std::filesystem::create_directories(home.config());
  ASSERT_TRUE(credentials::save_accounts_to(home.config(), {local}));
  ASSERT_TRUE(fs::write_file_atomic(home.config() / "selected-account.txt", "acct_local\tqwen3-coder"));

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
  panel.run_services = panel_run_services(engine, settings, choices);
  panel.visible.project_folder = project;
  panel.visible.session_key = "0f8e2a6c-1d2b-4c3d-9e8f-001122334455";
  panel.visible.operator_queue.push_back(
      OperatorQueueEntry{"Write the release notes", "Write the release notes for the shop", {}, {}, std::nullopt,
                         panel.next_queue_sequence()});

  ASSERT_TRUE(run_operator_queue(panel, project, ctx, current_model_id(panel), settings::PermissionMode::AcceptEdits));
  EXPECT_TRUE(panel.visible.running);
  EXPECT_TRUE(panel.visible.operator_queue.empty());
  ASSERT_FALSE(panel.visible.transcript.empty());
  EXPECT_EQ(panel.visible.transcript.front().role, sessions::EntryRole::User);
  EXPECT_EQ(panel.visible.transcript.front().text, "Write the release notes");
  bool assigned_note = false;
  for (const auto& e : panel.visible.transcript) {
    if (e.role == sessions::EntryRole::Note && e.text.starts_with("\u2192 Assigned to ")) assigned_note = true;
  }
  EXPECT_TRUE(assigned_note);
  EXPECT_TRUE(panel.visible.run_model_label->ends_with("Bench box \xc2\xb7 qwen3-coder"))
      << *panel.visible.run_model_label;

  std::vector<std::string> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < deadline) {
    auto event = panel.visible.events->recv_for(std::chrono::milliseconds(200));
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
  stop_panel_runs(panel);
}

}  // namespace
}  // namespace vessarin::agent_panel
