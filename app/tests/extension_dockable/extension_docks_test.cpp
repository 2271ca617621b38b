// The Extensions dock on headless frames over real manifests: FAB labels,
// staggered anchors, the entries following the enabled extensions, the tab
// opening its panel, lock open against a click away, header buttons that
// wait for the panel to finish opening, undocking to a FAB beside the tab,
// re-docking a FAB dropped near the seam, and clicked actions run through
// the host at the end of the pass.
#include "extension_dockable/extension_docks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <tuple>

#include "dockable_overlay/overlay_geometry.hpp"
#include "dockable_overlay/overlay_paint.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::app::extension_dockable {
namespace {

namespace ext = extensions;
using app::testing::HeadlessUi;
using app::testing::has_text;

// Draws the Extensions dock in a headless window and checks what clicks, drags and passing frames
// do to its entries. DockRig writes a real manifest, loads it and turns its views into entries;
// its draw runs the panel and handle passes, then turns each entry's request into the docked or
// floating state, so a dock change shows only once a draw has ended. Rects such as handle_rect and
// panel_rect are filled by drawing, so tests draw first and read positions afterwards. DockWindow
// is the host's window: it records notices and panels and gives empty answers to the rest.
class DockWindow final : public HostWindow {
 public:
  void set_notice(std::string text) override { notices.push_back(std::move(text)); }
  std::optional<std::string> open_link(std::string_view) override { return std::nullopt; }
  bool opens_externally(const stdfs::path&) override { return false; }
  std::optional<std::string> open_with_system(const stdfs::path&) override { return std::nullopt; }
  void show_panel(std::string_view name) override { panels.emplace_back(name); }
  CommandList& commands() override { return list; }
  Result<std::vector<tools::McpServerConfig>> load_mcp_servers(const stdfs::path&) override {
    return std::vector<tools::McpServerConfig>{};
  }
  Result<std::string> call_tool(const stdfs::path&, const std::string&, const Json&, const CancelFlag&) override {
    return std::string();
  }
  // Runs the job inside the call, so work posted by the host has ended when post returns.
  void post(std::function<void()> job) override { job(); }
  void repaint() override {}

  std::vector<std::string> notices;
  std::vector<std::string> panels;
  CommandList list;
};

std::string dock_views(int n) {
  std::string views;
  for (int i = 0; i < n; ++i) {
    if (i > 0) views += ",";
    views += R"({"id":"d)" + std::to_string(i) + R"(","title":"Pulse)" + std::to_string(i) +
             R"(","icon":"heartbeat","placement":"dock","body":"hello body"})";
  }
  return views;
}

struct DockRig {
  vessarin::testing::TempDir dir{"ext-docks"};
  std::vector<ext::InstalledExtension> extensions;
  std::optional<stdfs::path> workspace;
  std::optional<ext::ExtensionViewSelection> selected;
  std::vector<std::string> disabled;
  std::shared_ptr<DockWindow> window = std::make_shared<DockWindow>();
  ExtensionHost host{window};
  std::vector<ExtensionDockEntry> docks;
  ext::WorkbenchSnapshot facts;
  DockFrame frame;

