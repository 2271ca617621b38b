// The run-settings popup's rules without a window: price texts, the model
// label, the validity and fallback rules of the model page, picking, and one
// headless frame of the popup over many models.
#include "agent_panel/agent_panel.hpp"
#include "account_manager/model_picker.hpp"

#include <gtest/gtest.h>

#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/files.hpp"
#include "ui/icons.hpp"

namespace vessarin::agent_panel {
namespace model_picker_test {

using settings::AccountSelection;
using settings::ActiveProvider;

// The tests check which model ends up chosen and how it is shown, for panels that are given no run
// services. PickerSources says which sessions and accounts can be used, build_model_groups turns
// it into groups with their rows, and the picking and fallback rules change the panel's services
// and write the choice through ChoiceFiles. Tests that read those files back point them at a
// temporary directory. The headless tests draw the popup body several times, because its state
// carries over from frame to frame. The helper here builds a local account with the given models,
// in the given order, which matters where the first one is the fallback.
credentials::Account account(std::string id, std::string label, std::vector<std::string> models) {
  credentials::Account a;
  a.id = std::move(id);
  a.label = std::move(label);
  a.provider = "ollama";
  a.mode = credentials::AccountMode::Local;
  a.models = std::move(models);
  return a;
}

// Larger prices keep fewer decimals: 0.125 stays whole while 123.4 becomes 123. Rounding can
// carry, so 9.999 gives 10, and 0.0004 falls to 0. Trailing zeros go only after a decimal point,
// so 10 and 30 keep theirs.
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
  // Only a1 is usable. A selection that names another account is ignored, and the label falls back
  // to the provider family.
  const std::vector<credentials::Account> usable = {account("a1", "Lab", {"m"})};
  // The last two rows differ only in the resolved model: with "auto" chosen, the label adds an
  // arrow and the model it led to once that is known.
  const struct {
    std::optional<AccountSelection> selected;
    ActiveProvider family;
    std::string copilot_model;
    std::optional<std::string> resolved;
    const char* label;
  } cases[] = {
      {AccountSelection{"a1", "m"}, ActiveProvider::Grok, "gpt-5.4", std::nullopt, "Lab \u00b7 m"},
      {AccountSelection{"gone", "m"}, ActiveProvider::Grok, "gpt-5.4", std::nullopt, "Grok \u00b7 grok-4"},
      {std::nullopt, ActiveProvider::Codex, "gpt-5.4", std::nullopt, "Codex \u00b7 5.6 Terra"},
      {std::nullopt, ActiveProvider::Copilot, "gpt-5.4", std::nullopt, "Copilot \u00b7 gpt-5.4"},
      {std::nullopt, ActiveProvider::Copilot, "auto", std::nullopt, "Copilot \u00b7 auto"},
      {std::nullopt, ActiveProvider::Copilot, "auto", std::string("gpt-5.5"), "Copilot \u00b7 auto -> gpt-5.5"},
  };
  for (const auto& c : cases) {
    // A new panel for each case keeps one row's choice out of the next. The Codex model is not set
    // here, so that row shows the panel's own default.
    AgentPanel panel = AgentPanel::create(ctx);
    panel.services.selected_account = c.selected;
    panel.services.provider_family = c.family;
    panel.services.copilot_model = c.copilot_model;
    panel.services.selected_model = c.resolved;
    // The Grok model is passed in and not read from the services, so only the row that falls back
    // to Grok shows "grok-4".
    EXPECT_EQ(model_chip_label(panel.services, "grok-4", usable), c.label);
  }
}

TEST(ModelPicker, ModelIdsAreKeptValid) {
  ui::Context ctx;
  testing::TempDir dir;
  ChoiceFiles files{settings::UserFolders{dir.path(), std::nullopt}};
  AgentPanel panel = AgentPanel::create(ctx);
  // This id is not in the list below, so it must give way to the list's first entry, gpt-6-astra.
  panel.services.codex_model = "retired-model";
  panel.services.codex_models = {"gpt-6-astra", "gpt-5.6-terra"};
  // With no Copilot list there is no first entry to take, so the unknown id is replaced by a fixed
  // default, gpt-5.4.
  panel.services.copilot_models.clear();
  panel.services.copilot_model = "claude";
  // A blank id counts as no choice. No account list is loaded yet, so the built-in grok-build is
  // used.
  std::string grok = "  ";
  keep_model_ids_valid(panel.services, grok, files);
  EXPECT_EQ(grok, "grok-build");
  EXPECT_EQ(panel.services.codex_model, "gpt-6-astra");
  EXPECT_EQ(panel.services.copilot_model, "gpt-5.4");
  // Replacements are written to disk as well, so the retired ids do not come back when the files
  // are next read.
  EXPECT_EQ(testing::read_text(dir.path() / "copilot-model.txt"), "gpt-5.4");
  EXPECT_EQ(testing::read_text(dir.path() / "codex-model.txt"), "gpt-6-astra");

  // Second round, now with lists loaded: an id missing from its list becomes that list's first
  // entry, for Grok and Copilot alike.
  panel.services.account_models = {"grok-a", "grok-b"};
  grok = "grok-z";
  panel.services.copilot_models = {settings::CopilotModel{std::nullopt, std::nullopt, "c1", "C1", "", ""}};
  keep_model_ids_valid(panel.services, grok, files);
  EXPECT_EQ(grok, "grok-a");
  EXPECT_EQ(panel.services.copilot_model, "c1");
}

TEST(ModelPicker, MoveToUsableProvider) {
  ui::Context ctx;
  const credentials::Account lab = account("a1", "Lab", {"m1", "m2"});
  // A family that has its session is kept. Otherwise Grok is tried first, then Codex, then
  // Copilot, and own accounts come last: with a ChatGPT session and an account, Codex wins. With
  // only accounts the family stays as it was and an account is selected. With nothing usable
  // nothing changes.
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
    // Each case gets its own directory, so a selected-account.txt left by one row cannot satisfy
    // another.
    testing::TempDir dir;
    ChoiceFiles files{settings::UserFolders{dir.path(), std::nullopt}};
    AgentPanel panel = AgentPanel::create(ctx);
    panel.services.provider_family = c.family;
    PickerSources src;
    src.grok_session = c.grok;
    src.chatgpt_session = c.chatgpt;
    if (c.github) src.github_login = "octo";
    if (c.accounts) src.usable_accounts = {lab};
    move_to_usable_provider(panel.services, src, files);
    EXPECT_EQ(panel.services.provider_family, c.expect_family) << static_cast<int>(c.family);
    EXPECT_EQ(panel.services.selected_account.has_value(), c.expect_selected);
    if (c.expect_selected) {
      // The account's first model is taken, m1 of m1 and m2, and the file holds both ids separated
      // by a tab.
      EXPECT_EQ(*panel.services.selected_account, (AccountSelection{"a1", "m1"}));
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
  // "a1" is not a subscription group, so the pick is stored as an account selection and the picker
  // stays on its first page.
  pick_model(panel.services, panel.picker, "a1", "m", grok, files);
  EXPECT_EQ(testing::read_text(dir.path() / "selected-account.txt"), "a1\tm");
  EXPECT_EQ(panel.picker.picker_page, 0);
  pick_model(panel.services, panel.picker, "codex", "gpt-5.6-sol", grok, files);
  // A selected account takes precedence over the provider family, so picking a subscription model
  // has to remove the stored selection or the old account would still win.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "selected-account.txt"));
  EXPECT_EQ(testing::read_text(dir.path() / "active-provider.txt"), "codex");
  // Picking a Codex model also settles the reasoning effort, in memory and on disk, and the picker
  // moves on to page 1.
  EXPECT_EQ(panel.services.reasoning_effort, agent::ReasoningEffort::Medium);
  EXPECT_EQ(testing::read_text(dir.path() / "reasoning-effort.txt"), "medium");
  EXPECT_EQ(panel.picker.picker_page, 1);
}

TEST(ModelPicker, GroupSubtitlesLabelsAndDetails) {
  ui::Context ctx;
  const std::optional<std::string> none;
  const struct {
    std::optional<std::string> model_status, grok_email, grok_name, codex_email, codex_plan, copilot_status;
    std::optional<std::string> grok, codex, copilot;
  } cases[] = {
      {std::string("3 models from account"), std::string("a@x.io"), std::string("Ann"), std::string("c@x.io"),
       std::string("plus"), std::string("7 Copilot models available"), std::string("3 models from account"),
       std::string("c@x.io"), std::string("7 Copilot models available")},
      {std::string(""), std::string("a@x.io"), std::string("Ann"), none, std::string("plus"), std::string(""),
       std::string("a@x.io"), std::string("plus"), std::string("GitHub Copilot")},
      {none, std::string(""), std::string("Ann"), none, none, none, std::string("Ann"), none,
       std::string("GitHub Copilot")},
      {none, none, none, none, none, none, none, none, std::string("GitHub Copilot")},
  };
  for (const auto& c : cases) {
    AgentPanel panel = AgentPanel::create(ctx);
    panel.model_lists.model_status = c.model_status;
    panel.model_lists.copilot_status = c.copilot_status;
    panel.services.codex_models = {"gpt-5.6-terra", "gpt-5.3-codex-spark", "Custom-Id"};
    // Four price shapes: two with both prices, one with only an output price and one with neither.
    // The second also has an empty name.
    panel.services.copilot_models = {settings::CopilotModel{0.25, 2, "c1", "C One", "Versatile", "medium"},
                            settings::CopilotModel{10, 30, "c2", "", "Powerful", "high"},
                            settings::CopilotModel{std::nullopt, 4, "c3", "C Three", "Model", "low"},
                            settings::CopilotModel{std::nullopt, std::nullopt, "c4", "C Four", "Model", ""}};
    PickerSources src;
    // With all three subscriptions present the groups come in a fixed order, Grok, Codex, Copilot,
    // which the indexes below rely on.
    src.grok_session = src.chatgpt_session = true;
    src.github_login = "octo";
    src.grok_email = c.grok_email;
    src.grok_name = c.grok_name;
    src.codex_email = c.codex_email;
    src.codex_plan = c.codex_plan;
    const auto groups = build_model_groups(panel.services, panel.model_lists, src, "grok-build");
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].subtitle, c.grok);
    EXPECT_EQ(groups[1].subtitle, c.codex);
    EXPECT_EQ(groups[2].subtitle, c.copilot);
    EXPECT_EQ(groups[0].refresh_hint, std::string("Refresh models from your xAI account"));
    // Without a hint there is no refresh button for Codex, as the page test further down confirms.
    EXPECT_FALSE(groups[1].refresh_hint);
    EXPECT_EQ(groups[2].refresh_hint, std::string("Refresh models from GitHub Copilot"));
    // Codex rows carry the display label and the plan badge; the id stays what is picked.
    ASSERT_EQ(groups[1].entries.size(), 3u);
    const std::pair<const char*, const char*> codex[] = {
        {"gpt-5.6-terra", "5.6 Terra"}, {"gpt-5.3-codex-spark", "5.3 Codex Spark"}, {"Custom-Id", "Custom-Id"}};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(groups[1].entries[i].id, codex[i].first);
      // Known ids lose the "gpt-" prefix and get capitalised words. An id of another form, such as
      // Custom-Id, is shown unchanged.
      EXPECT_EQ(groups[1].entries[i].label, codex[i].second);
      EXPECT_EQ(groups[1].entries[i].detail, "plan");
    }
    // Copilot: both prices per million, else the price label in credits.
    ASSERT_EQ(groups[2].entries.size(), 4u);
    EXPECT_EQ(groups[2].entries[0].detail, "0.25/2 cr/M");
    EXPECT_EQ(groups[2].entries[1].detail, "10/30 cr/M");
    // The row has no name, so its id is shown in place of an empty label.
    EXPECT_EQ(groups[2].entries[1].label, "c2");
    // One price alone is not shown. The output price of 4 is dropped and the label "low" is used
    // instead.
    EXPECT_EQ(groups[2].entries[2].detail, "low credits");
    // With neither prices nor a label the detail stays empty and does not become a bare "
    // credits".
    EXPECT_EQ(groups[2].entries[3].detail, "");
  }
}

