// The terminal feature over its own handler table: a command it cannot run
// (no open workspace) is refused through the window's callback with the
// asker's sign-in flag, and a logic pass without a workspace starts nothing.
// Drawn headless, the docked Console's Tasks tab tells the window once that
// its introduction was shown, and its header buttons read and act as the
// Console's own, attached and floating, locked and not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "settings/settings.hpp"
#include "support/headless_ui.hpp"
#include "terminal/terminal_feature.hpp"
#include "terminal_panel/console.hpp"
#include "ui/visuals.hpp"
#include "support/fake_window_facts.hpp"
#include "support/temp_dir.hpp"
#include "util/text.hpp"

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
  TerminalFeature feature{ui.ctx(), window, settings, NoticeSink([](const std::string&) {}), TerminalFeature::RefusalSink{},
                          TerminalFeature::ConsoleServices{&commands, &dock, &table}};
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
  ASSERT_EQ(pushed.size(), 2u);
  const auto* reveal = std::get_if<cmd::RevealCall>(&pushed[0]);
  ASSERT_NE(reveal, nullptr);
  EXPECT_EQ(reveal->tool_call_id, std::optional<std::string>("call_9"));
  EXPECT_EQ(reveal->title, std::string(80, 'c'));
  EXPECT_FALSE(feature.panel().console.tool_card_focus_request);
  // The chosen size and shell reach the window as the terminal's section,
  // which it stores and saves at its save point.
  const auto* set = std::get_if<cmd::SetSettings<settings::TerminalSettings>>(&pushed[1]);
  ASSERT_NE(set, nullptr);
  settings::section_of<settings::TerminalSettings>(settings) = set->value;
  file.request_save();
  EXPECT_EQ(settings.terminal_font_size, 15.0f);
  EXPECT_EQ(settings.terminal_default_shell, "sh");
  file.save_if_pending(settings);  // the window's save point, the next logic pass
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
  TerminalFeature feature_{ui_.ctx(), window_, settings_, NoticeSink([](const std::string&) {}), TerminalFeature::RefusalSink{},
                           TerminalFeature::ConsoleServices{&commands_, &dock_, &table_}};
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

namespace vessarin::app {
namespace {

std::string glyph(char32_t c) {
  std::string out;
  text::append_utf8(out, c);
  return out;
}

constexpr char32_t kRestart = 0xE036;
constexpr char32_t kDetach = 0xE5DE;
constexpr char32_t kAttach = 0xEAB6;
constexpr char32_t kLocked = 0xE308;
constexpr char32_t kUnlocked = 0xE30A;
constexpr char32_t kCollapse = 0xE136;

// The Console as the docks pass draws it (both phases each frame), beside an
// agent panel or, with `seam_shown` off, with the agent panel hidden; the
// settings and the dock's record as the window keeps them.
struct HeadlessConsole {
  explicit HeadlessConsole(bool attached) {
    settings.terminal_attached = attached;
    feature = std::make_unique<TerminalFeature>(
        ui.ctx(), window, settings, NoticeSink([](const std::string&) {}), TerminalFeature::RefusalSink{},
        TerminalFeature::ConsoleServices{&commands, &dock, &table});
    FeatureSetup setup{places, handlers};
    feature->install(setup);
    entry = places.dockable(DockSlot::Console);
  }

  void draw_once(ui::Context& ctx) {
    DockFrame frame;
    frame.screen = ui::Rect{0, 0, 1400, 900};
    if (seam_shown) frame.seam = ui::Rect{1000, 40, 1400, 880};
    feature->logic(ctx);
    entry->draw(ctx, dock, frame, DockPhase::Panel);
    entry->draw(ctx, dock, frame, DockPhase::Handle);
  }
  void draw(int frames = 1) {
    for (int i = 0; i < frames; ++i) ui.frame(drawer);
    for (AppCommand& c : commands.take_all()) pushed.push_back(std::move(c));
  }
  bool shows(std::string_view text) const { return testing::has_text(ui.texts(), text); }
  std::size_t count(char32_t c) const { return ui.word_centres(glyph(c)).size(); }
  // Points at the button and draws two frames (a hover text that appears
  // is measured, unseen, in its first): its hover text is up.
  bool hover(char32_t c) {
    const std::vector<ImVec2> at = ui.word_centres(glyph(c));
    if (at.empty()) return false;
    ui.move(at.front().x, at.front().y);
    draw(2);
    return true;
  }
  bool click(char32_t c) {
    const bool found = ui.click_word(glyph(c), drawer);
    for (AppCommand& cmd : commands.take_all()) pushed.push_back(std::move(cmd));
    return found;
  }
  // Opened from its tab or button, the opening animation over, on `tab`.
  void open_on(terminal::ConsoleTab tab) {
    dock.open = true;
    draw();
    feature->panel().console.tab = tab;
    draw(70);
  }

