// The terminal feature over its own handler table: a command it cannot run
// (no open workspace) is refused through the window's callback with the
// asker's sign-in flag, and a logic pass without a workspace starts nothing.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings.hpp"
#include "support/headless_ui.hpp"
#include "terminal/terminal_feature.hpp"
#include "support/fake_window_facts.hpp"

namespace vessarin::app {
namespace {

struct Refusal {
  std::string text;
  bool for_sign_in = false;
};

TEST(TerminalFeature, ACommandWithNoWorkspaceIsRefusedWhereItsAskerLooks) {
  testing::HeadlessUi ui{800, 600, testing::vessarin_fonts()};
  settings::Settings settings = settings::Settings::defaults();
  testing::FakeWindowFacts window{settings};
  std::vector<Refusal> refused;
  TerminalFeature feature{ui.ctx(), window, settings, NoticeSink([](const std::string&) {}),
                          [&](const std::string& text, bool for_sign_in) { refused.push_back({text, for_sign_in}); }};
  Registry places;
  CommandHandlers handlers;
  FeatureSetup setup{places, handlers};
  feature.install(setup);

  ASSERT_TRUE(handlers.run(cmd::RunInTerminal{"gh auth login", true}));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_TRUE(refused[0].text.starts_with("Couldn't open terminal: ")) << refused[0].text;
  EXPECT_GT(refused[0].text.size(), std::string("Couldn't open terminal: ").size());
  EXPECT_TRUE(refused[0].for_sign_in);

  ASSERT_TRUE(handlers.run(cmd::RunInTerminal{"make", false}));
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_FALSE(refused[1].for_sign_in);

  feature.logic(ui.ctx());
  for (const terminal::TerminalSession& tab : feature.panel().sessions) EXPECT_FALSE(tab.live);
}

}  // namespace
}  // namespace vessarin::app
