// The dockables settings tab on headless frames through the docks pass: its
// popper offers one switch per dockable of the build (four in a release
// build, the Debug one too with the development tools), a switch writes its
// setting and saves at once, switching a dockable off closes it, and the
// popper closes on its tab or a press away but not on a press inside it.
#include "main/docks/dock_pass.hpp"

#include <gtest/gtest.h>

#include "support/headless_ui.hpp"

namespace vessarin::app::docks {
namespace {

using testing::has_text;
using testing::HeadlessUi;

class SettingsTab : public ::testing::Test {
 protected:
  void SetUp() override {
    for (DockSlot slot : {DockSlot::Learning, DockSlot::Performance, DockSlot::Console}) {
      registry_.add(DockableEntry{slot, "test", 0, [](ui::Context&, DockableState&, const DockFrame&, DockPhase) {}});
    }
    frame_.seam = ui::Rect{720, 40, 1100, 690};
    frame_.screen = ui::Rect{0, 0, 1100, 700};
  }
  void draw(ui::Context& ctx) {
    DockPass pass{registry_, states_, tab_, debug_, dev_tools_, settings_, store_, 0};
    draw_docks(ctx, pass, frame_, {});
    saves_ += pass.saves;
    line_ = ImGui::GetTextLineHeight();
  }
  std::function<void(ui::Context&)> drawer() {
    return [this](ui::Context& ctx) { draw(ctx); };
  }
  // The centre of switch row `i` (0 the first) of the open popper; the
  // compact row is `rows` + the two separators below.
  std::pair<float, float> row_centre(int i, int rows) const {
    const ui::Rect& p = *tab_.popper_rect;
    float y = p.y0 + 10 + 2 * line_ + 11 + 28.0f * static_cast<float>(i) + 14;
    if (i >= rows) y += 9;
    return {(p.x0 + p.x1) / 2, y};
  }
  void open_popper() {
    ui_.frame(drawer());
    ASSERT_TRUE(tab_.handle_rect);
    const ui::Rect h = *tab_.handle_rect;
    ui_.click((h.x0 + h.x1) / 2, (h.y0 + h.y1) / 2, drawer());
    ASSERT_TRUE(tab_.open);
    ui_.frame(drawer());
    ASSERT_TRUE(tab_.popper_rect);
  }

  HeadlessUi ui_{1100, 700, testing::vessarin_fonts()};
  Registry registry_;
  DockStates states_;
  DockablesSettingsTab tab_;
  DebugDock debug_;
  bool dev_tools_ = false;
  settings::Settings settings_ = settings::Settings::defaults();
  // Each changed section lands in `settings_` at once, nothing on disk.
  SettingsStore store_ = [this](settings::SectionValue section) { settings::store_section(settings_, section); };
  DockFrame frame_;
  int saves_ = 0;
  float line_ = 0;
};

TEST_F(SettingsTab, AReleaseBuildOffersFourSwitchesAndTheDevelopmentToolsFive) {
  open_popper();
  std::vector<std::string> texts = ui_.texts();
  for (const char* label : {"Console", "Performance", "Learning", "Compact tabs"}) {
    EXPECT_TRUE(has_text(texts, label)) << label;
  }
  EXPECT_FALSE(has_text(texts, "Debug"));
  EXPECT_FLOAT_EQ(tab_.popper_rect->height(), 20 + 2 * line_ + 11 + 3 * 28 + 9 + 28);
  dev_tools_ = true;
  ui_.frame(drawer());
  texts = ui_.texts();
  EXPECT_TRUE(has_text(texts, "Debug"));
  EXPECT_TRUE(has_text(texts, "Dockables"));
  EXPECT_TRUE(has_text(texts, "Show or hide tools on the agent seam"));
}

TEST_F(SettingsTab, ASwitchWritesItsSettingAtOnceAndSwitchingOffClosesTheDockable) {
  states_.of(DockSlot::Console).open = true;
  open_popper();
  ASSERT_TRUE(settings_.console_dockable_enabled);
  auto [x, y] = row_centre(0, 3);
  ui_.click(x, y, drawer());
  EXPECT_FALSE(settings_.console_dockable_enabled);
  EXPECT_FALSE(states_.of(DockSlot::Console).open);
  EXPECT_EQ(saves_, 1);
  // A click inside the popper keeps it open.
  EXPECT_TRUE(tab_.open);
  std::tie(x, y) = row_centre(3, 3);  // Compact tabs
  ui_.click(x, y, drawer());
  EXPECT_TRUE(settings_.dockable_tabs_compact);
  EXPECT_EQ(saves_, 2);
  // On again: the Console shows closed.
  std::tie(x, y) = row_centre(0, 3);
  ui_.click(x, y, drawer());
  EXPECT_TRUE(settings_.console_dockable_enabled);
  EXPECT_FALSE(states_.of(DockSlot::Console).open);
}

TEST_F(SettingsTab, ThePopperClosesOnItsTabAndOnAPressThirtyPointsLeftOfIt) {
  open_popper();
  const ui::Rect h = *tab_.handle_rect;
  ui_.click((h.x0 + h.x1) / 2, (h.y0 + h.y1) / 2, drawer());
  EXPECT_FALSE(tab_.open);
  EXPECT_FALSE(tab_.popper_rect);
  open_popper();
  const ui::Rect p = *tab_.popper_rect;
  // 20 points away still counts as on it; 30 points closes it.
  ui_.click(p.x0 - 20, (p.y0 + p.y1) / 2, drawer());
  EXPECT_TRUE(tab_.open);
  ui_.click(p.x0 - 30, (p.y0 + p.y1) / 2, drawer());
  EXPECT_FALSE(tab_.open);
}

TEST_F(SettingsTab, WithoutASeamNothingIsDrawn) {
  frame_.seam = ui::Rect{};
  ui_.frame(drawer());
  EXPECT_FALSE(tab_.handle_rect);
  // And without any dockable to switch, no tab at all.
  Registry empty;
  DockPass pass{empty, states_, tab_, debug_, false, settings_, store_, 0};
  frame_.seam = ui::Rect{720, 40, 1100, 690};
  ui_.frame([&](ui::Context& ctx) { draw_docks(ctx, pass, frame_, {}); });
  EXPECT_FALSE(tab_.handle_rect);
}

}  // namespace
}  // namespace vessarin::app::docks
