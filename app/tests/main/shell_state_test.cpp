// The frame's rules on their own: region ranges that never invert, the agent
// panel's ratio and width rules, settling, input activity, the tied centre
// views, the executable-file rule of the system opener and the screenshot
// file names.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>

#include "main/shell/shell_state.hpp"
#include "system_open/system_open.hpp"
#include "feedback/screenshot_names.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace vessarin::app {
namespace {

// The expected maxima fit the available width less 360, held between each region's minimum and its
// cap of 520 or 1000: 1234 - 360 = 874 for the agent panel, and 500 - 360 = 140 for the side bar.
// Where that falls below the minimum, as with 454 - 360 = 94, the maximum becomes the minimum, so
// the range closes to a point instead of inverting.
TEST(ShellState, RegionRangesNeverInvert) {
  struct Case {
    float available;
    SizeRange side, agent;
  };
  // Zero, NaN and infinity all give the closed minimum range; an infinite width is not read as a
  // very wide window.
  const Case cases[] = {
      {500 - 46, {120, 120}, {380, 380}},  // a 500-point window less the activity bar
      {500, {120, 140}, {380, 380}},
      {1280 - 46, {120, 520}, {380, 874}},
      {3000, {120, 520}, {380, 1000}},
      {0, {120, 120}, {380, 380}},
      {NAN, {120, 120}, {380, 380}},
      {INFINITY, {120, 120}, {380, 380}},
  };
  for (const Case& c : cases) {
    const SizeRange side = side_bar_range(c.available);
    const SizeRange agent = agent_panel_range(c.available);
    EXPECT_LE(side.min, side.max) << c.available;
    EXPECT_LE(agent.min, agent.max) << c.available;
    EXPECT_EQ(side, c.side) << c.available;
    EXPECT_EQ(agent, c.agent) << c.available;
  }
}

TEST(ShellState, AgentRatioAndDesiredWidth) {
  // A ratio that is not finite becomes the default 0.38 rather than the nearest limit, so infinity
  // does not give 0.65. Finite ratios are clamped to 0.15 through 0.65.
  EXPECT_FLOAT_EQ(usable_agent_ratio(NAN), 0.38f);
  EXPECT_FLOAT_EQ(usable_agent_ratio(INFINITY), 0.38f);
  EXPECT_FLOAT_EQ(usable_agent_ratio(-INFINITY), 0.38f);
  EXPECT_FLOAT_EQ(usable_agent_ratio(0.01f), 0.15f);
  EXPECT_FLOAT_EQ(usable_agent_ratio(0.9f), 0.65f);
  // An unusable width has two fallbacks: NaN becomes 1200, while zero is raised to 1.
  EXPECT_FLOAT_EQ(agent_sizing_width(NAN), 1200);
  EXPECT_FLOAT_EQ(agent_sizing_width(0), 1);
  EXPECT_FLOAT_EQ(agent_panel_desired_width(0.5f, 2000), 1000);
  EXPECT_FLOAT_EQ(agent_panel_desired_width(0.2f, 2000), 400);
  EXPECT_FLOAT_EQ(agent_panel_desired_width(0.15f, 1000), 380);  // the minimum
  // The NaN ratio turns into 0.38 first, and 0.38 * 1000 is 380, the same figure as the minimum
  // width.
  EXPECT_FLOAT_EQ(agent_panel_desired_width(NAN, 1000), 380);
  EXPECT_FLOAT_EQ(agent_panel_desired_width(0.65f, 3000), 1000);  // the maximum
}

TEST(ShellState, AgentWidthIsResetOnlyByARealWidthChange) {
  struct Case {
    std::optional<float> remembered, last;
    float width, desired;
    bool dragging, reset;
  };
  // The rows show which rule wins. A drag blocks the reset even when no width is remembered, and a
  // remembered 401 against a desired 400 survives a window change of 100 points.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 1000, 400, false, true},  // nothing remembered yet
      {500, 1000, 1001, 400, false, false},                  // one point wider: kept
      {500, 1000, 1002, 400, false, true},                   // two points: reset
      {401, 1000, 1100, 400, false, false},                  // close to the ratio width: kept
      {500, 1000, 1100, 400, true, false},                   // dragging: never
      {std::nullopt, 1000, 1100, 400, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reset_agent_panel_width(c.remembered, c.last, c.width, c.desired, c.dragging), c.reset)
        << c.width << " " << c.dragging;
  }
}