TEST(ModelPicker, RefreshButtonsWithoutServicesStartNoGrokRefresh) {
  ui::Context ctx;
  AgentPanel panel = AgentPanel::create(ctx);
  // Set to true first, so that the reset made by the click can be seen.
  panel.model_lists.xai_models_loaded = true;
  panel.model_lists.model_status = "3 models from account";
  // No stored Grok session can be read: the list counts as not loaded, and
  // nothing starts.
  refresh_model_group(panel.services, panel.model_lists, "grok");
  EXPECT_FALSE(panel.model_lists.xai_models_loaded);
  EXPECT_FALSE(panel.model_lists.xai_models_loading);
  EXPECT_EQ(panel.model_lists.model_status, std::string("3 models from account"));
  panel.model_lists.copilot_status = "7 Copilot models available";
  // The flag stops the Copilot refresh at its start, so this test launches no CLI.
  panel.model_lists.copilot_models_loading = true;
  refresh_model_group(panel.services, panel.model_lists, "copilot");
  EXPECT_EQ(panel.model_lists.copilot_status, std::string("7 Copilot models available"));
}

TEST(ModelPicker, TheRefreshButtonTakesClicksAndShowsItsHint) {
  app::testing::HeadlessUi ui(800, 600, app::testing::vessarin_fonts());
  ui::ButtonResponse r;
  int clicks = 0;
  const auto draw = [&](ui::Context& ctx) {
    // The window covers only the area from 0,0 to 300,200, so the pointer's first position at
    // 700,500 is certain to be outside it.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("refresh", nullptr, ImGuiWindowFlags_NoDecoration);
    r = draw_refresh_button(ctx, "Refresh models from your xAI account");
    // r is overwritten in each frame and a click is reported in just one of them, so clicks are
    // counted as they occur.
    if (r.clicked) ++clicks;
    ImGui::End();
  };
  // Searches for part of a text, so a hint or label is found even when it is drawn together with
  // other words.
  const auto drawn = [&](std::string_view wanted) {
    const auto texts = ui.texts();
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(wanted) != std::string::npos; });
  };
  ui.move(700, 500);
  ui.frame(draw);
  EXPECT_FALSE(r.hovered);
  EXPECT_FALSE(drawn("Refresh models from your xAI account"));
  // The button's place is known only after it has been drawn once, so the pointer is aimed from
  // the rectangle of the first frame.
  const float cx = (r.rect.x0 + r.rect.x1) / 2;
  const float cy = (r.rect.y0 + r.rect.y1) / 2;
  ui.move(cx, cy);
  // ImGui works out hovering from the windows of the frame before, so a second frame lets the
  // hover and its hint settle.
  for (int i = 0; i < 2; ++i) ui.frame(draw);
  EXPECT_TRUE(r.hovered);
  EXPECT_TRUE(drawn("Refresh models from your xAI account"));
  // The click draws its own frames through the same function. A press and release must count as
  // one click, not one for each frame.
  ui.click(cx, cy, draw);
  EXPECT_EQ(clicks, 1);
}

