// The account manager without a window: the drain of connection tests, Save
// and Remove through the core road, and the reload that follows a change.
#include "account_manager/account_manager.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "agent_panel/agent_panel.hpp"
#include "chat_parts/run_services.hpp"
#include "credentials/secret_store.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace vessarin::accounts {
namespace account_manager_test {

std::vector<std::string> ids(std::size_t n, const std::string& prefix = "m") {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

TEST(AccountManagerDrain, ModelListsAndErrors) {
  const struct {
    std::vector<std::string> form;
    std::optional<std::string> default_model;
    std::vector<TestResult> results;
    std::size_t form_size;
    std::optional<std::string> expect_default;
    std::string status;
    bool error;
  } cases[] = {
      {{}, std::nullopt, {TestResult(ids(2))}, 2, "m0", "Connected \u2014 found 2 models (2 new, checked). Save to keep.", false},
      {{}, std::nullopt, {TestResult(ids(41))}, 0, std::nullopt,
       "Connected \u2014 found 41 models. Check the ones you want (list is large), then Save.", false},
      {{}, std::nullopt, {TestResult(ids(40))}, 40, "m0", "Connected \u2014 found 40 models (40 new, checked). Save to keep.", false},
      {{"m0"}, std::string("m0"), {TestResult(ids(1))}, 1, "m0", "Connected \u2014 found 1 models (already in your list).", false},
      {{}, std::nullopt, {TestResult(std::vector<std::string>{})}, 0, std::nullopt,
       "Connected \u2014 server returned no models. Type a model id below.", false},
      {{}, std::nullopt, {TestResult(ids(2, "a")), TestResult(ids(3, "b"))}, 5, "a0",
       "Connected \u2014 found 3 models (3 new, checked). Save to keep.", false},
      {{"x"}, std::nullopt, {TestResult(std::string("HTTP 401 \u2014 paste an API key, then Test again"))}, 1,
       std::nullopt, "Connection failed: HTTP 401 \u2014 paste an API key, then Test again", true},
  };
  for (const auto& c : cases) {
    AccountManager m;
    m.form_models = c.form;
    m.form_default_model = c.default_model;
    for (const auto& r : c.results) m.test_results->send(r);
    drain_test_results(m);
    EXPECT_EQ(m.form_models.size(), c.form_size) << c.status;
    EXPECT_EQ(m.form_default_model, c.expect_default) << c.status;
    EXPECT_EQ(m.status, c.status);
    EXPECT_EQ(m.status_is_error, c.error);
  }
}

// Until the manager's Open, Save or Remove job has answered.
bool answered(AccountManager& m) {
  return testing::wait_until([&] { return drain_account_answers(m) && !m.saving && !m.accounts_loading; });
}

struct ManagerFiles {
  testing::TempDir dir;
  std::unique_ptr<credentials::SecretStore> secrets;
  AccountServices services;
  ManagerFiles() {
    // No credential store: keys go to the enciphered file.
    secrets = std::make_unique<credentials::SecretStore>(credentials::SecretStoreOptions{dir.path(), nullptr, nullptr});
    services.folders.config = dir.path();
    services.secrets = secrets.get();
  }
};

TEST(AccountManagerSave, SaveReloadSelectsAndRemoveClears) {
  ManagerFiles s;
  ui::Context ctx;
  agent_panel::AgentPanel panel = agent_panel::AgentPanel::create(ctx);
  panel.services.github.connection_cache = false;
  AccountManager m;
  open_account_manager(m, s.services);
  EXPECT_TRUE(m.accounts_loading);
  ASSERT_TRUE(answered(m));
  EXPECT_TRUE(m.accounts.empty());
  new_account_form(m, "custom");
  m.form_base_url = "http://127.0.0.1:9/v1";
  m.form_key = "sk-manager-91b0";
  m.test_results->send(TestResult(std::vector<std::string>{"alpha", "beta"}));
  drain_test_results(m);
  ASSERT_TRUE(save_form(m, s.services));
  // The write is the job's: Save waits for its answer.
  EXPECT_TRUE(m.saving);
  EXPECT_FALSE(save_form(m, s.services));
  ASSERT_TRUE(answered(m));
  EXPECT_FALSE(m.status_is_error) << m.status.value_or("");
  EXPECT_TRUE(m.form_key.empty());
  EXPECT_TRUE(m.accounts_changed);
  ASSERT_EQ(m.accounts.size(), 1u);

  // The host's reload after the change.
  m.accounts_changed = false;
  const auto reloaded = [&] {
    return testing::wait_until([&] { return drain_panel_accounts(m, panel.services, s.services); });
  };
  reload_panel_accounts(m, panel.services, s.services);
  ASSERT_TRUE(reloaded());
  ASSERT_EQ(panel.services.accounts.size(), 1u);
  ASSERT_TRUE(panel.services.selected_account);
  EXPECT_EQ(panel.services.selected_account->account_id, *m.editing_id);
  EXPECT_EQ(panel.services.selected_account->model_id, "alpha");
  EXPECT_FALSE(panel.services.github.connection_cache.has_value());
  EXPECT_EQ(testing::read_text(s.dir.path() / "selected-account.txt"), *m.editing_id + "\talpha");
  EXPECT_TRUE(std::filesystem::exists(s.dir.path() / "account-secrets.enc"));
  for (const auto& e : std::filesystem::directory_iterator(s.dir.path())) {
    EXPECT_EQ(testing::read_text(e.path()).find("sk-manager-91b0"), std::string::npos) << e.path();
  }

  ASSERT_TRUE(remove_edited_account(m, s.services));
  ASSERT_TRUE(answered(m));
  EXPECT_EQ(m.status, "Removed.");
  EXPECT_TRUE(m.accounts.empty());
  reload_panel_accounts(m, panel.services, s.services);
  ASSERT_TRUE(reloaded());
  EXPECT_TRUE(panel.services.accounts.empty());
  EXPECT_FALSE(panel.services.selected_account);
  EXPECT_FALSE(std::filesystem::exists(s.dir.path() / "selected-account.txt"));
}

// The panel reads the key store again every second for the accounts it
// has. Such a read asked before a save may begin after the reload's read
// and answer first: the reload, read for the saved list, still selects the
// saved account, and the poll's answer for the old list no longer replaces it.
TEST(AccountManagerSave, AReloadSelectsThoughAPollForTheOldListBeganAfterIt) {
  ManagerFiles s;
  ui::Context ctx;
  agent_panel::AgentPanel panel = agent_panel::AgentPanel::create(ctx);
  panel.services.github.connection_cache = false;
  AccountManager m;
  open_account_manager(m, s.services);
  ASSERT_TRUE(answered(m));
  new_account_form(m, "custom");
  m.form_base_url = "http://127.0.0.1:9/v1";
  m.form_key = "sk-manager-5d1e";
  m.test_results->send(TestResult(std::vector<std::string>{"alpha"}));
  drain_test_results(m);
  agent_panel::ModelConnectionRead poll = agent_panel::model_connection_read(panel.services);
  poll.secrets = s.secrets.get();
  ASSERT_TRUE(save_form(m, s.services));
  ASSERT_TRUE(answered(m));
  ASSERT_TRUE(m.accounts_changed);
  m.accounts_changed = false;
  reload_panel_accounts(m, panel.services, s.services);
  // The poll for the empty list, begun after the reload's read.
  agent_panel::ModelConnectionFacts late = poll();
  late.ticket = std::numeric_limits<std::uint64_t>::max();
  ASSERT_TRUE(agent_panel::take_model_connection(panel.services, late));
  ASSERT_TRUE(testing::wait_until([&] { return drain_panel_accounts(m, panel.services, s.services); }));
  ASSERT_EQ(panel.services.accounts.size(), 1u);
  ASSERT_TRUE(panel.services.selected_account) << "the reload's read for the saved account was dropped";
  EXPECT_EQ(panel.services.selected_account->account_id, *m.editing_id);
  EXPECT_EQ(testing::read_text(s.dir.path() / "selected-account.txt"), *m.editing_id + "\talpha");
  EXPECT_FALSE(agent_panel::take_model_connection(panel.services, late)) << "a read for the old list replaced it";
  EXPECT_EQ(agent_panel::keyed_usable_accounts(panel.services).size(), 1u);
}

TEST(AccountManagerSave, RefusedFormsKeepTheFilesAndSayWhy) {
  ManagerFiles s;
  AccountManager m;
  new_account_form(m, "custom");
  m.form_base_url = "ftp://x";
  m.form_key = "sk-x";
  ASSERT_TRUE(save_form(m, s.services));
  ASSERT_TRUE(answered(m));
  EXPECT_TRUE(m.status_is_error);
  EXPECT_FALSE(m.accounts_changed);
  EXPECT_EQ(m.form_key, "sk-x");  // kept for another try
  m.form_base_url = "http://x/v1";
  m.form_key = "sk-a\nb";
  ASSERT_TRUE(save_form(m, s.services));
  ASSERT_TRUE(answered(m));
  EXPECT_TRUE(m.status_is_error);
  EXPECT_EQ(m.status->find("sk-a"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(s.dir.path() / "accounts.json"));
}

// The frame's two columns are divided by a rule of the separator colour,
// standing between the 220-point list and the detail, their whole height.
TEST(AccountManagerFrame, AVerticalRuleDividesTheColumns) {
  ManagerFiles s;
  app::testing::HeadlessUi h(1000, 700, app::testing::vessarin_fonts());
  AccountManager m;
  open_account_manager(m, s.services);
  ASSERT_TRUE(answered(m));
  ImVec2 origin;
  const auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(820, 600));
    ImGui::Begin("account_manager", nullptr, ImGuiWindowFlags_NoDecoration);
    origin = ImGui::GetCursorScreenPos();
    bool close = false;
    std::uint8_t action = 0;
    draw_account_manager_window(ctx, close, m, s.services, action);
    ImGui::End();
  };
  h.frame(draw);
  h.frame(draw);
  const ImU32 rule = ImGui::GetColorU32(ImGuiCol_Separator);
  // The span of the separator colour's vertices between the columns (an
  // anti-aliased line's vertices lie a little either side of it).
  float top = 1e9f, bottom = -1e9f;
  const ImDrawData* data = ImGui::GetDrawData();
  ASSERT_NE(data, nullptr);
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      if (v.col != rule || v.pos.x <= origin.x + 220 || v.pos.x >= origin.x + 780 - 520) continue;
      top = std::min(top, v.pos.y);
      bottom = std::max(bottom, v.pos.y);
    }
  }
  const bool divided = bottom - top >= 300;
  EXPECT_TRUE(divided);
}

}  // namespace account_manager_test
}  // namespace vessarin::accounts
