// The seam dockables under a private Xvfb, through the probe scene
// "dockables" (the real docks pass over a stand-in agent panel): a FAB
// dragged near the seam shows the snap preview and docks where it is
// dropped, with its place in settings.json; a click away closes an open
// dockable unless it is locked; the settings tab's switches write
// settings.json. Every step waits for the frame that handled it.
#include <gtest/gtest.h>

#include <cmath>

#include "support/probe_fixture.hpp"

namespace vessarin::app::testing {
namespace {

class DockablesGui : public ProbeFixture {
 protected:
  stdfs::path settings_file() const { return home_.path() / ".config" / "vessarin" / "settings.json"; }

  void write_settings(const nlohmann::json& j) {
    stdfs::create_directories(settings_file().parent_path());
    ASSERT_TRUE(fs::write_file_atomic(settings_file(), j.dump()).ok());
  }

  // A key of settings.json as jq reads it.
  std::string jq(const std::string& key) {
    platform::ProcessSpec spec;
    spec.argv = {"jq", "-c", "." + key, settings_file().string()};
    spec.timeout = 20s;
    auto r = platform::run_process(spec);
    if (!r.ok() || !r->success()) return "";
    std::string out = r->stdout_text;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  bool start(std::vector<std::string> extra = {}) {
    // A live clock: the docks animate open and closed.
    std::vector<std::string> args{"--scene", "dockables", "--size", "1100x700", "--clock", "live", "--hold"};
    args.insert(args.end(), extra.begin(), extra.end());
    p_ = probe(args);
    if (!p_ || !p_->wait_for_type("dockables", 20s)) return false;
    win_ = window_of(*p_);
    return !win_.empty() && xdo_->focus(win_);
  }

  nlohmann::json last() const {
    const auto lines = p_->of_type("dockables");
    return lines.empty() ? nlohmann::json::object() : lines.back().json;
  }
  // The count of lines so far: a later wait looks at the lines after it.
  std::size_t mark() const { return p_->lines().size(); }
  // Waits for a "dockables" line from `from` on for which `pred` holds.
  bool wait_line(const std::function<bool(const nlohmann::json&)>& pred, std::size_t from = 0) {
    return p_->wait_for(
        [&](const std::vector<ProbeProcess::Line>& ls) {
          for (std::size_t i = from; i < ls.size(); ++i)
            if (ls[i].json.value("type", "") == "dockables" && pred(ls[i].json)) return true;
          return false;
        },
        20s);
  }
  static ui::Rect rect(const nlohmann::json& r) {
    return ui::Rect{r[0].get<float>(), r[1].get<float>(), r[2].get<float>(), r[3].get<float>()};
  }
  static std::pair<int, int> centre(const ui::Rect& r) {
    return {static_cast<int>(std::lround((r.x0 + r.x1) / 2)), static_cast<int>(std::lround((r.y0 + r.y1) / 2))};
  }
  // One input event handled by a frame.
  bool step(std::vector<std::string> args) {
    FrameWatch& frames = p_->frames();
    const auto before = frames.input();
    return xdo_->run(std::move(args)) && frames.wait_for_input_past(before).has_value();
  }
  // Clicks the centre of `r` and waits for the frame after the release.
  bool click(const ui::Rect& r) {
    const auto [x, y] = centre(r);
    return xdo_->click(win_, x, y);
  }
  // The Alpha panel at its full size (its open animation over), in a line
  // from `from` on.
  bool alpha_fully_open(std::size_t from) {
    return wait_line(
        [](const nlohmann::json& j) {
          const auto& a = j["alpha"];
          if (a["open"] != true || !a["panel"].is_array()) return false;
          // 420 x 357.5 left of the seam, 72 % of it above the anchor.
          const ui::Rect r = rect(a["panel"]);
          return std::fabs(r.x0 - 262) < 0.1f && std::fabs(r.y0 - 42.6f) < 0.1f && std::fabs(r.y1 - 400.1f) < 0.1f;
        },
        from);
  }

  std::unique_ptr<ProbeProcess> p_;
  std::string win_;
};

TEST_F(DockablesGui, ADraggedFabShowsTheSnapPreviewAndDocksWhereItIsDropped) {
  write_settings({{"learning_attached", false},
                  {"learning_fab_pos", {200, 300}},
                  {"terminal_dock_anchor_y", 0.7},
                  {"debug_dock_anchor_y", 0.15}});
  ASSERT_TRUE(start()) << (p_ ? p_->stderr_text() : "");
  ASSERT_TRUE(wait_line([](const nlohmann::json& j) { return j["alpha"]["fab_rect"].is_array(); }))
      << probe_lines_text(*p_);
  const ui::Rect seam = rect(last()["seam"]);
  const ui::Rect fab = rect(last()["alpha"]["fab_rect"]);
  EXPECT_EQ(fab, (ui::Rect{200, 300, 256, 330}));
  auto before = grab_window(x_->display(), win_, name() + "-before.png");
  ASSERT_TRUE(before);
  const auto [fx, fy] = centre(fab);
  ASSERT_TRUE(xdo_->pointer_to(win_, fx, fy));
  ASSERT_TRUE(step({"mousedown", "1"}));
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(step({"mousemove_relative", "--sync", "--", "40", "8"}));
  ASSERT_TRUE(wait_line([](const nlohmann::json& j) { return j["snap"] == true; })) << probe_lines_text(*p_);
  // The preview's ghost tab on the seam, in the window itself.
  const ui::Rect dragged = rect(last()["alpha"]["fab_rect"]);
  const float drop_y = (dragged.y0 + dragged.y1) / 2;
  auto during = grab_window(x_->display(), win_, name() + "-snap.png");
  ASSERT_TRUE(during);
  const int gx = static_cast<int>(seam.x0) - 20, gy = static_cast<int>(drop_y);
  const Rgb was = pixel(*before, gx, gy), now = pixel(*during, gx, gy);
  EXPECT_GT(std::abs(now.r - was.r) + std::abs(now.g - was.g) + std::abs(now.b - was.b), 30)
      << "no ghost tab at " << gx << "," << gy;
  ASSERT_TRUE(step({"mouseup", "1"}));
  const float expected = (drop_y - seam.y0) / seam.height();
  ASSERT_TRUE(wait_line([&](const nlohmann::json& j) {
    const auto& a = j["alpha"];
    return a["attached"] == true && a["open"] == true && std::fabs(a["anchor"].get<float>() - expected) < 1e-3f;
  })) << probe_lines_text(*p_);
  // The handle stands where the FAB was dropped, and the place is saved.
  const ui::Rect handle = rect(last()["alpha"]["handle"]);
  EXPECT_NEAR((handle.y0 + handle.y1) / 2, drop_y, 1.0f);
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return jq("learning_attached") == "true"; }));
  EXPECT_NEAR(std::stof(jq("learning_dock_anchor_y")), expected, 1e-3f);
  p_->command("close");
  ASSERT_TRUE(p_->child().wait(15s));
}

