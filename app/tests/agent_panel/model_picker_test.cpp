// The run-settings popup's rules without a window: price texts, the model
// label, the validity and fallback rules of the model page, picking, and one
// headless frame of the popup over many models.
#include "agent_panel/model_picker.hpp"

#include <gtest/gtest.h>

#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/files.hpp"

namespace vessarin::agent_panel {
namespace model_picker_test {

using settings::AccountSelection;
using settings::ActiveProvider;

credentials::Account account(std::string id, std::string label, std::vector<std::string> models) {
  credentials::Account a;
  a.id = std::move(id);
  a.label = std::move(label);
  a.provider = "ollama";
  a.mode = credentials::AccountMode::Local;
  a.models = std::move(models);
  return a;
}

TEST(ModelPicker, FormatCreditPrice) {
  const struct {
    double price;
    const char* text;
  } cases[] = {{12, "12"}, {10, "10"}, {30, "30"}, {2.5, "2.5"}, {2, "2"}, {1, "1"}, {0.25, "0.25"},
               {0.125, "0.125"}, {0, "0"}, {9.999, "10"}, {123.4, "123"}, {0.0004, "0"}};
  for (const auto& c : cases) EXPECT_EQ(format_credit_price(c.price), c.text) << c.price;
}

TEST(ModelPicker, ModelChipLabel) {
  ui::Context ctx;
  const std::vector<credentials::Account> usable = {account("a1", "Lab", {"m"})};
  const struct {
    std::optional<AccountSelection> selected;
    ActiveProvider family;
    std::string copilot_model;
    std::optional<std::string> resolved;
    const char* label;
  } cases[] = {
      {AccountSelection{"a1", "m"}, ActiveProvider::Grok, "gpt-5.4", std::nullopt, "Lab \u00b7 m"},
      {AccountSelection{"gone", "m"}, ActiveProvider::Grok, "gpt-5.4", std::nullopt, "Grok \u00b7 grok-4"},
      {std::nullopt, ActiveProvider::Codex, "gpt-5.4", std::nullopt, "Codex \u00b7 gpt-5.6-terra"},
      {std::nullopt, ActiveProvider::Copilot, "gpt-5.4", std::nullopt, "Copilot \u00b7 gpt-5.4"},
      {std::nullopt, ActiveProvider::Copilot, "auto", std::nullopt, "Copilot \u00b7 auto"},
      {std::nullopt, ActiveProvider::Copilot, "auto", std::string("gpt-5.5"), "Copilot \u00b7 auto -> gpt-5.5"},
  };
  for (const auto& c : cases) {
    AgentPanel panel = AgentPanel::create(ctx);
    panel.selected_account = c.selected;
    panel.provider_family = c.family;
    panel.copilot_model = c.copilot_model;
    panel.selected_model = c.resolved;
    EXPECT_EQ(model_chip_label(panel, "grok-4", usable), c.label);
  }
}

TEST(ModelPicker, ModelIdsAreKeptValid) {
  ui::Context ctx;
  testing::TempDir dir;
  ChoiceFiles files{settings::UserFolders{dir.path(), std::nullopt}};
  AgentPanel panel = AgentPanel::create(ctx);
  panel.codex_model = "retired-model";
  panel.codex_models = {"gpt-6-astra", "gpt-5.6-terra"};
  panel.copilot_models.clear();
  panel.copilot_model = "claude";
  std::string grok = "  ";
  keep_model_ids_valid(panel, grok, files);
  EXPECT_EQ(grok, "grok-build");
  EXPECT_EQ(panel.codex_model, "gpt-6-astra");
  EXPECT_EQ(panel.copilot_model, "gpt-5.4");
  EXPECT_EQ(testing::read_text(dir.path() / "copilot-model.txt"), "gpt-5.4");
  EXPECT_EQ(testing::read_text(dir.path() / "codex-model.txt"), "gpt-6-astra");

  panel.account_models = {"grok-a", "grok-b"};
  grok = "grok-z";
  panel.copilot_models = {settings::CopilotModel{std::nullopt, std::nullopt, "c1", "C1", "", ""}};
  keep_model_ids_valid(panel, grok, files);
  EXPECT_EQ(grok, "grok-a");
  EXPECT_EQ(panel.copilot_model, "c1");
}

TEST(ModelPicker, MoveToUsableProvider) {
  ui::Context ctx;
  const credentials::Account lab = account("a1", "Lab", {"m1", "m2"});
  const struct {
    ActiveProvider family;
    bool grok, chatgpt, github, accounts;
    ActiveProvider expect_family;
    bool expect_selected;
  } cases[] = {
      {ActiveProvider::Codex, false, false, true, false, ActiveProvider::Copilot, false},
      {ActiveProvider::Codex, true, false, true, false, ActiveProvider::Grok, false},
      {ActiveProvider::Codex, false, true, false, false, ActiveProvider::Codex, false},
      {ActiveProvider::Copilot, false, true, false, false, ActiveProvider::Codex, false},
      {ActiveProvider::Grok, false, true, false, true, ActiveProvider::Codex, false},
      {ActiveProvider::Grok, false, false, false, true, ActiveProvider::Grok, true},
      {ActiveProvider::Grok, false, false, false, false, ActiveProvider::Grok, false},
      {ActiveProvider::Grok, true, false, false, true, ActiveProvider::Grok, false},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    ChoiceFiles files{settings::UserFolders{dir.path(), std::nullopt}};
    AgentPanel panel = AgentPanel::create(ctx);
    panel.provider_family = c.family;
    PickerSources src;
    src.grok_session = c.grok;
    src.chatgpt_session = c.chatgpt;
    if (c.github) src.github_login = "octo";
    if (c.accounts) src.usable_accounts = {lab};
    move_to_usable_provider(panel, src, files);
    EXPECT_EQ(panel.provider_family, c.expect_family) << static_cast<int>(c.family);
    EXPECT_EQ(panel.selected_account.has_value(), c.expect_selected);
    if (c.expect_selected) {
      EXPECT_EQ(*panel.selected_account, (AccountSelection{"a1", "m1"}));
      EXPECT_EQ(testing::read_text(dir.path() / "selected-account.txt"), "a1\tm1");
    }
  }
}

TEST(ModelPicker, PickingWritesTheChoiceFiles) {
  ui::Context ctx;
  testing::TempDir dir;
  ChoiceFiles files{settings::UserFolders{dir.path(), std::nullopt}};
  AgentPanel panel = AgentPanel::create(ctx);
  std::string grok = "grok-build";
  pick_model(panel, "a1", "m", grok, files);
  EXPECT_EQ(testing::read_text(dir.path() / "selected-account.txt"), "a1\tm");
  EXPECT_EQ(panel.picker_page, 0);
  pick_model(panel, "codex", "gpt-5.6-sol", grok, files);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "selected-account.txt"));
  EXPECT_EQ(testing::read_text(dir.path() / "active-provider.txt"), "codex");
  EXPECT_EQ(panel.reasoning_effort, agent::ReasoningEffort::Medium);
  EXPECT_EQ(testing::read_text(dir.path() / "reasoning-effort.txt"), "medium");
  EXPECT_EQ(panel.picker_page, 1);
}