  // Goes the whole way from file to entries: one extension with the given number of dock views is
  // written, loaded back and synced. A test that changes extensions or disabled later must call
  // sync itself, since draw does not.
  explicit DockRig(int views = 1) {
    vessarin::testing::write_text(dir.path() / "pulse" / "extension.json",
                                  R"({"id":"dev.t.pulse","name":"Pulse","views":[)" + dock_views(views) + "]}");
    auto loaded = ext::load_extensions_in(dir.path(), false);
    EXPECT_TRUE(loaded.problems.empty());
    extensions = std::move(loaded.extensions);
    // The seam is 650 points high, so a ratio a sits at y = 40 + 650 * a; the first entry's 0.16
    // is y = 144.
    frame.seam = ui::Rect{720, 40, 1100, 690};
    frame.screen = ui::Rect{0, 0, 1100, 700};
    sync();
  }
  void sync() { sync_extension_docks(docks, extensions, disabled); }
  // The docks pass's order: docked panels, docked tabs; then the floating
  // panels and FABs of the main window pass.
  void draw(ui::Context& ctx) {
    const HostScene scene{extensions, workspace, selected};
    const ExtensionDockScene s{host, scene, facts, disabled};
    draw_extension_dockable(ctx, docks, s, frame, true, ExtensionDockPass::Panel, true);
    draw_extension_dockable(ctx, docks, s, frame, true, ExtensionDockPass::Handle, true);
    draw_extension_dockable(ctx, docks, s, frame, false, ExtensionDockPass::Panel, true);
    draw_extension_dockable(ctx, docks, s, frame, false, ExtensionDockPass::Handle, true);
    // What the docks pass does between frames.
    for (ExtensionDockEntry& e : docks) {
      // Taking the request and leaving None behind makes it count once; left in place, an old
      // Attach could dock the entry again after a later undock.
      const DockRequest r = std::exchange(e.dock.request, DockRequest::None);
      if (r == DockRequest::Attach && !e.dock.attached) e.dock.attached = e.dock.open = true;
      if (r == DockRequest::Float && e.dock.attached) {
        e.dock.attached = false;
        e.dock.open = true;
      }
    }
  }
  std::function<void(ui::Context&)> drawer() {
    return [this](ui::Context& ctx) { draw(ctx); };
  }
};

// Other characters are skipped wherever they stand: x-y z9 gives X, Y, Z and stops before the 9. A
// title with fewer than three usable characters is not padded (ab gives AB), and one with none
// falls back to EXT.
TEST(ExtensionDocks, FabLabelsTakeTheFirstThreeAsciiLettersOrDigits) {
  const std::pair<const char*, const char*> cases[] = {
      {"Pulse\u2026", "PUL"}, {"\u00a71a2", "1A2"}, {"** *", "EXT"}, {"", "EXT"}, {"ab", "AB"}, {"x-y z9", "XYZ"}};
  for (const auto& [title, label] : cases) EXPECT_EQ(extension_fab_label(title), label) << title;
}

// The expected anchors fit a step of 0.08 from 0.16: index 4 gives 0.16 + 4 * 0.08 = 0.48. Index 6
// would give 0.64 and is held at 0.5, the lower end of the range.
TEST(ExtensionDocks, NewEntriesAreStaggeredDownTheSeamAndFollowTheSwitches) {
  DockRig rig(7);
  ASSERT_EQ(rig.docks.size(), 7u);
  EXPECT_FLOAT_EQ(rig.docks[0].anchor(), 0.16f);
  EXPECT_FLOAT_EQ(rig.docks[4].anchor(), 0.48f);
  EXPECT_FLOAT_EQ(rig.docks[6].anchor(), 0.5f);
  for (const auto& e : rig.docks) {
    EXPECT_TRUE(e.docked());
    EXPECT_FALSE(e.open());
    EXPECT_FALSE(e.locked_open());
  }
  // Opened first so that the last check has something to find: enabling the extension again makes
  // new entries, which start closed.
  rig.docks[2].dock.open = true;
  rig.disabled = {"dev.t.pulse"};
  rig.sync();
  EXPECT_TRUE(rig.docks.empty());
  rig.disabled.clear();
  rig.sync();
  ASSERT_EQ(rig.docks.size(), 7u);
  EXPECT_FALSE(rig.docks[2].open());
}

// A drag with the pointer from (x, y) down or up to `to_y` in steps, one
// frame each, released there.
void drag(HeadlessUi& ui, const std::function<void(ui::Context&)>& draw, float x, float y, float to_y) {
  ui.move(x, y);
  ui.frame(draw);
  ui.press();
  ui.frame(draw);
  const float step = to_y > y ? 24.0f : -24.0f;
  // Stops short of to_y, because the exact end is a separate move below. From 144 to 689 the steps
  // reach 672; the next would be 696, past the end, so the last move goes to 689 itself.
  for (float at = y + step; (step > 0 ? at < to_y : at > to_y); at += step) {
    ui.move(x, at);
    ui.frame(draw);
  }
  ui.move(x, to_y);
  ui.frame(draw);
  ui.release();
  ui.frame(draw);
}

