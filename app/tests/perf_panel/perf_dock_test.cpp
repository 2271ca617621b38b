/*
 * Checks the performance dock in three stages: the toggle that opens it, the geometry that places
 * its panel, handle and button, and whole frames drawn headless. The geometry tests pass seam and
 * screen rectangles straight to the placement functions, where the last argument is how far the
 * panel has opened, from 0 to 1. The drawn tests go through PerfDockRig, which runs the panel and
 * handle phases for a number of frames and keeps the resulting rectangles in its state. Opening
 * takes several frames, so those tests draw many before they look for the panel's content.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include <deque>
#include <limits>

#include "dockable_overlay/dock_rules.hpp"
#include "perf_panel/perf_panel.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::perf_panel {
namespace {

// The settings switch and dock.shown go on once and stay on, while state.open flips with each
// call. The result says whether the switch changed and needs saving: true for the first call,
// false for the second.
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
  // The geometry tests below use this same fraction, both as a starting anchor and as the fallback
  // for NaN.
  EXPECT_FLOAT_EQ(look.default_anchor, 0.72f);
}

}  // namespace
}  // namespace vessarin::perf_panel

namespace vessarin::perf_panel {
namespace {

using dockable_overlay::Point;
using dockable_overlay::SeamPanelPlace;

// Fills in the seam and the screen and leaves the other fields at their defaults. An empty seam
// serves for the floating cases.
app::DockFrame perf_frame(ui::Rect seam, ui::Rect screen) {
  app::DockFrame f;
  f.seam = seam;
  f.screen = screen;
  return f;
}

TEST(PerfDockGeometry, ADockedPanelOnAShortSeamIsTheFloorHeightWithSeventyTwoPercentAboveTheAttachPoint) {
  const auto look = PerformanceDock::performance_dock_look();
  app::DockableState s;
  s.anchor_ratio = 0.72f;
  // A 300-point seam on a 1000-point screen: 0.58 x 300 is raised to 260.
  const auto frame = perf_frame({700, 100, 1000, 400}, {0, 0, 1000, 1000});
  const SeamPanelPlace p = dockable_overlay::seam_docked_place(s, look, frame, 1.0f);
  // The attach height lies 72 % down the seam: 100 + 216 = 316.
  const float ay = 100 + 0.72f * 300;
  EXPECT_FLOAT_EQ(p.anchor_y, ay);
  EXPECT_FLOAT_EQ(p.rect.height(), 260);
  // 187.2 is 0.72 x 260, so the panel's top is at 128.8 and its bottom at 388.8, still inside the
  // seam's 100 to 400.
  EXPECT_NEAR(p.rect.y0, ay - 187.2f, 1e-3);
  EXPECT_FLOAT_EQ(p.rect.width(), 500);  // 0.82 x 1000 capped at 500
  // The panel's right edge lands at 662, ten points short of the handle, which starts at 672.
  EXPECT_FLOAT_EQ(p.rect.x0, 700 - 500 - 38);
  // The handle it points at: 28 x 40 on the seam's left, centred on the attach height.
  EXPECT_EQ(p.target, (ui::Rect{672, ay - 20, 700, ay + 20}));
  // Half open: the height starts at 55 %, the width grows from the seam.
  const SeamPanelPlace half = dockable_overlay::seam_docked_place(s, look, frame, 0.0f);
  EXPECT_FLOAT_EQ(half.rect.height(), 0.55f * 260);
  EXPECT_FLOAT_EQ(half.rect.width(), 48);
}

// The counterpart of the short seam: neither the 260 floor nor a cap applies, so the height stays
// at 522 and both edges must lie within the seam's 50 to 950. The 1e-3 allows for float rounding.
TEST(PerfDockGeometry, ATallSeamUsesItsShareUpToTheScreensShare) {
  const auto look = PerformanceDock::performance_dock_look();
  app::DockableState s;
  s.anchor_ratio = 0.5f;
  // 0.58 x 900 = 522, below 0.72 x 1000 = 720 and the 600 cap.
  const SeamPanelPlace p =
      dockable_overlay::seam_docked_place(s, look, perf_frame({900, 50, 1200, 950}, {0, 0, 1200, 1000}), 1.0f);
  EXPECT_NEAR(p.rect.height(), 522, 1e-3);
  EXPECT_GE(p.rect.y0, 50);
  EXPECT_LE(p.rect.y1, 950 + 1e-3);
}

// NaN compares false with everything, so an ordinary range clamp can let it through. Comparing the
// rectangles for equality would also fail if a NaN survived, since NaN is not equal to itself.
TEST(PerfDockGeometry, AnAttachFractionThatIsNotANumberReadsAsSeventyTwoPercent) {
  const auto look = PerformanceDock::performance_dock_look();
  const auto frame = perf_frame({700, 100, 1000, 400}, {0, 0, 1000, 1000});
  app::DockableState nan_state;
  nan_state.anchor_ratio = std::numeric_limits<float>::quiet_NaN();
  app::DockableState default_state;
  default_state.anchor_ratio = 0.72f;
  const SeamPanelPlace a = dockable_overlay::seam_docked_place(nan_state, look, frame, 1.0f);
  const SeamPanelPlace b = dockable_overlay::seam_docked_place(default_state, look, frame, 1.0f);
  EXPECT_EQ(a.rect, b.rect);
  EXPECT_FLOAT_EQ(a.anchor_y, b.anchor_y);
}

TEST(PerfDockGeometry, TheHandleDraggedToTheSeamsEndsStoresTheFractionBounds) {
  struct Case {
    float y;
    float stored;
  };
  // The seam runs from 100 to 400, so y = 250 stores (250 - 100) / 300 = 0.5. The ends themselves
  // would give 0 and 1 and are pulled in to 0.05 and 0.95, as are positions beyond them.
  for (const Case c : {Case{-500, 0.05f}, Case{100, 0.05f}, Case{400, 0.95f}, Case{2000, 0.95f}, Case{250, 0.5f}}) {
    app::DockableState s;
    s.anchor_ratio = 0.72f;
    (void)dockable_overlay::set_anchor_from_y(s, 100, 400, c.y, 0.72f);
    EXPECT_FLOAT_EQ(s.anchor_ratio, c.stored) << c.y;
  }
}

TEST(PerfDockGeometry, TheButtonIsKeptEightPointsInsideTheScreen) {
  struct Case {
    ui::Rect screen;
    float x, y;
    Point want;
  };
  // The button is 68 x 30 with a margin of 8. On the 200 x 150 screen the furthest place is 200 -
  // 76 = 124 and 150 - 38 = 112. On the 60-wide screen the right limit would be -16, below the
  // left margin, so 8 is used.
  const Case cases[] = {
      {{0, 0, 1000, 800}, 300, 200, {300, 200}},
      {{0, 0, 1000, 800}, -50, -50, {8, 8}},
      {{0, 0, 1000, 800}, 5000, 5000, {1000 - 68 - 8, 800 - 30 - 8}},
      // A 200 x 150 window still has room for the button.
      {{0, 0, 200, 150}, 500, 500, {124, 112}},
      // Too small for both margins: the left and top margins win.
      {{0, 0, 60, 30}, 40, 20, {8, 8}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clamp_perf_fab_position(c.screen, c.x, c.y), c.want) << c.x << "," << c.y;
  }
}

TEST(PerfDockGeometry, UndockingWithNoSavedPlacePutsTheButtonLeftOfTheHandleAndAboveTheAttachPoint) {
  const auto look = PerformanceDock::performance_dock_look();
  app::DockableState s;
  s.anchor_ratio = 0.72f;
  const auto frame = perf_frame({700, 100, 1000, 400}, {0, 0, 1000, 1000});
  const SeamPanelPlace p = dockable_overlay::seam_docked_place(s, look, frame, 1.0f);
  const auto at = dockable_overlay::seam_undock_position(look, p, frame.screen);
  // The handle's left edge is at 672, so the button starts at 594; being 68 wide, it ends ten
  // points before the handle.
  EXPECT_FLOAT_EQ(at.first, 672 - 78);
  // Half the button's height of 30, which centres it on the attach height.
  EXPECT_FLOAT_EQ(at.second, p.anchor_y - 15);
  // A seam near the screen's left edge: clamped to the margin.
  const auto near_left = perf_frame({40, 100, 400, 400}, {0, 0, 1000, 1000});
  const auto clamped = dockable_overlay::seam_undock_position(
      look, dockable_overlay::seam_docked_place(s, look, near_left, 1.0f), near_left.screen);
  // The handle would start at 40 - 28 = 12, and 12 - 78 = -66 lies off the screen, so the margin
  // of 8 is used.
  EXPECT_FLOAT_EQ(clamped.first, 8);
}

TEST(PerfDockGeometry, TheFloatingButtonStartsNearTheBottomRightAndItsPanelStaysOnScreen) {
  const auto look = PerformanceDock::performance_dock_look();
  app::DockableState s;
  const ui::Rect screen{0, 0, 1000, 800};
  const ui::Rect fab = dockable_overlay::seam_fab_rect(s, screen, look.geometry);
  // With no saved position the 68 x 30 button stands 16 points from the right edge and 34 from the
  // bottom.
  EXPECT_EQ(fab, (ui::Rect{1000 - 84, 800 - 64, 1000 - 16, 800 - 34}));
  // The second screen is far smaller than the panel's usual size. The panel may shrink there, but
  // neither side may go below 48 or stop being finite.
  for (const ui::Rect sc : {screen, ui::Rect{0, 0, 200, 150}}) {
    const SeamPanelPlace p = dockable_overlay::seam_floating_place(s, look, perf_frame({}, sc), 1.0f);
    EXPECT_TRUE(dockable_overlay::finite(p.rect));
    EXPECT_GE(p.rect.width(), 48);
    EXPECT_GE(p.rect.height(), 48);
    EXPECT_LE(p.rect.width(), 500);
    EXPECT_LE(p.rect.height(), 600);
  }
  // Opening: the panel grows out of the button.
  const SeamPanelPlace closed = dockable_overlay::seam_floating_place(s, look, perf_frame({}, screen), 0.0f);
  EXPECT_FLOAT_EQ(closed.rect.x0, fab.x0);
  EXPECT_FLOAT_EQ(closed.rect.y0, fab.y0);
}

// Both seams have their left edge at 700, under the button, which spans 690 to 758. Being close to
// that edge is therefore not enough: the seam must also have width.
TEST(PerfDockGeometry, AZeroWidthSeamIsNoDockingTarget) {
  const ui::Rect button{690, 200, 758, 230};
  EXPECT_TRUE(dockable_overlay::near_agent_seam(button, {700, 100, 1000, 400}));
  EXPECT_FALSE(dockable_overlay::near_agent_seam(button, {700, 100, 700, 400}));
  EXPECT_FALSE(perf_frame({700, 100, 700, 400}, {0, 0, 1000, 1000}).seam_shown());
}

}  // namespace
}  // namespace vessarin::perf_panel

namespace vessarin::perf_panel {
namespace {

// Speeds are kept between 20 and 240, and NaN becomes 100. The flag goes in raised because the row
// may raise it but must not clear it, or a change noted earlier in the frame would be lost.
TEST(PerfDockDrawn, TheScrollSpeedRowClampsAndNeverLowersTheChangedFlag) {
  app::testing::HeadlessUi ui;
  struct Case {
    float in;
    float kept;
  };
  for (const Case c : {Case{500, 240}, Case{5, 20}, Case{120, 120}, Case{std::numeric_limits<float>::quiet_NaN(), 100}}) {
    float speed = c.in;
    bool changed = true;
    ui.frame([&](ui::Context&) {
      ImGui::Begin("scroll speed");
      draw_scroll_speed_setting(speed, changed);
      ImGui::End();
    });
    EXPECT_FLOAT_EQ(speed, c.kept) << c.in;
    EXPECT_TRUE(changed);  // raised before, still raised
  }
}

// Two rows of a fixed source.
class FixedPerfRows : public app::RetainedStateSource {
 public:
  void retained_state_rows(app::RetainedStateRows& rows) const override {
    rows.set(app::RetainedRow::MemoryActivity, "memory activity live/drain 1/2");
    rows.set(app::RetainedRow::MemoryGraph, "graph nodes/edge-budget 3/4");
  }
};

// Holds what the dock needs between frames, starting open and switched on. The history is 60
// steady intervals of 16 ms; a null registry means there are no retained-state rows to list.
struct PerfDockRig {
  explicit PerfDockRig(float w, float h) : ui(w, h) {
    state.open = true;
    settings.performance_dockable_enabled = true;
  }
  void frames(int n, const app::DockFrame& frame) {
    // Built anew on each call, so a registry assigned after the rig was constructed is picked up
    // by the next frames() call.
    const PerfDockInputs in{&history, 0.5f, false, &settings, registry};
    for (int i = 0; i < n; ++i) {
      ui.frame([&](ui::Context& ctx) {
        // Both phases run within the same frame, the panel before the handle, with the same state
        // passed to each.
        for (app::DockPhase phase : {app::DockPhase::Panel, app::DockPhase::Handle}) {
          (void)draw_performance_dock(ctx, dock, state, frame, phase, in);
        }
      });
    }
  }
  app::testing::HeadlessUi ui;
  PerformanceDock dock;
  app::DockableState state;
  settings::Settings settings;
  std::deque<float> history = std::deque<float>(60, 0.016f);
  const app::Registry* registry = nullptr;
};

TEST(PerfDockDrawn, TheRetainedStateSectionListsTheRegisteredRowsAndIsAbsentWithoutThem) {
  app::Registry registry;
  const FixedPerfRows rows;
  // The registry is given the source's address, so the source has to stay alive while the frames
  // are drawn.
  registry.add_retained_state(&rows);
  PerfDockRig with(1000, 800);
  with.registry = &registry;
  with.frames(40, perf_frame({700, 40, 1000, 790}, {0, 0, 1000, 800}));
  EXPECT_TRUE(app::testing::has_text(with.ui.texts(), "Retained state"));
  EXPECT_TRUE(app::testing::has_text(with.ui.texts(), "Copy report"));

  PerfDockRig without(1000, 800);
  without.frames(40, perf_frame({700, 40, 1000, 790}, {0, 0, 1000, 800}));
  // Shows that the opened panel drew its content, so the missing heading below is not just a panel
  // that has yet to open.
  EXPECT_TRUE(app::testing::has_text(without.ui.texts(), "Copy report"));
  EXPECT_FALSE(app::testing::has_text(without.ui.texts(), "Retained state"));
}

// Runs the docked and the floating form in a 200 x 150 window with a NaN anchor. The rectangles
// are optional, so each is asserted before it is read. Docked, there is a handle and no button;
// floating, the button keeps its margin of 8.
TEST(PerfDockDrawn, ASmallWindowAndAnAnchorThatIsNotANumberStillPlaceThePanelOnScreen) {
  for (const bool attached : {true, false}) {
    PerfDockRig rig(200, 150);
    rig.state.attached = attached;
    rig.state.anchor_ratio = std::numeric_limits<float>::quiet_NaN();
    rig.frames(40, perf_frame({120, 10, 200, 140}, {0, 0, 200, 150}));
    ASSERT_TRUE(rig.state.panel_rect) << attached;
    EXPECT_TRUE(dockable_overlay::finite(*rig.state.panel_rect)) << attached;
    EXPECT_GE(rig.state.panel_rect->x0, 0) << attached;
    if (attached) {
      ASSERT_TRUE(rig.state.handle_rect);
      EXPECT_FALSE(rig.state.fab_rect);
    } else {
      ASSERT_TRUE(rig.state.fab_rect);
      EXPECT_GE(rig.state.fab_rect->x0, 8);
      EXPECT_GE(rig.state.fab_rect->y0, 8);
    }
  }
}

// The state stays open for all 20 frames, yet without a seam width neither rectangle may be
// recorded.
TEST(PerfDockDrawn, AZeroWidthSeamDrawsNoDockedPanelOrHandle) {
  PerfDockRig rig(1000, 800);
  rig.frames(20, perf_frame({700, 40, 700, 790}, {0, 0, 1000, 800}));
  EXPECT_FALSE(rig.state.panel_rect);
  EXPECT_FALSE(rig.state.handle_rect);
}

TEST(PerfDockDrawn, WhileOpeningThePanelShowsItsSpinnerRow) {
  PerfDockRig rig(1000, 800);
  bool spinner_first = false;
  // Draws one frame at a time to catch the ones before the content appears. The limit of 60 ends
  // the loop if it never does, and the last expectation then fails.
  for (int i = 0; i < 60 && !app::testing::has_text(rig.ui.texts(), "Copy report"); ++i) {
    rig.frames(1, perf_frame({700, 40, 1000, 790}, {0, 0, 1000, 800}));
    const auto texts = rig.ui.texts();
    if (!app::testing::has_text(texts, "Copy report") && app::testing::has_text(texts, "PERF")) {
      spinner_first = true;
      EXPECT_FALSE(app::testing::has_text(texts, "PERFORMANCE"));  // the heading comes with the figures
    }
  }
  EXPECT_TRUE(spinner_first);
  EXPECT_TRUE(app::testing::has_text(rig.ui.texts(), "Copy report"));
}

TEST(PerfDockDrawn, TheHandlesHoverTextNamesTheDiagnosticsByState) {
  for (const bool open : {false, true}) {
    PerfDockRig rig(1000, 800);
    rig.dock.shown = true;
    rig.state.open = open;
    const auto frame = perf_frame({700, 40, 1000, 790}, {0, 0, 1000, 800});
    // The handle's rectangle is known once it has been drawn, so frames run before the pointer can
    // be moved to its centre. The three frames after the move let the hover text appear.
    rig.frames(30, frame);
    ASSERT_TRUE(rig.state.handle_rect);
    const ui::Rect h = *rig.state.handle_rect;
    rig.ui.move((h.x0 + h.x1) / 2, (h.y0 + h.y1) / 2);
    rig.frames(3, frame);
    // The text names what a click would do, so an open panel offers "Close".
    const char* want = open ? "Close Performance diagnostics" : "Open Performance diagnostics";
    EXPECT_TRUE(app::testing::has_text(rig.ui.texts(), want)) << open;
  }
}

}  // namespace
}  // namespace vessarin::perf_panel