TEST(ShellState, RatioAfterDragChangesOnlyByMoreThanTwoThousandths) {
  EXPECT_EQ(ratio_after_drag(380, 1000, 0.38f), std::nullopt);
  // 381 / 1000 is 0.381, only 0.001 from the stored 0.38, so no new ratio is given; 383 moves it
  // by 0.003 and passes.
  EXPECT_EQ(ratio_after_drag(381, 1000, 0.38f), std::nullopt);
  ASSERT_TRUE(ratio_after_drag(383, 1000, 0.38f));
  EXPECT_NEAR(*ratio_after_drag(383, 1000, 0.38f), 0.383f, 1e-6);
  // A drag to 900 of 1000 gives 0.9, which is cut to the upper limit of 0.65 before it is
  // returned.
  EXPECT_NEAR(*ratio_after_drag(900, 1000, 0.38f), 0.65f, 1e-6);
  // A stored NaN is replaced by whatever the drag gives.
  EXPECT_TRUE(ratio_after_drag(400, 1000, NAN));
}

TEST(ShellState, GeometryChangesOnlyWhenBothSidesAreKnown) {
  const WindowGeometry a{ui::Rect{0, 0, 100, 100}, 1.0f, true};
  EXPECT_FALSE(geometry_changed(a, a));
  EXPECT_TRUE(geometry_changed(a, {ui::Rect{0, 0, 101, 100}, 1.0f, true}));
  // A missing rectangle is skipped, and a scale 0.0005 away from 1.0 is within the tolerance, so
  // nothing counts as changed.
  EXPECT_FALSE(geometry_changed(a, {std::nullopt, 1.0005f, true}));
  EXPECT_TRUE(geometry_changed(a, {std::nullopt, 1.5f, std::nullopt}));
  EXPECT_TRUE(geometry_changed(a, {std::nullopt, std::nullopt, false}));
  // With nothing known on the first side there is nothing to compare, so a full geometry on the
  // other side is no change.
  EXPECT_FALSE(geometry_changed({}, a));
}

TEST(ShellState, InputActivity) {
  // Each case sets one field on a fresh input, so a passing check shows that this field alone
  // counts as activity.
  ui::FrameInput in;
  EXPECT_FALSE(frame_has_input_activity(in, false));
  EXPECT_TRUE(frame_has_input_activity(in, true));
  ui::FrameInput typed;
  typed.text = "a";
  EXPECT_TRUE(frame_has_input_activity(typed, false));
  ui::FrameInput key;
  key.keys.push_back({ui::Key::A, {}});
  EXPECT_TRUE(frame_has_input_activity(key, false));
  ui::FrameInput held;
  // A button that is merely held counts, with no press or movement in the same frame.
  held.pointer.down[0] = true;
  EXPECT_TRUE(frame_has_input_activity(held, false));
  ui::FrameInput scrolled;
  scrolled.scroll_y = -1;
  EXPECT_TRUE(frame_has_input_activity(scrolled, false));
}

TEST(ShellState, CentreViewsFollowTheSideBar) {
  using C = CentreView;
  using S = SidebarView;
  struct Case {
    C centre;
    S sidebar;
    bool diff, editor;
    C after;
  };
  // The diff flag matters only while Source Control is the side view: with Files the editor stays.
  // The editor flag pulls the centre off the board even though Missions would let the board
  // remain.
  const Case cases[] = {
      {C::Editor, S::SourceControl, true, false, C::SourceControl},
      {C::Editor, S::Files, true, false, C::Editor},
      {C::Board, S::Missions, false, true, C::Editor},
      {C::SourceControl, S::Files, false, false, C::Editor},
      {C::SourceControl, S::SourceControl, false, false, C::SourceControl},
      {C::Board, S::Files, false, false, C::Editor},  // tied view left behind
      {C::Board, S::Missions, false, false, C::Board},
      {C::MemoryCentre, S::Search, false, false, C::Editor},
      {C::Skills, S::Skills, false, false, C::Skills},
      {C::Agents, S::Missions, false, false, C::Editor},
      {C::Projects, S::Search, false, false, C::Projects},
  };
  for (const Case& c : cases) {
    // Order matters: the side bar's choice is applied first, then a centre view tied to another
    // side view falls back to the editor. Projects is not tied and stays beside Search.
    const C got = untie_centre(centre_after_sidebar(c.centre, c.sidebar, c.diff, c.editor), c.sidebar);
    EXPECT_EQ(got, c.after) << static_cast<int>(c.centre) << " " << static_cast<int>(c.sidebar);
  }
}