// Where the open docked panel's grip is: at its right edge, 6 points inside
// to 14 outside, at the tab's height.
std::pair<float, float> grip_centre(const ExtensionDockEntry& e) {
  // The grip spans x1 - 6 to x1 + 14, whose middle is x1 + 4. Both optionals are read unchecked,
  // so the entry must have been drawn with its panel open.
  return {e.dock.panel_rect->x1 + 4, (e.dock.handle_rect->y0 + e.dock.handle_rect->y1) / 2};
}

TEST(ExtensionDocks, TheGripAndTheTabMoveTheAnchorWithinTheSeamsUpperHalf) {
  struct Row {
    const char* what;
    bool grip;
    float to_y;
    // The ratio after clamping to 0.12 to 0.5. Pointer y 689 is (689 - 40) / 650, about 0.998, and
    // becomes 0.5; y 41 is about 0.0015 and becomes 0.12; y 235 is 0.3 and stays.
    float anchor;
  };
  // The seam runs from 40 to 690.
  const Row rows[] = {
      {"the grip to the seam's bottom", true, 689, 0.5f},
      {"the grip to its top", true, 41, 0.12f},
      {"the grip past the window's top", true, 0, 0.12f},
      {"the grip to the seam's middle third", true, 40 + 650 * 0.3f, 0.3f},
      {"the tab to the seam's bottom", false, 699, 0.5f},
      {"the tab to its top", false, 40, 0.12f},
  };
  for (const Row& r : rows) {
    DockRig rig;
    HeadlessUi ui(1100, 700, app::testing::vessarin_fonts());
    const auto draw = rig.drawer();
    ExtensionDockEntry& e = rig.docks[0];
    e.dock.open = r.grip;
    for (int i = 0; i < 30; ++i) ui.frame(draw);
    ASSERT_TRUE(e.dock.handle_rect) << r.what;
    float x = (e.dock.handle_rect->x0 + e.dock.handle_rect->x1) / 2;
    float y = (e.dock.handle_rect->y0 + e.dock.handle_rect->y1) / 2;
    if (r.grip) {
      ASSERT_TRUE(e.dock.panel_rect) << r.what;
      std::tie(x, y) = grip_centre(e);
    }
    drag(ui, draw, x, y, r.to_y);
    EXPECT_NEAR(e.anchor(), r.anchor, 1e-4) << r.what;
    // Checked apart from anchor(), which corrects what it reads (NaN comes out as 0.22) and so
    // could hide a bad stored ratio.
    EXPECT_NEAR(e.dock.anchor_ratio, r.anchor, 1e-4) << r.what << ": stored beyond the range";
    EXPECT_EQ(e.open(), r.grip) << r.what;
    EXPECT_TRUE(e.docked()) << r.what;
  }
}

TEST(ExtensionDocks, AMoveOfLessThanTwoThousandthsOfTheSeamKeepsTheAnchor) {
  // A seam 2000 points high, so a thousandth of it is two whole points (the
  // toolkit rounds the pointer to whole points).
  DockRig rig;
  rig.frame.seam = ui::Rect{720, 40, 1100, 2040};
  rig.frame.screen = ui::Rect{0, 0, 1100, 2100};
  HeadlessUi ui(1100, 2100, app::testing::vessarin_fonts());
  const auto draw = rig.drawer();
  ExtensionDockEntry& e = rig.docks[0];
  e.dock.open = true;
  for (int i = 0; i < 30; ++i) ui.frame(draw);
  const auto [x, y] = grip_centre(e);
  ui.move(x, y);
  ui.frame(draw);
  ui.press();
  ui.frame(draw);
  ui.move(x, y + 200);
  ui.frame(draw);
  const float moved = e.dock.anchor_ratio;
  EXPECT_NEAR(moved, 0.16f + 0.1f, 1e-3);
  // Two points are 2 / 2000 = 0.001, under the 0.002 threshold, so the stored ratio must not
  // change at all.
  ui.move(x, y + 202);
  ui.frame(draw);
  EXPECT_FLOAT_EQ(e.dock.anchor_ratio, moved) << "a move of 0.001 changed the anchor";
  // Now five points from the last stored position, 0.0025, so the anchor follows by the full
  // distance. The two points ignored before still count, because the comparison is with the stored
  // ratio and not with the previous frame.
  ui.move(x, y + 205);
  ui.frame(draw);
  EXPECT_NEAR(e.dock.anchor_ratio, moved + 0.0025f, 1e-4);
  ui.release();
  ui.frame(draw);
}

