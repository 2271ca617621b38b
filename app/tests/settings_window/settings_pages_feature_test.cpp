// The Help page's requests as the window's commands: the order they are
// carried out in, the mail link only for a support address that is not
// blank, and two requests of one frame both carried out. The Editor page's
// switch handed to the window as its section's SetSettings command.
#include "settings_window/settings_pages_feature.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "support/fake_window_facts.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::app {
namespace {

using settings_pages::HelpPageRequests;

TEST(HelpActions, EveryRequestInItsOrder) {
  HelpPageRequests all;
  all.ask_for_help = all.open_feedback = all.copy_diagnostics = all.mail_support = true;
  const HelpActions a = help_actions(all, "support@example.com");
  ASSERT_EQ(a.commands.size(), 6u);
  EXPECT_TRUE(std::holds_alternative<cmd::CopyDiagnostics>(a.commands[0]));
  EXPECT_EQ(a.commands[1], AppCommand(cmd::OpenFreshReport{}));
  EXPECT_TRUE(std::holds_alternative<cmd::CloseSettingsWindow>(a.commands[2]));
  EXPECT_EQ(a.commands[3], AppCommand(cmd::PutPromptInComposer{std::string(settings_pages::kHelpPrompt)}));
  EXPECT_TRUE(std::holds_alternative<cmd::ShowAgentPanel>(a.commands[4]));
  EXPECT_TRUE(std::holds_alternative<cmd::CloseSettingsWindow>(a.commands[5]));
  EXPECT_EQ(a.mail_link, "mailto:support@example.com");
}

TEST(HelpActions, ABlankSupportAddressSendsNoMail) {
  HelpPageRequests mail;
  mail.mail_support = true;
  for (const char* blank : {"", "   ", "\t\n"}) {
    const HelpActions a = help_actions(mail, blank);
    EXPECT_FALSE(a.mail_link.has_value()) << '"' << blank << '"';
    EXPECT_TRUE(a.commands.empty());
  }
}

TEST(HelpActions, NothingAskedDoesNothing) {
  const HelpActions a = help_actions(HelpPageRequests{}, "support@example.com");
  EXPECT_TRUE(a.commands.empty());
  EXPECT_FALSE(a.mail_link.has_value());
}

TEST(HelpActions, AskingForHelpReplacesTheComposersTextWithTheStarterQuestion) {
  HelpPageRequests ask;
  ask.ask_for_help = true;
  const HelpActions a = help_actions(ask, "");
  ASSERT_EQ(a.commands.size(), 3u);
  const auto* put = std::get_if<cmd::PutPromptInComposer>(&a.commands[0]);
  ASSERT_NE(put, nullptr);
  EXPECT_EQ(put->prompt,
            "Help me get started with Vessarin. Ask what I am trying to do, then show me the relevant panel or "
            "settings.");
}

// The page edits a copy of the editor section: a switch reaches the window
// as the section's SetSettings command and leaves the settings for the
// window to store; once stored, the page draws from them.
TEST(SettingsPagesFeature, AnEditorSwitchIsHandedToTheWindowAsItsSection) {
  testing::HeadlessUi ui{900, 1400, testing::vessarin_fonts()};
  settings::Settings settings = settings::Settings::defaults();
  ASSERT_FALSE(settings.editor.fuzzy_completion);
  testing::FakeWindowFacts window{settings};
  CommandList commands;
  sandbox::SandboxGrants grants{std::nullopt};
  SettingsPagesFeature feature{SettingsPagesFeature::Parts{ui.ctx(), commands, window, settings, grants, nullptr,
                                                           std::make_shared<PickerGate>()}};
  Registry places;
  CommandHandlers handlers;
  FeatureSetup setup{places, handlers};
  feature.install(setup);
  const SettingsPageEntry* page = places.settings_page(SettingsCategory::Editor);
  ASSERT_NE(page, nullptr);
  const auto draw = [page](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(860, 1400));
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    page->draw(ctx);
    ImGui::End();
  };
  ui.frame(draw);
  ui.frame(draw);
  EXPECT_TRUE(commands.take_all().empty());

  ASSERT_TRUE(ui.click_word("Fuzzy", draw));
  std::vector<AppCommand> pushed = commands.take_all();
  ASSERT_EQ(pushed.size(), 1u);
  const auto* set = std::get_if<cmd::SetSettings<settings::EditorSection>>(&pushed[0]);
  ASSERT_NE(set, nullptr);
  EXPECT_TRUE(set->value.editor.fuzzy_completion);
  EXPECT_FALSE(settings.editor.fuzzy_completion);

  // Stored as the window stores it: the next click turns it off again.
  settings::section_of<settings::EditorSection>(settings) = set->value;
  ASSERT_TRUE(ui.click_word("Fuzzy", draw));
  pushed = commands.take_all();
  ASSERT_EQ(pushed.size(), 1u);
  set = std::get_if<cmd::SetSettings<settings::EditorSection>>(&pushed[0]);
  ASSERT_NE(set, nullptr);
  EXPECT_FALSE(set->value.editor.fuzzy_completion);
}

}  // namespace
}  // namespace vessarin::app
