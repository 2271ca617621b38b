// The terminal feature over its own handler table: a command it cannot run
// (no open workspace) is refused through the window's callback with the
// asker's sign-in flag, and a logic pass without a workspace starts nothing.
// Drawn headless, the docked Console's Tasks tab tells the window once that
// its introduction was shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "settings/settings.hpp"
#include "support/headless_ui.hpp"
#include "terminal/terminal_feature.hpp"
#include "support/fake_window_facts.hpp"
#include "support/temp_dir.hpp"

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

// The Console's one state: the dock's record and the panel's flags move
// together whichever side changes; "Open in chat" reaches the window as a
// reveal of the job's tool card; the font size and default shell chosen in
// the console are saved as settings.
TEST(TerminalFeature, TheConsoleStateTheRevealAndThePendingSaves) {
  testing::HeadlessUi ui{800, 600, testing::vessarin_fonts()};
  vessarin::testing::TempDir dir{"terminal-feature"};
  settings::Settings settings = settings::Settings::defaults();
  vessarin::testing::TempDir config{"terminal-feature-config"};
  settings::SettingsFile file{config.path(), nullptr};
  testing::FakeWindowFacts window{settings, dir.path()};
  jobs::JobTable table;
  CommandList commands;
  DockableState dock;
  TerminalFeature feature{ui.ctx(), window, settings, NoticeSink([](const std::string&) {}), {},
                          TerminalFeature::ConsoleServices{&commands, &settings, &file, &dock, &table}};
  Registry places;
  CommandHandlers handlers;
  FeatureSetup setup{places, handlers};
  feature.install(setup);
  ASSERT_NE(places.dockable(DockSlot::Console), nullptr);

  ASSERT_TRUE(handlers.run(cmd::ToggleConsole{}));
  EXPECT_TRUE(dock.open);
  EXPECT_TRUE(feature.panel().console.open);
  EXPECT_TRUE(feature.panel().console.terminal_focus);
  // Closed from the dock (its button, a click away): the flags follow.
  dock.open = false;
  feature.logic(ui.ctx());
  EXPECT_FALSE(feature.panel().console.open);
  dock.locked = true;
  feature.logic(ui.ctx());
  EXPECT_TRUE(feature.panel().console.lock_open);
  // Switched off: the toggle does nothing.
  settings.console_dockable_enabled = false;
  ASSERT_TRUE(handlers.run(cmd::ToggleConsole{}));
  EXPECT_FALSE(dock.open);
  settings.console_dockable_enabled = true;

  const std::string long_command(120, 'c');
  feature.panel().console.tool_card_focus_request = terminal::ToolCardFocusRequest{std::nullopt, "first"};
  feature.panel().console.tool_card_focus_request = terminal::ToolCardFocusRequest{"call_9", long_command};
  feature.panel().font_size = 15;
  feature.panel().pending_font_size_save = 15.0f;
  feature.panel().pending_default_profile_save = "sh";
  feature.logic(ui.ctx());
  std::vector<AppCommand> pushed = commands.take_all();
  ASSERT_EQ(pushed.size(), 1u);
  const auto* reveal = std::get_if<cmd::RevealCall>(&pushed[0]);
  ASSERT_NE(reveal, nullptr);
  EXPECT_EQ(reveal->tool_call_id, std::optional<std::string>("call_9"));
  EXPECT_EQ(reveal->title, std::string(80, 'c'));
  EXPECT_FALSE(feature.panel().console.tool_card_focus_request);
  EXPECT_EQ(settings.terminal_font_size, 15.0f);
  EXPECT_EQ(settings.terminal_default_shell, "sh");
  settings::SettingsFile again(config.path(), nullptr);
  const settings::Settings stored = settings::Settings::load(again).settings;
  EXPECT_EQ(stored.terminal_font_size, 15.0f);
  EXPECT_EQ(stored.terminal_default_shell, "sh");
}