TEST(ModelPicker, ManyModelsOneHeadlessFrame) {
  app::testing::HeadlessUi ui(1200, 900);
  AgentPanel panel = AgentPanel::create(ui.ctx());
  PickerSources src;
  for (int g = 0; g < 5; ++g) {
    std::vector<std::string> models;
    for (int m = 0; m < 200; ++m) models.push_back("model-" + std::to_string(g) + "-" + std::to_string(m));
    src.usable_accounts.push_back(account("acct-" + std::to_string(g), "G" + std::to_string(g), models));
  }
  ChoiceFiles files;
  std::string grok = "grok-build";
  settings::PermissionMode mode = settings::PermissionMode::AcceptEdits;
  bool close = false;
  for (int i = 0; i < 3; ++i) {
    ui.frame([&](ui::Context& ctx) {
      ImGui::Begin("popup");
      run_settings_popup_body(ctx, panel, src, grok, mode, ui::Color32::rgb(90, 209, 230), files, close);
      ImGui::End();
    });
  }
  // Without a choice the first usable account's first model was selected.
  ASSERT_TRUE(panel.selected_account);
  EXPECT_EQ(panel.selected_account->account_id, "acct-0");
  EXPECT_EQ(build_model_groups(panel, src, grok).size(), 5u);
  EXPECT_FALSE(close);
}

}  // namespace model_picker_test
}  // namespace vessarin::agent_panel
