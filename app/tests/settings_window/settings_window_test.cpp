// The settings window's frame in headless frames: the category rows in
// display order (a click on each chooses its category), the three ways to
// close it in the same frame, the category kept for the next opening, and
// its size on a low and a narrow screen.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "settings_window/settings_window.hpp"
#include "support/headless_ui.hpp"
#include "ui/modal_chrome.hpp"

namespace vessarin::app::testing {
namespace {

class SettingsWindow : public ::testing::Test {
 protected:
  void start(float width = 1280, float height = 800) {
    ui_.emplace(width, height, vessarin_fonts());
    open_ = true;
    frame();
    frame();  // the window measured its content in the first frame
    frame();
  }
  void frame() {
    ui_->frame([&](ui::Context& ctx) {
      layout_ = draw_settings_window(ctx, open_, category_, [&](ui::Context&, SettingsCategory shown) {
        pages_.push_back(shown);
        ImGui::TextUnformatted("page body");
      });
    });
  }
  void click(const ui::Rect& r) {
    const float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
    ui_->move(x, y);
    frame();
    ui_->press();
    frame();
    ui_->release();
    frame();
  }

  std::optional<HeadlessUi> ui_;
  bool open_ = false;
  SettingsCategory category_ = SettingsCategory::General;
  SettingsWindowLayout layout_;
  std::vector<SettingsCategory> pages_;
};

TEST_F(SettingsWindow, RowsInDisplayOrderEachClickChoosesItsCategory) {
  start();
  struct Row {
    const char* label;
    SettingsCategory category;
    char32_t icon;
  };
  const Row rows[] = {
      {"General", SettingsCategory::General, 0xE6C8},
      {"Account & Cloud", SettingsCategory::AccountCloud, 0xE4C4},
      {"Phone", SettingsCategory::Phone, 0xE1E0},
      {"Agents & Missions", SettingsCategory::AgentsMissions, 0xE762},
      {"Safety", SettingsCategory::Safety, 0xE40C},
      {"Editor", SettingsCategory::Editor, 0xE1BC},
      {"Data & Backup", SettingsCategory::DataBackup, 0xE2A0},
      {"Help", SettingsCategory::Help, 0xE3E8},
      {"About", SettingsCategory::About, 0xE2CE},
  };
  ASSERT_EQ(settings_category_rows().size(), std::size(rows));
  const std::vector<std::string> texts = ui_->texts();
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(settings_category_rows()[i].label, rows[i].label);
    EXPECT_EQ(settings_category_rows()[i].category, rows[i].category);
    EXPECT_EQ(settings_category_rows()[i].icon, rows[i].icon);
    EXPECT_TRUE(has_text(texts, rows[i].label)) << rows[i].label;
    // 26 points each, one under the other, the list's full width.
    const ui::Rect& r = layout_.rows[i];
    EXPECT_FLOAT_EQ(r.height(), kSettingsCategoryRowHeight) << rows[i].label;
    EXPECT_FLOAT_EQ(r.width(), kSettingsListWidth) << rows[i].label;
    EXPECT_FLOAT_EQ(r.y0, layout_.list.y0 + kSettingsCategoryRowHeight * static_cast<float>(i)) << rows[i].label;
  }
  // Clicked bottom to top, so every click changes the category.
  for (std::size_t i = std::size(rows); i-- > 0;) {
    click(layout_.rows[i]);
    EXPECT_EQ(category_, rows[i].category) << rows[i].label;
    ASSERT_FALSE(pages_.empty());
    EXPECT_EQ(pages_.back(), rows[i].category) << "the page column draws the chosen category";
  }
  EXPECT_TRUE(open_);
}

TEST_F(SettingsWindow, FrameSizesAndTitle) {
  start(1280, 800);
  EXPECT_FLOAT_EQ(layout_.window.width(), kSettingsDefaultWidth);
  // Opens at the screen's centre minus (210, 180).
  EXPECT_FLOAT_EQ(layout_.window.x0, 640 - 210);
  EXPECT_FLOAT_EQ(layout_.window.y0, 400 - 180);
  EXPECT_FLOAT_EQ(layout_.body.height(), kSettingsBodyHeight);
  EXPECT_FLOAT_EQ(layout_.list.width(), kSettingsListWidth);
  EXPECT_FLOAT_EQ(layout_.list.height(), kSettingsBodyHeight);
  EXPECT_FLOAT_EQ(layout_.page.height(), kSettingsBodyHeight);
  // The page column takes the rest of the row.
  EXPECT_FLOAT_EQ(layout_.page.x1, layout_.body.x1);
  EXPECT_GT(layout_.page.x0, layout_.list.x1);
  // "Close" ends the bottom row at the body's right edge, under the body.
  EXPECT_FLOAT_EQ(layout_.close.x1, layout_.body.x1);
  EXPECT_GT(layout_.close.y0, layout_.body.y1 + 6);
  EXPECT_TRUE(has_text(ui_->texts(), "Settings"));
  EXPECT_EQ(settings_window_title(), "\xEE\x89\xB2  Settings");
  EXPECT_TRUE(has_text(ui_->texts(), "Close"));
}

TEST_F(SettingsWindow, EscapeCloseAndTheStripCloseInTheSameFrame) {
  enum class Way { Escape, Close, StripX };
  for (const Way way : {Way::Escape, Way::Close, Way::StripX}) {
    start();
    ASSERT_TRUE(open_);
    switch (way) {
      case Way::Escape:
        ui_->key(ui::Key::Escape);
        frame();
        break;
      case Way::Close:
        click(layout_.close);
        break;
      case Way::StripX:
        // The strip's close button: 18 points inside the strip's right end.
        click(ui::Rect{layout_.window.x1 - 8 - 18 - 1, layout_.window.y0 + 8 + 15, layout_.window.x1 - 8 - 18 + 1,
                       layout_.window.y0 + 8 + 17});
        break;
    }
    EXPECT_FALSE(open_) << static_cast<int>(way);
    EXPECT_FALSE(ui_->ctx().memory().contains(ui::modal_pos_key(kSettingsWindowId))) << static_cast<int>(way);
    // A closed window draws nothing.
    frame();
    EXPECT_FALSE(layout_.shown);
    EXPECT_FALSE(has_text(ui_->texts(), "Close"));
  }
}

TEST_F(SettingsWindow, ReopeningShowsTheLastCategoryAtTheDefaultPlace) {
  start();
  click(layout_.rows[4]);  // Safety
  ASSERT_EQ(category_, SettingsCategory::Safety);
  ui_->key(ui::Key::Escape);
  frame();
  ASSERT_FALSE(open_);
  open_ = true;
  pages_.clear();
  frame();
  frame();
  ASSERT_FALSE(pages_.empty());
  EXPECT_EQ(pages_.back(), SettingsCategory::Safety);
  EXPECT_FLOAT_EQ(layout_.window.x0, 640 - 210);
  EXPECT_FLOAT_EQ(layout_.window.y0, 400 - 180);
}

TEST_F(SettingsWindow, ALowScreenStillGivesFourHundredPointsWithTheTopReachable) {
  EXPECT_FLOAT_EQ(settings_max_height(380), 400);
  EXPECT_FLOAT_EQ(settings_max_height(1080), 1064);
  start(1280, 380);
  EXPECT_FLOAT_EQ(layout_.window.height(), 400);
  // The top (the title strip, the window's handle) is on the screen.
  EXPECT_GE(layout_.window.y0, 0);
  EXPECT_LT(layout_.window.y0 + 40, 380);
}

TEST_F(SettingsWindow, ANarrowScreenShrinksTheBodyAndKeepsTheList) {
  const ui::FloatingWindowOptions o{kSettingsDefaultWidth, kSettingsMinWidth, kSettingsMaxWidth, 0, false};
  struct Case {
    float screen;
    float window;
  };
  for (const Case c : {Case{1920, 680}, Case{700, 680}, Case{600, 600}, Case{300, 300}}) {
    EXPECT_FLOAT_EQ(ui::fixed_floating_width(o, c.screen), c.window) << c.screen;
  }
  start(700, 800);
  // The body is the window's inner width, under the 760 cap; the list keeps
  // its 164 points and the page column gets the rest.
  EXPECT_FLOAT_EQ(layout_.window.width(), 680);
  EXPECT_LT(layout_.body.width(), kSettingsMaxWidth);
  EXPECT_FLOAT_EQ(layout_.body.x0, layout_.window.x0 + 8);
  EXPECT_FLOAT_EQ(layout_.body.x1, layout_.window.x1 - 8);
  EXPECT_FLOAT_EQ(layout_.list.width(), kSettingsListWidth);
  EXPECT_FLOAT_EQ(layout_.page.x1, layout_.body.x1);
  start(560, 800);
  EXPECT_FLOAT_EQ(layout_.window.width(), 560);
  EXPECT_FLOAT_EQ(layout_.body.width(), 560 - 16);
  EXPECT_FLOAT_EQ(layout_.list.width(), kSettingsListWidth);
  EXPECT_FLOAT_EQ(layout_.page.x1, layout_.body.x1);
  EXPECT_LT(layout_.page.width(), 560 - 16 - kSettingsListWidth);
}

}  // namespace
}  // namespace vessarin::app::testing