TEST_F(DockablesGui, AClickAwayClosesAnOpenDockableUnlessItIsLocked) {
  ASSERT_TRUE(start()) << (p_ ? p_->stderr_text() : "");
  ASSERT_TRUE(wait_line([](const nlohmann::json& j) { return j["alpha"]["handle"].is_array(); }));
  const ui::Rect handle = rect(last()["alpha"]["handle"]);
  std::size_t from = mark();
  ASSERT_TRUE(click(handle));
  ASSERT_TRUE(alpha_fully_open(from)) << probe_lines_text(*p_);
  from = mark();
  ASSERT_TRUE(xdo_->click(win_, 100, 600));
  ASSERT_TRUE(wait_line([](const nlohmann::json& j) { return j["alpha"]["open"] == false; }, from));
  // Open again and lock it: the header's second button.
  from = mark();
  ASSERT_TRUE(click(handle));
  ASSERT_TRUE(alpha_fully_open(from)) << probe_lines_text(*p_);
  const ui::Rect panel = rect(last()["alpha"]["panel"]);
  const int lock_x = static_cast<int>(panel.x0 + std::max(8.0f, 8 + panel.width() - 16 - 70) + 24 + 11);
  const int lock_y = static_cast<int>(panel.y0 + 8 + 11);
  // Placing the pointer is not a motion the window sees; moving it on is
  // (twice: the tooltip shows from its second frame).
  ASSERT_TRUE(xdo_->pointer_to(win_, lock_x - 2, lock_y));
  ASSERT_TRUE(step({"mousemove_relative", "--sync", "1", "0"}));
  ASSERT_TRUE(step({"mousemove_relative", "--sync", "1", "0"}));
  ASSERT_TRUE(p_->frames().wait_for(shows("Lock open \u2014 keep Alpha expanded when clicking away")))
      << p_->frames().last()->all_text() << " at " << lock_x << "," << lock_y << probe_lines_text(*p_);
  from = mark();
  ASSERT_TRUE(xdo_->click(win_, lock_x, lock_y));
  ASSERT_TRUE(wait_line([](const nlohmann::json& j) { return j["alpha"]["locked"] == true; }, from));
  // The click returns after the frames that handled its press and release.
  ASSERT_TRUE(xdo_->click(win_, 100, 600));
  EXPECT_EQ(last()["alpha"]["open"], true);
  EXPECT_EQ(last()["alpha"]["locked"], true);
  p_->command("close");
  ASSERT_TRUE(p_->child().wait(15s));
}

