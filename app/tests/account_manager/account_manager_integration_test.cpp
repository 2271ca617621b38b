// The account manager against a real model server on the loopback interface:
// a connection test drained by the host into the status line of the drawn
// modal, Save into the configuration folder (no credential store: the key in
// the enciphered file), the reload that selects the new account, and the
// model page that then offers its models.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "account_manager/account_manager.hpp"
#include "agent_panel/agent_panel.hpp"
#include "agent_panel/hosts/panel_account_host.hpp"
#include "credentials/secret_store.hpp"
#include "support/choice_writes.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace vessarin::accounts {
namespace account_manager_server_test {

using namespace std::chrono_literals;

const std::string kServerKey = "sk-window-5d1c77e0";

bool contains(const std::vector<std::string>& texts, const std::string& needle) {
  for (const auto& t : texts) {
    if (t.find(needle) != std::string::npos) return true;
  }
  return false;
}

struct Window {
  // The reload's choice of account is saved from a frame, by a job, as in
  // the window.
  app::testing::ChoiceWritesInJobs choice_writes;
  testing::TempDir dir;
  std::unique_ptr<credentials::SecretStore> secrets;
  AccountServices services;
  app::testing::HeadlessUi ui{1280, 900, app::testing::vessarin_fonts()};
  agent_panel::AgentPanel panel = agent_panel::AgentPanel::create(ui.ctx());
  agent_panel::PanelAccountHost panel_host{panel};
  AccountManager manager;
  Window() {
    secrets = std::make_unique<credentials::SecretStore>(credentials::SecretStoreOptions{dir.path(), nullptr, nullptr});
    services.folders.config = dir.path();
    services.secrets = secrets.get();
  }
  void frame() {
    ui.frame([&](ui::Context& ctx) { show_account_manager_host(ctx, manager, panel_host, services); });
  }
  // Frames until the connection test has reported, and one more.
  void until_tested() {
    EXPECT_TRUE(testing::wait_until([&] {
      frame();
      return !manager.busy;
    })) << "the connection test did not report";
    frame();
  }
};

TEST(AccountManagerServer, TestSaveSelectAndOffer) {
  vessarin::testing::ScriptServer server;
  server.add(vessarin::testing::json_response(200, R"({"data":[{"id":"qwen-coder"},{"id":"llama-70b"}]})"));
  Window w;
  open_account_manager(w.manager, w.services);  // as the window does for the model picker's Manage
  w.frame();
  ASSERT_TRUE(w.manager.open);
  new_account_form(w.manager, "custom");
  w.manager.form_base_url = server.base_url() + "/v1";
  w.manager.form_key = kServerKey;
  start_connection_test(w.manager, w.ui.ctx());
  w.until_tested();
  const std::string connected = "Connected \u2014 found 2 models (2 new, checked). Save to keep.";
  EXPECT_EQ(w.manager.status, connected);
  EXPECT_TRUE(contains(w.ui.texts(), "Connected")) << ::testing::PrintToString(w.ui.texts());
  EXPECT_FALSE(contains(w.ui.texts(), kServerKey));  // the key field is masked
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path(), "/v1/models");
  EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer " + kServerKey);

  ASSERT_TRUE(save_form(w.manager, w.services));
  // The save's job answers, then the host's reload of the panel's accounts.
  ASSERT_TRUE(testing::wait_until([&] {
    w.frame();
    return !w.panel.services.accounts.empty();
  }));
  ASSERT_EQ(w.panel.services.accounts.size(), 1u);
  const std::string id = w.panel.services.accounts[0].id;
  ASSERT_TRUE(w.panel.services.selected_account);
  EXPECT_EQ(w.panel.services.selected_account->account_id, id);
  w.choice_writes.flush();
  EXPECT_EQ(vessarin::testing::read_text(w.dir.path() / "selected-account.txt"), id + "\tllama-70b");
  EXPECT_TRUE(std::filesystem::exists(w.dir.path() / "account-secrets.enc"));
  for (const auto& e : std::filesystem::recursive_directory_iterator(w.dir.path())) {
    if (e.is_regular_file()) {
      EXPECT_EQ(vessarin::testing::read_text(e.path()).find(kServerKey), std::string::npos) << e.path();
    }
  }
  agent_panel::PickerSources sources;
  sources.usable_accounts = agent_panel::usable_panel_accounts(w.panel.services, *w.secrets);
  const auto groups = agent_panel::build_model_groups(w.panel.services, w.panel.model_lists, sources, "grok-build");
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].entries.size(), 2u);
  EXPECT_EQ(groups[0].entries[0].id, "llama-70b");
  EXPECT_EQ(groups[0].entries[1].id, "qwen-coder");
}

TEST(AccountManagerServer, BadAnswers) {
  std::string thousand = R"({"data":[)";
  for (int i = 0; i < 1000; ++i) thousand += std::string(i ? "," : "") + R"({"id":"m)" + std::to_string(i) + R"("})";
  thousand += "]}";
  const struct {
    vessarin::testing::ScriptedResponse response;
    std::string key;
    std::string status_start;
    std::size_t form_models;
  } cases[] = {
      {vessarin::testing::json_response(401, R"({"error":"no key"})"), "",
       "Connection failed: HTTP 401 \u2014 paste an API key, then Test again", 0},
      {vessarin::testing::json_response(200, "not json"), "k", "Connection failed: ", 0},
      {vessarin::testing::json_response(200, thousand), "k",
       "Connected \u2014 found 1000 models. Check the ones you want (list is large), then Save.", 0},
  };
  for (const auto& c : cases) {
    vessarin::testing::ScriptServer server;
    server.add(c.response);
    Window w;
    open_account_manager(w.manager, w.services);
    w.frame();
    new_account_form(w.manager, "custom");
    w.manager.form_base_url = server.base_url();
    w.manager.form_key = c.key;
    start_connection_test(w.manager, w.ui.ctx());
    w.until_tested();
    ASSERT_TRUE(w.manager.status);
    EXPECT_TRUE(w.manager.status->starts_with(c.status_start)) << *w.manager.status;
    EXPECT_EQ(w.manager.form_models.size(), c.form_models);
  }
}

}  // namespace account_manager_server_test
}  // namespace vessarin::accounts
