// The real program under a private Xvfb with a project open: the activity
// bar's foot (read from the program's frame report): the gear opens
// Settings, the bubble the report window, and with the agent panel hidden
// (Alt+A) the profile button still opens its menu and its Account Manager.
// The items themselves are offered only for the side-bar views a build
// holds; the headless activity bar tests cover them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <signal.h>

#include <algorithm>
#include <string>

#include "main/shell/shell_state.hpp"
#include "main/sidebar/activity_button.hpp"
#include "settings/settings.hpp"
#include "support/files.hpp"
#include "support/window_test_support.hpp"
#include "support/x11_harness.hpp"

namespace vessarin::app::testing {
namespace {

constexpr int kItemX = static_cast<int>(kActivityBarWidth / 2);

class SidebarGui : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    REQUIRE_PEER("import");
    REQUIRE_PEER("xdotool");
    x_ = Xvfb::start();
    ASSERT_NE(x_, nullptr) << "Xvfb did not start";
    stdfs::create_directories(home_.path() / "proj");
    stdfs::create_directories(config_dir());
  }
  void TearDown() override { stop(); }
  void stop() {
    if (!app_) return;
    ::kill(app_->pid(), SIGTERM);
    EXPECT_TRUE(app_->wait(15s));
    app_.reset();
  }
  void launch() {
    watch_.reset();
    app_ = start_vessarin_on(*x_, home_.path() / "proj", isolated_env(home_.path()), &watch_);
    ASSERT_NE(app_, nullptr);
    follow_ = FrameWatches::follow(app_->pid(), watch_);
    xdo_ = XDo(x_->display());
    window_ = xdo_.window_of_pid(app_->pid());
    ASSERT_TRUE(window_) << "no window";
    // The window is ready once the activity bar draws the Projects home's
    // item and the foot's bubble (the splash draws texts too, elsewhere).
    ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
      return std::count_if(f.texts.begin(), f.texts.end(), [](const ReportedText& t) {
               return t.rect.x1 < kActivityBarWidth && t.rect.y0 > 40;
             }) >= 2;
    })) << "the activity bar was not drawn";
  }
  stdfs::path config_dir() const { return home_.path() / ".config" / "vessarin"; }
  std::string name() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  // The centres of the glyphs drawn in the activity bar, top to bottom: the
  // items of the views this build holds, then the feedback bubble at the
  // foot (the gear is painted, the profile button has no text).
  std::vector<int> activity_glyph_rows() const {
    std::vector<int> out;
    const auto f = watch_.last();
    if (!f) return out;
    for (const ReportedText& t : f->texts) {
      if (t.rect.x1 < kActivityBarWidth && t.rect.y0 > 40) out.push_back(static_cast<int>((t.rect.y0 + t.rect.y1) / 2));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  void click(int x, int y) {
    const auto before = watch_.input();
    ASSERT_TRUE(xdo_.click(*window_, x, y));
    EXPECT_TRUE(watch_.wait_for_input_past(before + 1)) << "no frame handled the click at " << x << "," << y;
  }

  std::unique_ptr<Xvfb> x_;
  XDo xdo_{""};
  TempDir home_{"sidebar-gui-home"};
  FrameWatch watch_;  // outlives the program, whose output it reads
  std::unique_ptr<platform::ChildProcess> app_;
  FrameWatches::Entry follow_;  // the chords wait on the program's frames
  std::optional<std::string> window_;
};

TEST_F(SidebarGui, TheFootOpensSettingsTheReportWindowAndTheProfileMenuWithThePanelHidden) {
  ASSERT_NO_FATAL_FAILURE(launch());
  const std::vector<int> rows = activity_glyph_rows();
  ASSERT_GE(rows.size(), 2u);
  const std::optional<int> bubble_y = rows.back();
  ASSERT_NO_FATAL_FAILURE(click(kItemX, *bubble_y));
  EXPECT_TRUE(watch_.wait_for(shows("Report & feedback"))) << "the report window did not open";
  stop();

  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_NO_FATAL_FAILURE(click(kItemX, *bubble_y + 36));  // the gear, 8 points below
  EXPECT_TRUE(watch_.wait_for(shows("Settings"))) << "the gear did not open Settings";
  stop();

  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(xdo_.focus(*window_));
  ASSERT_TRUE(xdo_.chord("alt", "a"));
  ASSERT_TRUE(eventually([&] {
    const nlohmann::json j =
        nlohmann::json::parse(vessarin::testing::read_text(config_dir() / "settings.json"), nullptr, false);
    return j.is_object() && !j.value("agent_panel_visible", true);
  }, 20s)) << "Alt+A did not hide the agent panel";
  // 14 to the bubble's top, 8 between, 12 to the profile button's centre.
  const std::optional<int> profile_y = *bubble_y - 34;
  ASSERT_NO_FATAL_FAILURE(click(kItemX, *profile_y));
  const auto menu = watch_.wait_for(shows("Account Manager"));
  ASSERT_TRUE(menu) << "the profile menu did not open";
  std::optional<ui::Rect> entry;
  for (const ReportedText& t : menu->texts) {
    if (t.text == "Account Manager") entry = t.rect;
  }
  ASSERT_TRUE(entry);
  ASSERT_NO_FATAL_FAILURE(click(static_cast<int>((entry->x0 + entry->x1) / 2), static_cast<int>((entry->y0 + entry->y1) / 2)));
  // The manager's models section.
  EXPECT_TRUE(watch_.wait_for(shows("Models"))) << "the Account Manager did not open";
  (void)x_->grab(artifacts_dir() / (name() + "-accounts.png"));
}

}  // namespace
}  // namespace vessarin::app::testing
