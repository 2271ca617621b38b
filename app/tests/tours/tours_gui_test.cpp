// The guided tours in the real program on a private Xvfb: the palette's
// "Tour: Find your way around" opens Files, Missions and Memory in turn with
// the card beside each item, Next walks to "Finish" and settings.json then
// holds the tour's id once (read with jq); in "Connect a model" a click on
// the spotlit profile button moves the tour on, and closing the account
// manager on its step moves it on once; the card casts its shadow on the dim
// in a dark and a light theme. Every step waits for drawn frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "support/panel_screen.hpp"
#include "support/wait.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace {

class ToursGuiRoad : public PanelScreenTest {
 protected:
  stdfs::path project() const { return home_.path() / "shop"; }

  void open_project() {
    stdfs::create_directories(project() / "src");
    ASSERT_TRUE(fs::write_file_atomic(project() / "src" / "main.rs", "fn main() {}\n").ok());
    ASSERT_NO_FATAL_FAILURE(init_staged_repository(project()));
    ASSERT_NO_FATAL_FAILURE(start(project()));
    ASSERT_NO_FATAL_FAILURE(wait_ready());
    ASSERT_NO_FATAL_FAILURE(focus_window());
  }
  void start_tour(const std::string& title) {
    ASSERT_NO_FATAL_FAILURE(chord("ctrl+shift", "p"));
    ASSERT_TRUE(wait_for_text("Type a command\u2026")) << "the palette did not open";
    ASSERT_NO_FATAL_FAILURE(type("Tour: " + title));
    ASSERT_TRUE(wait_for_text("Tour: " + title));
    ASSERT_TRUE(input().burst({"key", "Return"}));
  }
  // The card's body run: where the card was placed.
  std::optional<ui::Rect> card_text(const std::string& start) {
    if (!wait_for_text(start)) return std::nullopt;
    return run_starting(start);
  }
  // The card's button: the last run that reads exactly `label` (the views
  // behind may show runs that begin alike, "Next action").
  void click_button(const std::string& label) {
    const auto last = watch_.wait_for([&](const ReportedFrame& f) {
      return std::any_of(f.texts.begin(), f.texts.end(), [&](const ReportedText& t) { return t.text == label; });
    });
    ASSERT_TRUE(last);
    std::optional<ui::Rect> at;
    std::string seen;
    for (const ReportedText& t : last->texts) {
      if (t.text == label) at = t.rect;
      if (t.text.find(label) != std::string::npos) seen += "[" + t.text + "]";
    }
    ASSERT_TRUE(at) << "no button " << label << ": " << seen;
    click(static_cast<int>((at->x0 + at->x1) / 2), static_cast<int>((at->y0 + at->y1) / 2));
  }
  void next(const std::string& counter_after) {
    ASSERT_NO_FATAL_FAILURE(click_button("Next"));
    const bool moved = wait_for_text(counter_after).has_value();
    if (!moved) (void)x_->grab(artifacts_dir() / (name() + "-" + counter_after.substr(0, 1) + ".png"));
    ASSERT_TRUE(moved) << counter_after;
  }
};

TEST_F(ToursGuiRoad, FindYourWayAroundWalksTheRealControlsAndIsRecordedOnce) {
  REQUIRE_PEER("git");
  REQUIRE_PEER("jq");
  ASSERT_NO_FATAL_FAILURE(open_project());
  ASSERT_NO_FATAL_FAILURE(start_tour("Find your way around"));
  // Files: the card sits right of the activity bar's item, not centred.
  ASSERT_TRUE(wait_for_text("1 / 5"));
  const std::optional<ui::Rect> files = card_text("The left rail switches major surfaces.");
  ASSERT_TRUE(files);
  EXPECT_LT(files->x0, 500) << "the card is not beside the Files item";
  EXPECT_FALSE(wait_for_text("That control isn't on screen", 1s));
  {
    // The ring: the hole's right edge lies 14 points left of the card, whose
    // texts start 12 points in; there the accent ring stands out from the
    // dim a little to its right, along the item's height.
    nudge();
    const std::optional<ui::RgbaImage> shot = x_->grab(artifacts_dir() / (name() + "-files.png"));
    ASSERT_TRUE(shot);
    const int edge = static_cast<int>(files->x0) - 12 - 14;
    int ring = 0;
    for (int y = 0; y < 400; ++y) {
      int best = 0;
      for (int x = edge - 2; x <= edge + 1; ++x) {
        const Rgb on = pixel(*shot, x, y), off = pixel(*shot, x + 12, y);
        best = std::max(best, std::abs(on.r - off.r) + std::abs(on.g - off.g) + std::abs(on.b - off.b));
      }
      if (best > 90) ++ring;
    }
    EXPECT_GE(ring, 20) << "no ring at x=" << edge;
  }
  ASSERT_NO_FATAL_FAILURE(next("2 / 5"));
  // Missions: beside its item when the build has the view, else the card
  // says it is not on screen.
  const std::optional<ui::Rect> missions = card_text("Missions is open");
  ASSERT_TRUE(missions);
  if (!run_starting("That control isn't on screen")) {
    EXPECT_LT(missions->x0, 500);
  }
  ASSERT_NO_FATAL_FAILURE(next("3 / 5"));
  const std::optional<ui::Rect> memory = card_text("Memory is open");
  ASSERT_TRUE(memory);
  EXPECT_LT(memory->x0, 500) << "the card is not beside the Memory item";
  EXPECT_EQ(settings_jq(".tab"), "\"Memory\"\n");
  ASSERT_NO_FATAL_FAILURE(next("4 / 5"));
  ASSERT_TRUE(card_text("The right column is where you talk to agents."));
  ASSERT_NO_FATAL_FAILURE(next("5 / 5"));
  ASSERT_NO_FATAL_FAILURE(click_button("Finish"));
  ASSERT_TRUE(vessarin::testing::wait_until(
      [&] { return settings_jq(".completed_tour_ids") == "[\"find-your-way\"]\n"; }))
      << settings_jq(".completed_tour_ids");
  // Again to the end: the id is kept once.
  ASSERT_NO_FATAL_FAILURE(start_tour("Find your way around"));
  ASSERT_TRUE(wait_for_text("1 / 5"));
  for (const char* counter : {"2 / 5", "3 / 5", "4 / 5", "5 / 5"}) ASSERT_NO_FATAL_FAILURE(next(counter));
  ASSERT_NO_FATAL_FAILURE(click_button("Finish"));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return f.all_text().find("5 / 5") == std::string::npos; }));
  EXPECT_EQ(settings_jq(".completed_tour_ids"), "[\"find-your-way\"]\n");
}