TEST(ExtensionDocks, AnAnchorThatIsNotANumberReadsAsTwentyTwoHundredthsOfTheSeam) {
  DockRig rig;
  HeadlessUi ui(1100, 700, app::testing::vessarin_fonts());
  const auto draw = rig.drawer();
  // NaN fails every ordered comparison, so a plain clamp can pass it through; it has to be
  // replaced by a number.
  rig.docks[0].dock.anchor_ratio = NAN;
  EXPECT_FLOAT_EQ(rig.docks[0].anchor(), 0.22f);
  ui.frame(draw);
  ASSERT_TRUE(rig.docks[0].dock.handle_rect);
  const ui::Rect tab = *rig.docks[0].dock.handle_rect;
  EXPECT_NEAR((tab.y0 + tab.y1) / 2, 40 + 650 * 0.22f, 0.5f);
  // Opened, its panel grows from there too.
  rig.docks[0].dock.open = true;
  for (int i = 0; i < 30; ++i) ui.frame(draw);
  ASSERT_TRUE(rig.docks[0].dock.panel_rect);
  // grip_centre takes its height from the tab's rect, so this compares the tab before and after
  // opening: the panel must not shift it.
  EXPECT_EQ(grip_centre(rig.docks[0]).second, (tab.y0 + tab.y1) / 2);
}

TEST(ExtensionDocks, ASeamThatShrinksToNothingDuringADragKeepsTheAnchorInRange) {
  DockRig rig;
  HeadlessUi ui(1100, 700, app::testing::vessarin_fonts());
  const auto draw = rig.drawer();
  ui.frame(draw);
  ASSERT_TRUE(rig.docks[0].dock.handle_rect);
  const ui::Rect tab = *rig.docks[0].dock.handle_rect;
  const float x = (tab.x0 + tab.x1) / 2, y = (tab.y0 + tab.y1) / 2;
  ui.move(x, y);
  ui.frame(draw);
  ui.press();
  ui.frame(draw);
  ui.move(x, y + 60);
  ui.frame(draw);
  // Top and bottom are both 300, so the height is 0. A drag ratio is a distance over that height
  // and would become infinite or NaN without a guard. The moves below land on both sides of y =
  // 300.
  rig.frame.seam = ui::Rect{720, 300, 1100, 300};
  for (float to : {y + 120, 600.0f, 0.0f}) {
    ui.move(x, to);
    ui.frame(draw);
    EXPECT_TRUE(std::isfinite(rig.docks[0].dock.anchor_ratio)) << to;
    EXPECT_GE(rig.docks[0].dock.anchor_ratio, 0.12f) << to;
    EXPECT_LE(rig.docks[0].dock.anchor_ratio, 0.5f) << to;
  }
  ui.release();
  ui.frame(draw);
}

