// The Learning dock in the real program on a private Xvfb, with the dock
// switched on in settings.json: Ctrl+Shift+P "Learning: Open Center" opens
// its panel, "memory" in its search leaves one card, and its "Start tour"
// closes the panel and starts the tour under the dim. Every step waits for
// drawn frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/panel_screen.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace {

class LearningDockRoad : public PanelScreenTest {
 protected:
  stdfs::path project() const { return home_.path() / "shop"; }
};

TEST_F(LearningDockRoad, ThePaletteOpensTheDockWhoseCardStartsTheTour) {
  REQUIRE_PEER("git");
  // Past the one-time repair that switches the dockables but the Console off.
  write_settings(R"("learning_dockable_enabled": true, "dockable_console_only_default_migrated": true)");
  stdfs::create_directories(project());
  ASSERT_TRUE(fs::write_file_atomic(project() / "README.md", "# shop\n").ok());
  ASSERT_NO_FATAL_FAILURE(init_staged_repository(project()));
  ASSERT_NO_FATAL_FAILURE(start(project()));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());

  ASSERT_NO_FATAL_FAILURE(chord("ctrl+shift", "p"));
  ASSERT_TRUE(wait_for_text("Type a command\u2026"));
  ASSERT_NO_FATAL_FAILURE(type("Learning: Open Center"));
  ASSERT_TRUE(wait_for_text("Learning: Open Center"));
  ASSERT_TRUE(input().burst({"key", "Return"}));
  const auto opened = wait_for_text("Interactive walkthroughs dim the app");
  if (!opened) (void)x_->grab(artifacts_dir() / (name() + "-open.png"));
  ASSERT_TRUE(opened) << "the Learning panel did not open";
  // The first cards; the third lies below them in the list's scroll area.
  const bool listed = wait_for_text("Link your xAI Grok", 20s) && wait_for_text("Find your way around", 5s);
  if (!listed) (void)x_->grab(artifacts_dir() / (name() + "-listed.png"));
  ASSERT_TRUE(listed) << "the cards are not listed";

  // The search box: "memory" leaves the one card. The panel slides in, so
  // its field is clicked once two frames in a row drew it at one place.
  std::optional<ui::Rect> field_before = run_starting("Search tours");
  for (int i = 0; i < 200; ++i) {
    nudge();  // returns after the frame that handled the move
    const std::optional<ui::Rect> now = run_starting("Search tours");
    if (now && field_before && *now == *field_before) break;
    field_before = now;
  }
  ASSERT_TRUE(field_before) << "no search field";
  click(static_cast<int>(field_before->x0 + 6), static_cast<int>((field_before->y0 + field_before->y1) / 2));
  ASSERT_NO_FATAL_FAILURE(type("memory"));
  const bool filtered = watch_.wait_for([](const ReportedFrame& f) {
    const std::string t = squeeze_spaces(f.all_text());
    // (the composer names "Connect a model" too: the card's description tells)
    return t.find("Meet the project brain") != std::string::npos && t.find("Link your xAI Grok") == std::string::npos;
  }).has_value();
  if (!filtered) (void)x_->grab(artifacts_dir() / (name() + "-search.png"));
  ASSERT_TRUE(filtered) << "the search did not filter the cards";

  // "Start tour": the panel closes and the tour's card shows.
  // (the button's run may join the step count beside it)
  ASSERT_TRUE(wait_for_text("Start tour"));
  const std::optional<ui::Rect> start_button = run_starting("Start tour");
  ASSERT_TRUE(start_button);
  click(static_cast<int>(start_button->x0 + 20), static_cast<int>((start_button->y0 + start_button->y1) / 2));
  ASSERT_TRUE(wait_for_text("1 / 2")) << "the tour did not start";
  EXPECT_TRUE(wait_for_text("Click Memory on the activity rail"));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    return f.all_text().find("Interactive walkthroughs dim the app") == std::string::npos;
  })) << "the Learning panel stayed open";
}

}  // namespace
}  // namespace vessarin::app::testing