TEST(ShellState, ExecutablesAreNeverHandedToTheSystemOpener) {
  vessarin::testing::TempDir dir("opener");
  const auto write = [&](const char* name, mode_t mode) {
    // The temporary stream closes at the end of this statement, so the content is written before
    // the mode is set. Setting the mode separately gives the exact bits whatever the process umask
    // is.
    const std::filesystem::path p = dir.path() / name;
    std::ofstream(p) << "x";
    ::chmod(p.c_str(), mode);
    return p;
  };
  struct Case {
    std::filesystem::path path;
    bool executable;
  };
  // Rows with mode 0644 are judged by name alone, in any letter case and with a version after .so.
  // The directory is not an executable file, though directories normally carry execute bits, and
  // neither is a missing path.
  const Case cases[] = {
      {write("tool.EXE", 0644), true},  {write("lib.dll", 0644), true},    {write("lib.so", 0644), true},
      {write("libz.so.1", 0644), true}, {write("x.dylib", 0644), true},   {write("m.wasm", 0644), true},
      {write("fw.bin", 0644), true},    {write("app.desktop", 0644), true}, {write("run.sh", 0755), true},
      {write("notes.pdf", 0644), false}, {write("data.zip", 0644), false}, {dir.path() / "missing.txt", false},
      {dir.path(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_executable_file(c.path), c.executable) << c.path;
  const auto err = SystemOpener().open_with_system(dir.path() / "tool.EXE");
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, "Could not open " + (dir.path() / "tool.EXE").string() +
                      ": executable files are not opened from here");
  // Neither path needs to exist: the answer comes from the extension, whatever its case.
  EXPECT_TRUE(opens_externally("a/Report.PDF"));
  EXPECT_FALSE(opens_externally("a/notes.txt"));
}

// The opener starts on the blocking pool: the call answers at once and a
// start that fails comes back as a notice.
TEST(ShellState, AnOpenerThatCannotStartIsToldAsANotice) {
  vessarin::testing::TempDir dir("opener");
  const std::filesystem::path doc = dir.path() / "notes.pdf";
  std::ofstream(doc) << "x";
  auto told = std::make_shared<Channel<std::string>>();
  const SystemOpener opener(NoticeSink::to_channel(told));
  {
    // PATH names a directory that was never created, so a program looked up by name cannot be
    // found. The starts run on another thread, so the block keeps this in force until both notices
    // have arrived.
    vessarin::testing::ScopedEnv no_path{"PATH", (dir.path() / "empty").string()};
    // An empty result means only that the request was accepted; the failure to start arrives later
    // through the channel.
    EXPECT_EQ(opener.open_with_system(doc), std::nullopt);
    EXPECT_EQ(opener.open_external_link("https://example.invalid/"), std::nullopt);
    std::vector<std::string> notices;
    // Each poll drains the channel into the list, so the two notices may arrive in different
    // polls.
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      while (auto text = told->try_recv()) notices.push_back(*text);
      return notices.size() == 2;
    }));
    // The two starts may finish in either order. Sorting puts the file's notice first, because the
    // slash that begins its path sorts before the h of https.
    std::sort(notices.begin(), notices.end());
    // A reverse search limited to position 0 is a prefix test; the reason after the colon is left
    // open.
    EXPECT_EQ(notices[0].rfind("Could not open " + doc.string() + ": ", 0), 0u) << notices[0];
    EXPECT_EQ(notices[1].rfind("Could not open https://example.invalid/: ", 0), 0u) << notices[1];
  }
  // A refusal is answered at once and starts nothing.
  EXPECT_EQ(opener.open_external_link("file:///etc/passwd"),
            "Could not open file:///etc/passwd: only web and mail links open");
  // Both earlier notices were already taken, so an empty channel shows that the refusal was not
  // also sent as a notice.
  EXPECT_FALSE(told->try_recv());
}

TEST(ShellState, ScreenshotNamesNeverReplaceACaptureOfTheSameSecond) {
  EXPECT_EQ(screenshot_file_name(1700000000, 1), "vessarin-1700000000.png");
  EXPECT_EQ(screenshot_file_name(1700000000, 2), "vessarin-1700000000-2.png");
  EXPECT_EQ(screenshot_file_name(0, 3), "vessarin-0-3.png");
  vessarin::testing::TempDir dir("shots");
  EXPECT_EQ(next_screenshot_path(dir.path(), 5), dir.path() / "vessarin-5.png");
  // The file is created so that the name is taken on disk; the next call for the same second then
  // moves on to suffix 2, and later to 3.
  std::ofstream(dir.path() / "vessarin-5.png") << "x";
  EXPECT_EQ(next_screenshot_path(dir.path(), 5), dir.path() / "vessarin-5-2.png");
  std::ofstream(dir.path() / "vessarin-5-2.png") << "x";
  EXPECT_EQ(next_screenshot_path(dir.path(), 5), dir.path() / "vessarin-5-3.png");
}

TEST(ShellState, FrameTimesKeepTheLast120PositiveFiniteDurations) {
  std::deque<float> t;
  for (double d : {0.0, -1.0, double(NAN), double(INFINITY)}) push_frame_time(t, d);
  EXPECT_TRUE(t.empty());
  // 130 pushes into room for 120 drop the ten oldest from the front, leaving 11 / 1000 = 0.011
  // first and 0.130 last.
  for (int i = 1; i <= 130; ++i) push_frame_time(t, i / 1000.0);
  ASSERT_EQ(t.size(), 120u);
  EXPECT_FLOAT_EQ(t.front(), 0.011f);
  EXPECT_FLOAT_EQ(t.back(), 0.130f);
}

}  // namespace
}  // namespace vessarin::app