  testing::HeadlessUi ui{1400, 900, testing::vessarin_fonts()};
  vessarin::testing::TempDir dir{"console-header"};
  vessarin::testing::TempDir config{"console-header-config"};
  settings::SettingsFile file{config.path(), nullptr};
  settings::Settings settings = settings::Settings::defaults();
  testing::FakeWindowFacts window{settings, dir.path()};
  jobs::JobTable table;
  CommandList commands;
  DockableState dock;
  std::unique_ptr<TerminalFeature> feature;
  Registry places;
  CommandHandlers handlers;
  const DockableEntry* entry = nullptr;
  std::vector<AppCommand> pushed;
  bool seam_shown = true;
  std::function<void(ui::Context&)> drawer = [this](ui::Context& ctx) { draw_once(ctx); };
};

// The header's own buttons, attached and floating, locked and not: their
// hover texts, what each does, and collapse and lock gone while the Console
// closes; a press outside collapses it unless it is locked.
TEST(ConsoleHeader, EachButtonsHoverTextAndEffectPerState) {
  struct Case {
    bool attached;
    bool locked;
  };
  const Case cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attached ? "attached" : "floating") + (c.locked ? " locked" : ""));
    HeadlessConsole con(c.attached);
    ASSERT_NE(con.entry, nullptr);
    con.open_on(terminal::ConsoleTab::Tasks);
    ASSERT_TRUE(con.shows("No background tasks")) << ::testing::PrintToString(con.ui.texts());
    terminal::ConsoleFlags& flags = con.feature->panel().console;
    if (c.locked) {
      ASSERT_TRUE(con.click(kUnlocked));
      con.draw();
      EXPECT_TRUE(flags.lock_open);
      EXPECT_TRUE(con.dock.locked);
    }
    for (int side = 0; side < 2; ++side) {
      const bool attached = con.dock.attached;
      SCOPED_TRACE(attached ? "now attached" : "now floating");
      ASSERT_TRUE(con.hover(kRestart));
      EXPECT_TRUE(con.shows("Restart active terminal"));
      ASSERT_TRUE(con.hover(c.locked ? kLocked : kUnlocked));
      EXPECT_TRUE(con.shows(c.locked ? "Unlock — click outside Console to collapse"
                                     : "Lock open — keep Console expanded when clicking away"));
      ASSERT_TRUE(con.hover(kCollapse));
      EXPECT_TRUE(con.shows(attached ? "Collapse Console" : "Collapse to floating Console button"));
      if (!attached) {
        EXPECT_FALSE(con.shows("Collapse Console"));
      }
      ASSERT_TRUE(con.hover(attached ? kDetach : kAttach));
      EXPECT_TRUE(con.shows(attached ? "Detach Console (floating overlay)" : "Attach Console to the AI agent panel"));
      // The shared dock header is not the Console's.
      EXPECT_FALSE(con.shows("Close Console"));
      EXPECT_FALSE(con.shows("Undock Console"));
      if (side == 1) break;
      // Attach or detach: the other form, open, its lock kept.
      ASSERT_TRUE(con.click(attached ? kDetach : kAttach));
      con.draw(70);
      EXPECT_EQ(con.dock.attached, !attached);
      EXPECT_TRUE(con.dock.open);
      EXPECT_TRUE(flags.open);
      EXPECT_FALSE(flags.opened_from_fab);
      EXPECT_EQ(con.dock.locked, c.locked);
      ASSERT_TRUE(con.shows("No background tasks"));
    }
    // A press outside: an unlocked Console collapses, a locked one stays.
    con.ui.move(200, 200);
    con.draw();
    con.ui.press();
    con.draw();
    con.ui.release();
    con.draw();
    EXPECT_EQ(con.dock.open, c.locked);
    if (!c.locked) con.open_on(terminal::ConsoleTab::Tasks);
    // Collapse on Tasks: dismissed, closed, the terminal's focus dropped.
    flags.terminal_focus = true;
    ASSERT_TRUE(con.click(kCollapse));
    EXPECT_FALSE(con.dock.open);
    EXPECT_FALSE(flags.open);
    EXPECT_TRUE(flags.tasks_dismissed);
    EXPECT_FALSE(flags.terminal_focus);
    // Closing, the body is still drawn a moment: restart and attach stay,
    // collapse and lock are gone.
    con.draw();
    EXPECT_EQ(con.count(kRestart), 1u);
    EXPECT_EQ(con.count(kCollapse), 0u);
    EXPECT_EQ(con.count(kLocked) + con.count(kUnlocked), 0u);
  }
}

