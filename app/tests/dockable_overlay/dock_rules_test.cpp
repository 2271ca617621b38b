// A dockable's state rules: attach requests applied once, the anchor moved by
// the pointer past its threshold, and the Console's geometry as it is saved.
#include "dockable_overlay/dock_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vessarin::dockable_overlay {
namespace {

using app::DockRequest;
using app::PendingDockSave;

// Every ordered comparison with this value is false, so clamping by comparisons alone cannot be
// relied on to bring it into range; the rules need a fallback for it.
constexpr float kNotANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(DockRequest, AppliesOnceAndOnlyWhenItMovesTheDockable) {
  // The first fields set up the state and the request, the last three give the expected outcome.
  // An empty save means that nothing may be queued.
  struct Case {
    const char* what;
    bool attached;
    DockRequest request;
    std::optional<app::DockPoint> fab;
    float anchor;
    bool applied;
    std::optional<PendingDockSave> save;
    std::optional<app::DockPoint> fab_save;
  };
  // A request for the state the dockable is already in queues nothing. Detaching saves the anchor,
  // and the FAB's place if it has one; attaching saves no FAB place. An anchor of 2.0 is saved as
  // 0.95, and one that is not a number as the fallback 0.55 passed in below.
  const Case cases[] = {
      {"attach while attached", true, DockRequest::Attach, std::nullopt, 0.3f, false, std::nullopt, std::nullopt},
      {"float while floating", false, DockRequest::Float, app::DockPoint{5, 5}, 0.3f, false, std::nullopt,
       std::nullopt},
      {"no request", true, DockRequest::None, std::nullopt, 0.3f, false, std::nullopt, std::nullopt},
      {"detach with no FAB", true, DockRequest::Float, std::nullopt, 0.3f, true, PendingDockSave{false, 0.3f},
       std::nullopt},
      {"detach with a FAB", true, DockRequest::Float, app::DockPoint{40, 50}, 0.3f, true, PendingDockSave{false, 0.3f},
       app::DockPoint{40, 50}},
      {"attach", false, DockRequest::Attach, app::DockPoint{40, 50}, 2.0f, true, PendingDockSave{true, 0.95f},
       std::nullopt},
      {"attach, anchor not a number", false, DockRequest::Attach, std::nullopt, kNotANumber, true,
       PendingDockSave{true, 0.55f}, std::nullopt},
  };
  for (const Case& c : cases) {
    app::DockableState s;
    s.attached = c.attached;
    s.request = c.request;
    s.fab = c.fab;
    s.anchor_ratio = c.anchor;
    EXPECT_EQ(apply_dock_request(s, 0.55f), c.applied) << c.what;
    // The request is cleared even when it changed nothing, which is why the second application
    // below returns false.
    EXPECT_EQ(s.request, DockRequest::None) << c.what;
    EXPECT_EQ(s.pending_save, c.save) << c.what;
    EXPECT_EQ(s.pending_fab_save, c.fab_save) << c.what;
    // Moving the dockable also opens it and marks it changed; a request without effect leaves both
    // flags off.
    EXPECT_EQ(s.open, c.applied) << c.what;
    EXPECT_EQ(s.changed, c.applied) << c.what;
    if (c.applied) {
      EXPECT_EQ(s.attached, c.request == DockRequest::Attach) << c.what;
    }
    // A second application finds nothing.
    EXPECT_FALSE(apply_dock_request(s, 0.55f)) << c.what;
  }
}

TEST(Anchor, MovesOnlyPastTwoThousandthsOfTheSeam) {
  app::DockableState s;
  // On a seam from 0 to 1000 the pointer's y divided by 1000 is the ratio, so from 0.5 a y of 501
  // is a step of 0.001.
  s.anchor_ratio = 0.5f;
  // 0.001 of a 1000-point seam: not moved, nothing saved.
  EXPECT_FALSE(set_console_anchor_from_y(s, 0, 1000, 501, 420, 0));
  EXPECT_FLOAT_EQ(s.anchor_ratio, 0.5f);
  EXPECT_FALSE(s.pending_save);
  // 502 is a step of 0.002, the threshold itself, and does not move the anchor; 503 does.
  EXPECT_FALSE(set_anchor_from_y(s, 0, 1000, 502, 0.4f));
  EXPECT_TRUE(set_anchor_from_y(s, 0, 1000, 503, 0.4f));
  EXPECT_NEAR(s.anchor_ratio, 0.503f, 1e-6);
  EXPECT_FALSE(s.pending_save);  // the plain rule saves when the drag ends
  // The Console's rule queues its place and size with every move.
  EXPECT_TRUE(set_console_anchor_from_y(s, 0, 1000, 700, 1e6f, -5));
  ASSERT_TRUE(s.pending_save);
  // The size is brought into range before it is queued: the width 1e6 becomes 900 and the height
  // -5 becomes 0. The anchor is 700 / 1000.
  EXPECT_EQ(*s.pending_save, (PendingDockSave{true, 0.7f, 900.0f, 0.0f}));
  // A stored anchor that is not a number takes the pointer's.
  s.anchor_ratio = kNotANumber;
  // The distance from a stored NaN is NaN too and never exceeds a threshold, so this case must be
  // let through for the anchor to recover: 100 / 1000 gives 0.1.
  EXPECT_TRUE(set_anchor_from_y(s, 0, 1000, 100, 0.4f));
  EXPECT_FLOAT_EQ(s.anchor_ratio, 0.1f);
}

TEST(ConsoleGeometry, IsKeptWithinItsRangesWithDefaultsForWhatIsNotANumber) {
  struct Case {
    float width, height;
    float kept_width, kept_height;
  };
  // Widths are kept within 280 to 900. A height of 0 stays 0 and a negative one becomes 0, but a
  // positive one is kept within 140 to 1200, so 100 becomes 140. Infinity takes the defaults 420
  // and 0, not the upper ends.
  const Case cases[] = {
      {420, 0, 420, 0},   {100, -5, 280, 0},    {1000, 100, 900, 140}, {kNotANumber, kNotANumber, 420, 0},
      {kInf, kInf, 420, 0}, {600, 1500, 600, 1200}, {500, 300, 500, 300},
  };
  for (const Case& c : cases) {
    app::DockableState s;
    // With no usable anchor the save takes 0.9, the Console's default.
    s.anchor_ratio = kNotANumber;
    request_console_geometry_save(s, c.width, c.height);
    ASSERT_TRUE(s.pending_save);
    EXPECT_EQ(*s.pending_save, (PendingDockSave{true, 0.9f, c.kept_width, c.kept_height}))
        << c.width << " x " << c.height;
  }
}

// Each slot has its own fallback, so a change to one value here also alters where that dockable
// lands when its stored anchor is unusable.
TEST(DefaultAnchor, FollowsTheSettingsOfAFreshInstall) {
  EXPECT_FLOAT_EQ(default_anchor(DockSlot::Learning), 0.4f);
  EXPECT_FLOAT_EQ(default_anchor(DockSlot::Debug), 0.55f);
  EXPECT_FLOAT_EQ(default_anchor(DockSlot::Performance), 0.72f);
  EXPECT_FLOAT_EQ(default_anchor(DockSlot::Console), 0.9f);
}

}  // namespace
}  // namespace vessarin::dockable_overlay