TEST_F(DockablesGui, TheSettingsTabsSwitchesWriteSettingsJsonAtOnce) {
  write_settings({{"terminal_dock_anchor_y", 0.6}});
  ASSERT_TRUE(start()) << (p_ ? p_->stderr_text() : "");
  ASSERT_TRUE(wait_line([](const nlohmann::json& j) { return j["tab"]["handle"].is_array(); }));
  ASSERT_TRUE(click(rect(last()["tab"]["handle"])));
  ASSERT_TRUE(wait_line([](const nlohmann::json& j) { return j["tab"]["popper"].is_array(); }));
  const ui::Rect popper = rect(last()["tab"]["popper"]);
  ASSERT_TRUE(p_->frames().wait_for(shows("Compact tabs")));
  const auto frame = p_->frames().last();
  ASSERT_TRUE(frame);
  // One switch per dockable of this build (no Performance dock), and the
  // compact one.
  const std::string shown = frame->text_in(popper);
  EXPECT_NE(shown.find("Console"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Debug"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Learning"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Performance"), std::string::npos) << shown;
  const auto compact = frame->word_in(popper, "Compact", "tabs");
  ASSERT_TRUE(compact) << shown;
  ASSERT_TRUE(xdo_->click(win_, compact->first, compact->second));
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return jq("dockable_tabs_compact") == "true"; }));
  const auto debug = frame->word_in(popper, "Debug");
  ASSERT_TRUE(debug);
  ASSERT_TRUE(xdo_->click(win_, debug->first, debug->second));
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return jq("debug_dockable_enabled") == "false"; }));
  EXPECT_EQ(jq("dockable_tabs_compact"), "true");
  // A click 30 points left of the popper closes it.
  ASSERT_TRUE(xdo_->click(win_, static_cast<int>(popper.x0) - 30, static_cast<int>(popper.y0) + 40));
  ASSERT_TRUE(wait_line([](const nlohmann::json& j) { return j["tab"]["open"] == false; }));
  p_->command("close");
  ASSERT_TRUE(p_->child().wait(15s));
}

}  // namespace
}  // namespace vessarin::app::testing