TEST(ExtensionDocks, ALockedPanelStaysOpenOnAClickAwayAndItsCloseButtonStillClosesIt) {
  DockRig rig;
  HeadlessUi ui(1100, 700, app::testing::vessarin_fonts());
  const auto draw = rig.drawer();
  ui.frame(draw);
  ASSERT_TRUE(rig.docks[0].dock.handle_rect);
  const ui::Rect handle = *rig.docks[0].dock.handle_rect;
  ui.click((handle.x0 + handle.x1) / 2, (handle.y0 + handle.y1) / 2, draw);
  ASSERT_TRUE(rig.docks[0].open());
  for (int i = 0; i < 30; ++i) ui.frame(draw);
  ASSERT_TRUE(rig.docks[0].dock.panel_rect);
  EXPECT_TRUE(has_text(ui.texts(), "hello body")) << ::testing::PrintToString(ui.texts());
  rig.docks[0].dock.locked = true;
  ui.click(100, 650, draw);
  EXPECT_TRUE(rig.docks[0].open());
  // The header's first button, right of the title.
  const ui::Rect panel = *rig.docks[0].dock.panel_rect;
  // The panel's right edge less an 8 point margin and the width of the button row is the row's
  // left edge; 11 more reaches into the first button.
  const float close_x = panel.x1 - 8 - dockable_overlay::header_buttons_width() + 11;
  ui.move(close_x, panel.y0 + 18);
  // The pointer rests for three frames so that the hover label shows. Finding it proves the
  // computed x is on the close button; otherwise a miss would look like a button that does
  // nothing.
  for (int i = 0; i < 3; ++i) ui.frame(draw);
  ASSERT_TRUE(has_text(ui.texts(), "Close Pulse0")) << ::testing::PrintToString(ui.texts());
  ui.click(close_x, panel.y0 + 18, draw);
  EXPECT_FALSE(rig.docks[0].open());
}

TEST(ExtensionDocks, HeaderClicksWaitForThePanelToOpenAndUndockingPlacesTheFabBesideTheTab) {
  DockRig rig;
  HeadlessUi ui(1100, 700, app::testing::vessarin_fonts());
  const auto draw = rig.drawer();
  ui.frame(draw);
  const ui::Rect handle = *rig.docks[0].dock.handle_rect;
  ui.click((handle.x0 + handle.x1) / 2, (handle.y0 + handle.y1) / 2, draw);
  ASSERT_TRUE(rig.docks[0].open());
  // Part-way open: a press away does nothing yet.
  ui.frame(draw);
  ui.move(100, 650);
  ui.frame(draw);
  ui.press();
  ui.frame(draw);
  ui.release();
  EXPECT_TRUE(rig.docks[0].open());
  for (int i = 0; i < 30; ++i) ui.frame(draw);
  // Undock from the header's third button.
  const ui::Rect panel = *rig.docks[0].dock.panel_rect;
  const ui::Rect tab = *rig.docks[0].dock.handle_rect;
  const float dock_x = panel.x1 - 8 - dockable_overlay::header_buttons_width() + 11 + 2 * 24;
  ui.move(dock_x, panel.y0 + 18);
  for (int i = 0; i < 3; ++i) ui.frame(draw);
  ASSERT_TRUE(has_text(ui.texts(), "Undock Pulse0 into a movable FAB")) << ::testing::PrintToString(ui.texts());
  ui.click(dock_x, panel.y0 + 18, draw);
  ASSERT_FALSE(rig.docks[0].docked());
  EXPECT_TRUE(rig.docks[0].open());
  ASSERT_TRUE(rig.docks[0].dock.fab);
  // The FAB's place comes from the tab, whose rect was copied before the click: 66 points left of
  // its left edge, 15 above its middle.
  EXPECT_FLOAT_EQ(rig.docks[0].dock.fab->first, tab.x0 - 66);
  EXPECT_FLOAT_EQ(rig.docks[0].dock.fab->second, (tab.y0 + tab.y1) / 2 - 15);
  // The entry was undocked at the end of the draw before, so one more frame is needed to draw the
  // FAB and set fab_rect.
  ui.frame(draw);
  ASSERT_TRUE(rig.docks[0].dock.fab_rect);
  EXPECT_TRUE(has_text(ui.texts(), "PUL")) << ::testing::PrintToString(ui.texts());
  // Dragged back near the seam and released there: docked again, open.
  const ui::Rect fab = *rig.docks[0].dock.fab_rect;
  float x = (fab.x0 + fab.x1) / 2, y = (fab.y0 + fab.y1) / 2;
  ui.move(x, y);
  ui.frame(draw);
  ui.press();
  ui.frame(draw);
  // Moves x alone, in steps of 20, until the pointer reaches the seam's left edge. With y fixed,
  // the last check can compute the new anchor from it as (y - 40) / 650.
  while (x < 720) {
    x += 20;
    ui.move(x, y);
    ui.frame(draw);
  }
  EXPECT_TRUE(has_text(ui.texts(), "Release to dock Pulse0 on the agent seam")) << ::testing::PrintToString(ui.texts());
  ui.release();
  ui.frame(draw);
  ui.frame(draw);
  EXPECT_TRUE(rig.docks[0].docked());
  EXPECT_TRUE(rig.docks[0].open());
  EXPECT_NEAR(rig.docks[0].dock.anchor_ratio, (y - 40) / 650, 1e-4);
}

