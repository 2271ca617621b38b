// The welcome screen's model card: whether a model can be used.
#include "agent_panel/parts/welcome_screen.hpp"

#include <gtest/gtest.h>

namespace vessarin::agent_panel {
namespace {

// Runs welcome_model_usable over a table of sign-in states, with a callback that records whether
// it was called. A signed-in provider must settle the answer without that callback; otherwise the
// callback's answer is the result.
TEST(WelcomeModel, ASignedInProviderCountsBeforeTheStoredAccountsAreAsked) {
  using Status = agent::run_start::SignInStatus;
  // Lets a table row build a default Status with one field changed, inside the initializer.
  auto with = [](auto set) {
    Status s;
    set(s);
    return s;
  };
  const struct {
    const char* what;
    Status signed_in;
    bool accounts;
    bool usable;
    bool accounts_asked;
  } cases[] = {
      {"nothing signed in, no account", Status{}, false, false, true},
      {"nothing signed in, a usable account", Status{}, true, true, true},
      {"ChatGPT signed in, no account", with([](Status& s) { s.codex = "ada@example.com"; }), false, true, false},
      {"Grok signed in, no account", with([](Status& s) { s.grok = "Ada"; }), false, true, false},
      {"GitHub signed in, no account", with([](Status& s) { s.github_login = "ada"; }), false, true, false},
      {"only the GitHub tool installed", with([](Status& s) { s.github_cli_installed = true; }), false, false, true},
  };
  for (const auto& c : cases) {
    // Starts false for each row, so one row's call can't count for the next.
    bool asked = false;
    const bool usable = welcome_model_usable(c.signed_in, [&] {
      asked = true;
      return c.accounts;
    });
    EXPECT_EQ(usable, c.usable) << c.what;
    EXPECT_EQ(asked, c.accounts_asked) << c.what;
  }
}

}  // namespace
}  // namespace vessarin::agent_panel
