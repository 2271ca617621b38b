#include <gtest/gtest.h>

#include "perf_panel/perf_panel.hpp"

namespace vessarin::perf_panel {
namespace {

TEST(PerfDock, TheToggleShowsTheDockableAndFlipsItOpen) {
  PerformanceDock dock;
  app::DockableState state;
  settings::Settings s;
  s.performance_dockable_enabled = false;
  EXPECT_TRUE(toggle_performance_overlay(dock, state, s));  // switched on: save once
  EXPECT_TRUE(s.performance_dockable_enabled);
  EXPECT_TRUE(dock.shown);
  EXPECT_TRUE(state.open);
  EXPECT_FALSE(toggle_performance_overlay(dock, state, s));
  EXPECT_FALSE(state.open);
  EXPECT_TRUE(dock.shown);  // never cleared
}

TEST(PerfDock, TheLookCarriesTheDockablesIds) {
  const auto look = PerformanceDock::performance_dock_look();
  EXPECT_EQ(look.handle_id, "performance_agent_dock_handle_v1");
  EXPECT_EQ(look.anchor_grip_id, "performance_agent_dock_anchor_v1");
  EXPECT_EQ(look.panel_id, "performance_fab_popper_v1");
  EXPECT_EQ(look.handle_text, "P");
  EXPECT_EQ(look.fab_text, "PERF");
  EXPECT_FLOAT_EQ(look.default_anchor, 0.72f);
}

}  // namespace
}  // namespace vessarin::perf_panel
