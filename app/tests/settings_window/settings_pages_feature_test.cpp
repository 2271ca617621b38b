// The Help page's requests as the window's commands: the order they are
// carried out in, the mail link only for a support address that is not
// blank, and two requests of one frame both carried out.
#include "settings_window/settings_pages_feature.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vessarin::app
