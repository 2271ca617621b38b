// The SUBSCRIPTIONS entries: what each shows and which sign-in action its
// button hands back.
#include <gtest/gtest.h>

#include "account_manager/account_manager.hpp"
#include "agent_panel/agent_panel.hpp"
#include "account_manager/provider_sign_in.hpp"

namespace vessarin::accounts {
namespace {

using agent_panel::ProviderSignInAction;

// Grok shows the e-mail before the name, and plain "signed in" when the session has neither.
// ChatGPT falls back from e-mail to plan to the word "ChatGPT". GitHub has only its login to show.
TEST(SubscriptionView, LabelsFollowTheStoredSessionsElseNotConnected) {
  const struct {
    const char* name;
    agent_panel::PickerSources sources;
    std::string grok, chatgpt, github;
  } cases[] = {
      {"nothing stored", {}, "Not connected", "Not connected", "Not connected"},
      {"e-mails and a login",
       [] {
         agent_panel::PickerSources s;
         s.grok_session = true;
         s.grok_email = "g@x";
         s.grok_name = "G";
         s.chatgpt_session = true;
         s.codex_email = "c@x";
         s.github_login = "octo";
         return s;
       }(),
       "g@x", "c@x", "octo"},
      {"a name, a plan",
       [] {
         agent_panel::PickerSources s;
         s.grok_session = true;
         s.grok_name = "G";
         s.chatgpt_session = true;
         s.codex_plan = "plus";
         return s;
       }(),
       "G", "plus", "Not connected"},
      {"sessions that name no one",
       [] {
         // A session with no identity must still read as connected, so neither label may fall back
         // to "Not connected" here.
         agent_panel::PickerSources s;
         s.grok_session = true;
         s.chatgpt_session = true;
         return s;
       }(),
       "signed in", "ChatGPT", "Not connected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SubscriptionView v = subscription_view_of(c.sources);
    EXPECT_EQ(subscription_state_text(v, Subscription::Grok), c.grok);
    EXPECT_EQ(subscription_state_text(v, Subscription::ChatGpt), c.chatgpt);
    EXPECT_EQ(subscription_state_text(v, Subscription::GitHub), c.github);
  }
}

// The view's labels alone decide the action: the default view, with none set, gives sign-in, and
// any label set here gives sign-out for its own provider.
TEST(SubscriptionAction, SignInWhenNotConnectedElseSignOut) {
  SubscriptionView none;
  SubscriptionView all;
  all.grok = "g";
  all.chatgpt = "c";
  all.github = "octo";
  const struct {
    Subscription which;
    ProviderSignInAction sign_in, sign_out;
  } cases[] = {
      {Subscription::Grok, ProviderSignInAction::GrokSignIn, ProviderSignInAction::GrokSignOut},
      {Subscription::ChatGpt, ProviderSignInAction::ChatGptSignIn, ProviderSignInAction::ChatGptSignOut},
      {Subscription::GitHub, ProviderSignInAction::GitHubSignIn, ProviderSignInAction::GitHubSignOut},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(subscription_action(none, c.which), static_cast<std::uint8_t>(c.sign_in));
    EXPECT_EQ(subscription_action(all, c.which), static_cast<std::uint8_t>(c.sign_out));
  }
  // The action is handed back as a bare std::uint8_t, so the enumerator's number matters:
  // inserting one ahead of GitHubSignOut shifts it and fails here.
  EXPECT_EQ(static_cast<int>(ProviderSignInAction::GitHubSignOut), 6);
}

// The refresh runs repeatedly, so the sources callback must be called only when the panel's
// sign-in state differs from the last one seen. The counter goes 1, 1, 2, 3 over the four calls.
TEST(SubscriptionView, IsReadAgainOnlyWhenTheSignInStateMoves) {
  AccountManager m;
  AccountServices services;
  int reads = 0;
  services.subscriptions = [&] {
    ++reads;
    return agent_panel::PickerSources{};
  };
  agent_panel::AgentPanel panel = agent_panel::AgentPanel::create(ui::Context{});
  refresh_subscription_view(m, panel.services, panel.model_lists, services);
  refresh_subscription_view(m, panel.services, panel.model_lists, services);
  EXPECT_EQ(reads, 1);
  panel.model_lists.sign_in_status = "Signed in as g@x";
  refresh_subscription_view(m, panel.services, panel.model_lists, services);
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(m.subscriptions.status, "Signed in as g@x");
  // The callback still returns empty sources, so it is the login held in the panel's services that
  // triggers this third read, not a changed result.
  panel.services.github.github_login = "octo";
  refresh_subscription_view(m, panel.services, panel.model_lists, services);
  EXPECT_EQ(reads, 3);
}

// Exit code 0 gives the fixed success text and drops the output; a non-zero code reports the
// output; a command that did not start has no exit code and reports the start error.
TEST(GithubSignOutText, ThreeOutcomes) {
  EXPECT_EQ(agent_panel::github_sign_out_text(true, {}, 0, "ignored"), "Signed out of GitHub.");
  // The surrounding spaces and newline are trimmed, and the lone 0xff byte, invalid in UTF-8,
  // becomes U+FFFD, the bytes ef bf bd.
  EXPECT_EQ(agent_panel::github_sign_out_text(true, {}, 1, "  not logged in \xff\n"),
            "gh logout: not logged in \xef\xbf\xbd");
  EXPECT_EQ(agent_panel::github_sign_out_text(false, "No such file or directory", std::nullopt, {}),
            "gh logout: No such file or directory");
}

}  // namespace
}  // namespace vessarin::accounts
