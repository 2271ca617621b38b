// The Performance feature over its own registry and handler table: the
// toggle command shows the dockable, asks the window to store the switch it
// turned on (once) and flips the window's record open and closed; the
// registered dockable draws the panel from the window's frame figures.
#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "perf_panel/perf_feature.hpp"
#include "settings/settings.hpp"
#include "support/headless_ui.hpp"
#include "support/fake_window_facts.hpp"

namespace vessarin::perf_panel {
namespace {

// A window whose last frames took 16-17 ms and whose last UI pass 2.5 ms.
app::testing::FakeWindowFacts still_window(const settings::Settings& settings) {
  app::testing::FakeWindowFacts window(settings);
  window.times = {0.016f, 0.017f, 0.016f};
  window.build_ms = 2.5f;
  return window;
}

class PerfFeature : public ::testing::Test {
 protected:
  app::testing::HeadlessUi ui_{1000, 700, app::testing::vessarin_fonts()};
  settings::Settings settings_ = settings::Settings::defaults();
  app::testing::FakeWindowFacts window_ = still_window(settings_);
  app::DockableState state_;
  app::Registry places_;
  app::CommandHandlers handlers_;
  app::CommandList commands_;
  PerformanceFeature feature_{ui_.ctx(), window_, commands_, state_};
};

TEST_F(PerfFeature, TheToggleCommandShowsTheDockSavesItsSwitchAndFlipsItOpen) {
  settings_.performance_dockable_enabled = false;
  app::FeatureSetup setup{places_, handlers_};
  feature_.install(setup);
  ASSERT_NE(places_.dockable(app::DockSlot::Performance), nullptr);
  ASSERT_TRUE(handlers_.run(app::cmd::TogglePerformanceOverlay{}));
  EXPECT_TRUE(state_.open);
  EXPECT_TRUE(feature_.dock().shown);
  // The switch reaches the window's settings as its section, whole.
  std::vector<app::AppCommand> pushed = commands_.take_all();
  ASSERT_EQ(pushed.size(), 1u);
  const auto* set = std::get_if<app::cmd::SetSettings<settings::DockablesSettings>>(&pushed[0]);
  ASSERT_NE(set, nullptr);
  EXPECT_TRUE(set->value.performance_dockable_enabled);
  settings::section_of<settings::DockablesSettings>(settings_) = set->value;
  ASSERT_TRUE(handlers_.run(app::cmd::TogglePerformanceOverlay{}));
  EXPECT_TRUE(commands_.empty()) << "the switch was on already";
  EXPECT_FALSE(state_.open);
  EXPECT_TRUE(feature_.dock().shown);  // never cleared
}

TEST_F(PerfFeature, TheDockDrawsThePanelFromTheWindowsFigures) {
  app::FeatureSetup setup{places_, handlers_};
  feature_.install(setup);
  (void)handlers_.run(app::cmd::TogglePerformanceOverlay{});
  state_.attached = false;  // its popper, beside the floating button
  const app::DockableEntry* dock = places_.dockable(app::DockSlot::Performance);
  ASSERT_NE(dock, nullptr);
  // Frames for a second: the popper opens with its transition first.
  for (int i = 0; i < 60; ++i) {
    ui_.frame([&](ui::Context& ctx) {
      const app::DockFrame frame{ui::Rect{}, ui::Rect{0, 0, 1000, 700}};
      dock->draw(ctx, state_, frame, app::DockPhase::Floating);
    });
  }
  EXPECT_TRUE(app::testing::has_text(ui_.texts(), "UI build   2.50 ms")) << ::testing::PrintToString(ui_.texts());
}

}  // namespace
}  // namespace vessarin::perf_panel