// The attached Console drawn headless beside an agent panel, in a project
// with no background jobs; the frames' pushed commands are gathered.
class ConsoleIntroduction : public ::testing::Test {
 protected:
  ConsoleIntroduction() {
    FeatureSetup setup{places_, handlers_};
    feature_.install(setup);
    entry_ = places_.dockable(DockSlot::Console);
  }

  // Opened from its handle (on the terminal, as with no jobs running), the
  // first frame still inside the opening transition; then on `tab`.
  void open_on(terminal::ConsoleTab tab) {
    dock_.open = true;
    draw(1);
    feature_.panel().console.tab = tab;
  }

  // `frames` frames of both of the Console's phases, as the docks pass draws
  // them (a second's worth ends the opening transition).
  void draw(int frames) {
    for (int i = 0; i < frames; ++i) {
      ui_.frame([&](ui::Context& ctx) {
        DockFrame frame;
        frame.screen = ui::Rect{0, 0, 1400, 900};
        frame.seam = ui::Rect{1000, 40, 1400, 880};
        entry_->draw(ctx, dock_, frame, DockPhase::Panel);
        entry_->draw(ctx, dock_, frame, DockPhase::Handle);
      });
      for (AppCommand& c : commands_.take_all()) pushed_.push_back(std::move(c));
    }
  }

  std::size_t intro_marks() const {
    return static_cast<std::size_t>(std::count_if(pushed_.begin(), pushed_.end(), [](const AppCommand& c) {
      return std::holds_alternative<cmd::MarkConsoleIntroSeen>(c);
    }));
  }

  testing::HeadlessUi ui_{1400, 900, testing::vessarin_fonts()};
  vessarin::testing::TempDir dir_{"console-intro"};
  vessarin::testing::TempDir config_{"console-intro-config"};
  settings::SettingsFile file_{config_.path(), nullptr};
  settings::Settings settings_ = settings::Settings::defaults();
  testing::FakeWindowFacts window_{settings_, dir_.path()};
  jobs::JobTable table_;
  CommandList commands_;
  DockableState dock_;
  TerminalFeature feature_{ui_.ctx(), window_, settings_, NoticeSink([](const std::string&) {}), {},
                           TerminalFeature::ConsoleServices{&commands_, &settings_, &file_, &dock_, &table_}};
  Registry places_;
  CommandHandlers handlers_;
  const DockableEntry* entry_ = nullptr;
  std::vector<AppCommand> pushed_;
};

TEST_F(ConsoleIntroduction, TheFirstFramesThatDrawItMarkItSeenOnce) {
  ASSERT_NE(entry_, nullptr);
  ASSERT_FALSE(settings_.console_intro_seen);
  open_on(terminal::ConsoleTab::Tasks);
  draw(60);
  EXPECT_TRUE(testing::has_text(ui_.texts(), "No background tasks")) << ::testing::PrintToString(ui_.texts());
  EXPECT_EQ(intro_marks(), 1u);
  // The window ran the command: the introduction stays the empty tab's
  // content and nothing more is pushed.
  settings_.console_intro_seen = true;
  draw(30);
  EXPECT_TRUE(testing::has_text(ui_.texts(), "No background tasks"));
  EXPECT_EQ(intro_marks(), 1u);
}

TEST_F(ConsoleIntroduction, AlreadySeenItIsDrawnAndNothingIsPushed) {
  settings_.console_intro_seen = true;
  open_on(terminal::ConsoleTab::Tasks);
  draw(60);
  EXPECT_TRUE(testing::has_text(ui_.texts(), "No background tasks"));
  EXPECT_EQ(intro_marks(), 0u);
}

TEST_F(ConsoleIntroduction, TheTerminalTabDoesNotMarkIt) {
  open_on(terminal::ConsoleTab::Terminal);
  draw(60);
  ASSERT_TRUE(dock_.panel_rect);
  EXPECT_FALSE(testing::has_text(ui_.texts(), "No background tasks"));
  EXPECT_EQ(intro_marks(), 0u);
}

}  // namespace
}  // namespace vessarin::app