TEST(ExtensionDocks, AFabDroppedByTheSeamsBottomDocksAtHalfItsHeight) {
  DockRig rig;
  rig.docks[0].dock.attached = false;
  // At y = 640 the FAB lies about (640 - 40) / 650 = 0.92 down the seam, well past the 0.5 limit
  // the drop is held to.
  rig.docks[0].dock.fab = DockPoint{500, 640};
  HeadlessUi ui(1100, 700, app::testing::vessarin_fonts());
  const auto draw = rig.drawer();
  ui.frame(draw);
  ASSERT_TRUE(rig.docks[0].dock.fab_rect);
  const ui::Rect fab = *rig.docks[0].dock.fab_rect;
  float x = (fab.x0 + fab.x1) / 2;
  const float y = (fab.y0 + fab.y1) / 2;
  ui.move(x, y);
  ui.frame(draw);
  ui.press();
  ui.frame(draw);
  while (x < 720) {
    x += 20;
    ui.move(x, y);
    ui.frame(draw);
  }
  ui.release();
  ui.frame(draw);
  ui.frame(draw);
  ASSERT_TRUE(rig.docks[0].docked());
  EXPECT_FLOAT_EQ(rig.docks[0].dock.anchor_ratio, 0.5f);
}

TEST(ExtensionDocks, AClickedActionRunsThroughTheHostAtTheEndOfThePass) {
  DockRig rig;
  HeadlessUi ui(1100, 700, app::testing::vessarin_fonts());
  const auto draw = rig.drawer();
  ui.frame(draw);
  // Set by hand in place of a click. One draw must carry it through the host to show_panel and
  // clear it, so that the next frame does not run it again.
  rig.docks[0].pending_action = ext::ExtAction{ext::ExtAction::ShowPanel{"missions"}};
  ui.frame(draw);
  EXPECT_EQ(rig.window->panels, std::vector<std::string>{"missions"});
  EXPECT_FALSE(rig.docks[0].pending_action);
}

TEST(ExtensionDocks, AWindowSmallerThanAFabStillPlacesIt) {
  DockRig rig;
  rig.docks[0].dock.attached = false;
  // With a window of 40 by 20 there is no room for the FAB, so limits computed from the screen
  // size can cross; its rect must still come out finite.
  rig.frame.screen = ui::Rect{0, 0, 40, 20};
  rig.frame.seam = ui::Rect{};
  HeadlessUi ui(40, 20, app::testing::vessarin_fonts());
  const auto draw = rig.drawer();
  ui.frame(draw);
  ASSERT_TRUE(rig.docks[0].dock.fab_rect);
  EXPECT_TRUE(dockable_overlay::finite(*rig.docks[0].dock.fab_rect));
  rig.docks[0].dock.open = true;
  for (int i = 0; i < 20; ++i) ui.frame(draw);
  EXPECT_TRUE(rig.docks[0].open());
}

}  // namespace
}  // namespace vessarin::app::extension_dockable