TEST(ModelPicker, TheModelPageShowsTheHeaderRefreshAndSignInStatus) {
  app::testing::HeadlessUi ui(1200, 900, app::testing::vessarin_fonts());
  AgentPanel panel = AgentPanel::create(ui.ctx());
  panel.services.provider_family = ActiveProvider::Codex;
  panel.services.codex_models = {"gpt-5.6-terra"};
  panel.services.codex_model = "gpt-5.6-terra";
  panel.model_lists.sign_in_status = "Signed in as ann@example.com";
  PickerSources src;
  src.chatgpt_session = true;
  src.codex_email = "codex@example.com";
  src.grok_session = true;
  src.grok_email = "grok@example.com";
  ChoiceFiles files;
  std::string grok = "grok-build";
  settings::PermissionMode mode = settings::PermissionMode::AcceptEdits;
  bool close = false;
  // Everything is captured by reference, so changes made to the sources and the panel between
  // frames appear in the next one.
  const auto draw = [&](ui::Context& ctx) {
    ImGui::Begin("popup");
    run_settings_popup_body(ctx, panel.services, panel.model_lists, panel.picker, *panel.commands, src, grok, mode, ui::Color32::rgb(90, 209, 230), files, close);
    ImGui::End();
  };
  const auto drawn = [&](const std::string& wanted) {
    const auto texts = ui.texts();
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(wanted) != std::string::npos; });
  };
  // Several frames let the layout settle before the texts are read.
  for (int i = 0; i < 3; ++i) ui.frame(draw);
  // The Codex group is shown: its signed-in e-mail, its rows' display label, no refresh.
  EXPECT_TRUE(drawn("codex@example.com"));
  EXPECT_TRUE(drawn("5.6 Terra"));
  std::string refresh;
  refresh += ui::icon_text(ui::Icon::ArrowsClockwise);
  // The same glyph is found for the Grok group below, which shows that its absence here comes from
  // the group and not from a search that could never match.
  EXPECT_FALSE(drawn(refresh));
  EXPECT_TRUE(drawn("Signed in as ann@example.com"));
  // The Grok group: its e-mail and its refresh button.
  panel.picker.shown_model_group = "grok";
  // The shown group was changed from outside, so the page is drawn again before its texts are
  // checked.
  for (int i = 0; i < 2; ++i) ui.frame(draw);
  EXPECT_TRUE(drawn("grok@example.com"));
  EXPECT_TRUE(drawn(refresh));
  // The Copilot group: its status line and the price badges.
  src.github_login = "octo";
  // The built-in catalogue supplies the rows, so the price badge and the model name checked below
  // come from it and no refresh is needed.
  panel.services.copilot_models = settings::copilot_model_catalogue();
  panel.model_lists.copilot_status = "7 Copilot models available";
  panel.picker.shown_model_group = "copilot";
  for (int i = 0; i < 2; ++i) ui.frame(draw);
  EXPECT_TRUE(drawn("7 Copilot models available"));
  EXPECT_TRUE(drawn("2.5/15 cr/M"));
  EXPECT_TRUE(drawn("GPT-5.4 mini"));
  // No sign-in status, no line.
  panel.model_lists.sign_in_status.reset();
  // One frame is enough here: the status is read anew while drawing, so clearing it removes the
  // line at once.
  ui.frame(draw);
  EXPECT_FALSE(drawn("Signed in as"));
}