// Restart opens the Console on the terminal with the keyboard.
TEST(ConsoleHeader, RestartOpensTheTerminalWithTheKeyboard) {
  HeadlessConsole con(true);
  con.open_on(terminal::ConsoleTab::Tasks);
  ASSERT_TRUE(con.click(kRestart));
  const terminal::ConsoleFlags& flags = con.feature->panel().console;
  EXPECT_TRUE(flags.open);
  EXPECT_EQ(flags.tab, terminal::ConsoleTab::Terminal);
  EXPECT_TRUE(flags.terminal_focus);
}

// The bounds of the last frame's vertices in `colour`, when there are any.
// (Between the heights `from` and `to`, when given.)
std::optional<ui::Rect> painted(ui::Color32 colour, float from = -1e9f, float to = 1e9f) {
  std::optional<ui::Rect> out;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; data != nullptr && l < data->CmdListsCount; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      if (v.col != colour.packed() || v.pos.y < from || v.pos.y > to) continue;
      if (!out) out = ui::Rect{v.pos.x, v.pos.y, v.pos.x, v.pos.y};
      out->x0 = std::min(out->x0, v.pos.x);
      out->y0 = std::min(out->y0, v.pos.y);
      out->x1 = std::max(out->x1, v.pos.x);
      out->y1 = std::max(out->y1, v.pos.y);
    }
  }
  return out;
}

// The terminal tabs sit in a frame of the extreme background, across the
// panel and as tall as the strip and its margins, with the separator line
// along its bottom, inset 8 points at each end while attached.
TEST(ConsoleBody, TheTabStripSitsInAFramedRowWithALineBelow) {
  for (bool attached : {true, false}) {
    SCOPED_TRACE(attached ? "attached" : "floating");
    HeadlessConsole con(attached);
    con.open_on(terminal::ConsoleTab::Terminal);
    ASSERT_TRUE(con.dock.panel_rect);
    const ui::Rect panel = *con.dock.panel_rect;
    const ui::Visuals& v = con.ui.ctx().visuals();
    // Right under the header's faint row (the terminal's canvas below the
    // strip has colours of its own).
    const std::optional<ui::Rect> header = painted(v.faint_bg, panel.y0 - 1, panel.y0 + 40);
    ASSERT_TRUE(header);
    const std::optional<ui::Rect> strip = painted(v.extreme_bg, header->y1 - 0.5f, header->y1 + 30);
    ASSERT_TRUE(strip);
    EXPECT_NEAR(strip->y0, header->y1, 0.5f);
    EXPECT_GE(strip->x0, panel.x0);
    EXPECT_LE(strip->x1, panel.x1);
    EXPECT_GT(strip->width(), panel.width() - 8);
    // The tabs are 20 points tall; 2 points above and below.
    EXPECT_NEAR(strip->height(), 24, 1);
    // The separator: a 1-point line at the strip's bottom edge.
    bool line = false;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
      for (const ImDrawVert& vert : data->CmdLists[l]->VtxBuffer) {
        if (vert.col == v.noninteractive.bg_stroke.color.packed() && std::fabs(vert.pos.y - strip->y1) <= 1.5f &&
            vert.pos.x >= strip->x0 + (attached ? 7.0f : -1.0f) && vert.pos.x <= strip->x1 - (attached ? 7.0f : -1.0f)) {
          line = true;
        }
      }
    }
    EXPECT_TRUE(line);
  }
}

// During the first 55 % of the opening the docked panel draws nothing and
// the popper only its icon; both show the header once past it.
TEST(ConsoleBody, TheOpeningShowsNothingOrTheIconFirst) {
  for (bool attached : {true, false}) {
    SCOPED_TRACE(attached ? "attached" : "floating");
    HeadlessConsole con(attached);
    con.dock.open = true;
    con.draw(3);
    EXPECT_FALSE(con.shows("TERMINAL"));
    EXPECT_EQ(con.count(kRestart), 0u);
    // The popper's icon (the button holds one too).
    EXPECT_EQ(con.count(0xEAE8), attached ? 1u : 2u);
    con.draw(70);
    EXPECT_TRUE(con.shows("TERMINAL"));
  }
}