// The card's shadow in a dark and a light theme: 6 points under the card's
// bottom edge the dim is darker than at the same x well below the shadow.
TEST_F(ToursGuiRoad, TheCardCastsAShadowOnTheDimInDarkAndLightThemes) {
  REQUIRE_PEER("git");
  for (const char* theme : {"hacker", "win95"}) {
    SCOPED_TRACE(theme);
    write_settings(std::string(R"("theme": ")") + theme + "\"");
    ASSERT_NO_FATAL_FAILURE(open_project());
    ASSERT_NO_FATAL_FAILURE(start_tour("Find your way around"));
    ASSERT_TRUE(wait_for_text("1 / 5"));
    ASSERT_TRUE(card_text("The left rail switches major surfaces."));
    ASSERT_TRUE(wait_for_text("Skip tour"));
    nudge();
    const std::optional<ui::Rect> skip = run_starting("Skip tour");
    ASSERT_TRUE(skip);
    const std::optional<ui::RgbaImage> shot = x_->grab(artifacts_dir() / (name() + "-" + theme + ".png"));
    ASSERT_TRUE(shot);
    // Right of "Skip tour" the button row is the card's own fill down to its
    // bottom border; below the border lies the dim.
    const int x = static_cast<int>(skip->x1) + 40;
    const int row = static_cast<int>((skip->y0 + skip->y1) / 2);
    const Rgb fill = pixel(*shot, x, row);
    const auto differs = [](const Rgb& a, const Rgb& b) {
      return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 24;
    };
    int bottom = row;
    while (bottom < row + 80 && !differs(pixel(*shot, x, bottom), fill)) ++bottom;
    ASSERT_LT(bottom, row + 80) << "no card edge under " << fill;
    // The border is one point; the card ends under it.
    const int edge = bottom + 1;
    const auto strip_sum = [&](int y) {
      int sum = 0;
      for (int dx = -20; dx <= 20; ++dx) {
        const Rgb p = pixel(*shot, x + dx, y);
        sum += p.r + p.g + p.b;
      }
      return sum;
    };
    const int under = strip_sum(edge + 6), far = strip_sum(edge + 80);
    EXPECT_LT(under, far) << "no shadow under the card at y=" << edge + 6 << " (x=" << x << ")";
    stop();
  }
}

TEST_F(ToursGuiRoad, ConnectAModelFollowsTheProfileButtonAndTheAccountManager) {
  REQUIRE_PEER("git");
  REQUIRE_PEER("jq");
  ASSERT_NO_FATAL_FAILURE(open_project());
  ASSERT_NO_FATAL_FAILURE(start_tour("Connect a model"));
  ASSERT_TRUE(wait_for_text("1 / 4"));
  ASSERT_TRUE(wait_for_text("Open your profile"));
  // Next waits for the profile button; a click on it moves the tour on.
  ASSERT_NO_FATAL_FAILURE(click_button("Next"));
  EXPECT_FALSE(wait_for_text("2 / 4", 2s));
  // The card lies right of the hole around the button, centred on it: its
  // header's run gives the button's centre (card padding 12, gap 14, hole 6).
  const std::optional<ui::Rect> header = run_starting("Connect a model");
  ASSERT_TRUE(header);
  click(static_cast<int>(header->x0 - 12 - 14 - 6 - 12), static_cast<int>(header->y0 - 12 + 84));
  ASSERT_TRUE(wait_for_text("2 / 4")) << "the profile button did not move the tour on";
  // The profile menu is open with its entry spotlit: a click outside it
  // closes it first, as any popup; the next click on Next moves on.
  ASSERT_TRUE(wait_for_text("Progress & achievements"));
  ASSERT_NO_FATAL_FAILURE(click_button("Next"));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    return f.all_text().find("Progress & achievements") == std::string::npos;
  }));
  if (!wait_for_text("3 / 4", 2s)) {
    ASSERT_NO_FATAL_FAILURE(next("3 / 4"));
  }
  // The account manager opened with the step; its Done closes it and moves
  // the tour on once.
  ASSERT_TRUE(wait_for_text("Connect a provider"));
  ASSERT_TRUE(wait_for_text("Done"));
  {
    const auto last = watch_.last();
    ASSERT_TRUE(last);
    std::optional<ui::Rect> done;
    for (const ReportedText& t : last->texts) {
      if (t.text.size() >= 4 && t.text.compare(t.text.size() - 4, 4, "Done") == 0) done = t.rect;
    }
    ASSERT_TRUE(done) << "no Done button";
    click(static_cast<int>(done->x1 - 12), static_cast<int>((done->y0 + done->y1) / 2));
  }
  ASSERT_TRUE(wait_for_text("4 / 4")) << "closing the account manager did not move the tour on";
  EXPECT_TRUE(wait_for_text("You're set"));
}

}  // namespace
}  // namespace vessarin::app::testing
