// The Timeline pane over 2,000 generated entries in the real window stack
// under a private Xvfb (vessarin-ui-probe's "timeline_pane" scene): wheel
// scrolling upwards brings unmeasured rows near the view; their measurement
// moves the scroll offset so the rows in view stay where they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "support/probe_process.hpp"
#include "support/probe_fixture.hpp"
#include "support/x11_harness.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace {

class TimelinePaneGui : public ProbeFixture {};

// Waits until the scene's frames past the first `from` end in a frame that
// did not ask for a correction (one that does asks for the next frame, which
// applies it) and that `more` holds for those frames.
bool settles(ProbeProcess& p, std::size_t from,
             const std::function<bool(const std::vector<ProbeProcess::Line>&)>& more = {}) {
  return p.wait_for(
      [&](const std::vector<ProbeProcess::Line>& ls) {
        std::vector<ProbeProcess::Line> frames;
        for (const auto& l : ls)
          if (l.json.value("type", "") == "frame") frames.push_back(l);
        if (frames.size() <= from) return false;
        frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(from));
        return !frames.back().json.value("corrected", true) && (!more || more(frames));
      },
      60s);
}

TEST_F(TimelinePaneGui, WheelScrollingKeepsVisibleRowsStillWhileRowsAboveAreMeasured) {
  const stdfs::path fixture = fixture_file({{"count", 2000}, {"start_at_end", true}}, "pane");
  auto p = probe({"--scene", "timeline_pane", "--fixture", fixture.string(), "--size", "820x900", "--hold"});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for_type("frame", 30s, 6)) << p->stderr_text();
  const std::string win = window_of(*p);
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(xdo_->focus(win));
  // Settle at the end (the scene follows it for its first six frames), then
  // wheel upwards in steps, each once the frames of the one before settled.
  ASSERT_TRUE(settles(*p, 6)) << "the pane did not settle at its end";
  for (int step = 0; step < 6; ++step) {
    const std::size_t before = p->of_type("frame").size();
    ASSERT_TRUE(xdo_->click(win, 400, 450, 4));  // returns after the frame that handled the wheel
    ASSERT_TRUE(settles(*p, before, [](const std::vector<ProbeProcess::Line>& fs) {
      return std::any_of(fs.begin(), fs.end(), [](const auto& f) { return f.json.value("wheel", false); });
    })) << "the pane did not settle after wheel step " << step;
  }
  const auto frames = p->of_type("frame");
  ASSERT_GT(frames.size(), 10u);
  // Corrections were made, and the row in the middle stays where it was
  // drawn in the frame of the measurement (no wheel in the frame after).
  std::size_t corrections = 0, checked = 0;
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
    const auto& now = frames[i].json;
    if (!now.value("corrected", false)) continue;
    ++corrections;
    const auto& after = frames[i + 1].json;
    if (after.value("wheel", false) || !now.contains("row") || !after.contains("row") || now["row"] != after["row"])
      continue;
    ++checked;
    EXPECT_NEAR(after["y"].get<float>(), now["y"].get<float>(), 1.5f) << "frame " << now.value("n", 0);
  }
  EXPECT_GT(corrections, 0u);
  std::string dump;
  for (const auto& f : frames) dump += f.json.dump() + "\n";
  EXPECT_GT(checked, 0u) << dump;
  // Scrolled up: far from the end, and only a few rows laid out a frame.
  EXPECT_GT(frames.back().json.value("scroll", 0.0f), 0.0f);
  EXPECT_LT(frames.back().json.value("drawn", 0), 200);
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

}  // namespace
}  // namespace vessarin::app::testing