TEST(ModelPicker, ManyModelsOneHeadlessFrame) {
  app::testing::HeadlessUi ui(1200, 900);
  AgentPanel panel = AgentPanel::create(ui.ctx());
  PickerSources src;
  // Five accounts with 200 models each make 1,000 rows. The ids carry the group and model number,
  // so a row taken from the wrong account would show.
  for (int g = 0; g < 5; ++g) {
    std::vector<std::string> models;
    for (int m = 0; m < 200; ++m) models.push_back("model-" + std::to_string(g) + "-" + std::to_string(m));
    src.usable_accounts.push_back(account("acct-" + std::to_string(g), "G" + std::to_string(g), models));
  }
  ChoiceFiles files;
  std::string grok = "grok-build";
  settings::PermissionMode mode = settings::PermissionMode::AcceptEdits;
  bool close = false;
  // Drawing is what makes the selection, since no other call here sets it. The later frames run
  // with the choice already made.
  for (int i = 0; i < 3; ++i) {
    ui.frame([&](ui::Context& ctx) {
      ImGui::Begin("popup");
      run_settings_popup_body(ctx, panel.services, panel.model_lists, panel.picker, *panel.commands, src, grok, mode, ui::Color32::rgb(90, 209, 230), files, close);
      ImGui::End();
    });
  }
  // Without a choice the first usable account's first model was selected.
  ASSERT_TRUE(panel.services.selected_account);
  EXPECT_EQ(panel.services.selected_account->account_id, "acct-0");
  // The sources hold accounts only, so the count is five and no subscription group is added.
  EXPECT_EQ(build_model_groups(panel.services, panel.model_lists, src, grok).size(), 5u);
  // A selection made by the popup itself must not close it.
  EXPECT_FALSE(close);
}

}  // namespace model_picker_test
}  // namespace vessarin::agent_panel