// With the agent panel hidden the docked Console has no tab: the chip in the
// window's corner tells of running tasks (none: no chip), is lit in amber
// while pointed at and opens Tasks with the agent panel.
TEST(ConsoleBody, TheTasksChipShowsForRunningTasksAndOpensTasks) {
  HeadlessConsole con(true);
  con.seam_shown = false;
  con.draw(2);
  EXPECT_FALSE(con.shows("task(s)"));
  auto id = con.table.spawn(jobs::SpawnRequest{con.dir.path(), con.dir.path(), "owner", "sleep 300", std::nullopt});
  ASSERT_TRUE(id);
  // A new job opens Tasks by itself; closed again, the chip stands in.
  con.draw();
  ASSERT_TRUE(con.feature->panel().console.open);
  con.dock.open = false;
  con.draw(2);
  ASSERT_TRUE(con.shows("1 task(s)")) << ::testing::PrintToString(con.ui.texts());
  const ui::Color32 lit = ui::scale_color(terminal_panel::kTaskAmber, 0.12f);
  EXPECT_FALSE(painted(lit));
  const std::vector<ImVec2> at = con.ui.word_centres("task(s)");
  ASSERT_FALSE(at.empty());
  con.ui.move(at.front().x, at.front().y);
  con.draw(2);
  const std::optional<ui::Rect> glow = painted(lit);
  ASSERT_TRUE(glow);
  EXPECT_TRUE(glow->contains(at.front().x, at.front().y));
  EXPECT_TRUE(con.shows("Open Console → Tasks (Ctrl+`)"));
  con.pushed.clear();
  con.ui.press();
  con.draw();
  con.ui.release();
  con.draw();
  const terminal::ConsoleFlags& flags = con.feature->panel().console;
  EXPECT_TRUE(flags.open);
  EXPECT_EQ(flags.tab, terminal::ConsoleTab::Tasks);
  EXPECT_FALSE(flags.tasks_dismissed);
  EXPECT_TRUE(std::any_of(con.pushed.begin(), con.pushed.end(), [](const AppCommand& c) {
    return std::holds_alternative<cmd::ToggleAgentPanel>(c);
  }));
  (void)con.table.kill(*id);
  con.dock.open = false;
  con.draw(2);
  EXPECT_FALSE(con.shows("task(s)"));
}

// Attach and detach asked while the Console is still opening: it moves,
// stays open and finishes opening in its new form; switched off while
// open (the dockables popper's switch), it closes and Ctrl+` no longer
// opens it (the docks pass stops drawing it: its own test).
TEST(ConsoleBody, AMoveDuringTheOpeningAndASwitchOffWhileOpen) {
  for (bool attached : {true, false}) {
    SCOPED_TRACE(attached ? "attached" : "floating");
    HeadlessConsole con(attached);
    con.dock.open = true;
    con.draw(3);
    ASSERT_FALSE(con.shows("TERMINAL"));
    con.dock.request = attached ? DockRequest::Float : DockRequest::Attach;
    con.draw();
    EXPECT_EQ(con.dock.attached, !attached);
    EXPECT_TRUE(con.dock.open);
    con.draw(70);
    EXPECT_TRUE(con.shows("TERMINAL"));
    EXPECT_TRUE(con.feature->panel().console.open);
    EXPECT_EQ(con.feature->panel().console.attached, !attached);
    // Switched off: closed at the next pass and nothing of it drawn.
    con.settings.console_dockable_enabled = false;
    con.dock.open = false;  // as the docks pass closes it
    con.ui.frame([&](ui::Context& ctx) { con.feature->logic(ctx); });
    EXPECT_FALSE(con.feature->panel().console.open);
    ASSERT_TRUE(con.handlers.run(cmd::ToggleConsole{}));
    EXPECT_FALSE(con.feature->panel().console.open);
  }
}

// A click on the tab on the seam opens the Console (on the terminal, with
// no job running) and a second one closes it.
TEST(ConsoleBody, AClickOnTheHandleOpensAndClosesIt) {
  HeadlessConsole con(true);
  con.draw(2);
  ASSERT_FALSE(con.dock.open);
  ASSERT_EQ(con.count(0xEAE8), 1u);  // the tab's icon, the only one drawn
  ASSERT_TRUE(con.click(0xEAE8));
  EXPECT_TRUE(con.dock.open);
  EXPECT_TRUE(con.feature->panel().console.open);
  EXPECT_EQ(con.feature->panel().console.tab, terminal::ConsoleTab::Terminal);
  EXPECT_TRUE(con.feature->panel().console.terminal_focus);
  con.draw(70);
  ASSERT_TRUE(con.shows("TERMINAL"));
  // The tab's icon is the one on the seam, right of the panel.
  const std::vector<ImVec2> icons = con.ui.word_centres(glyph(0xEAE8));
  ASSERT_FALSE(icons.empty());
  const auto on_seam = std::max_element(icons.begin(), icons.end(), [](ImVec2 a, ImVec2 b) { return a.x < b.x; });
  con.ui.click(on_seam->x, on_seam->y, con.drawer);
  EXPECT_FALSE(con.dock.open);
  EXPECT_FALSE(con.feature->panel().console.open);
}

}  // namespace
}  // namespace vessarin::app
