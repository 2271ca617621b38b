// The activity bar in headless frames of the whole window: items select,
// fold and show the side bar, the choice is saved, badges count, the foot
// opens Settings and the report window.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "main/app.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_home.hpp"
#include "window_api/registry.hpp"

namespace vessarin::app {
namespace {

using testing::HeadlessUi;
using testing::ScopedTempHome;

class ActivityBar : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_.emplace(1280, 800);
    std::filesystem::create_directories(home_.path() / "proj");
    LaunchArgs args;
    args.args = {(home_.path() / "proj").string()};
    app_ = App::create(ui_->ctx(), args);
    ASSERT_TRUE(app_);
    auto body = [](const char* text) {
      return [text](ui::Context&, const ViewFrame&) { ImGui::TextUnformatted(text); };
    };
    app_->registry().add(SideBarViewEntry{SidebarView::Files, "Explorer", 0, body("files body"), {}});
    app_->registry().add(SideBarViewEntry{SidebarView::Memory, "Memory", 0, body("memory body"), {}});
    app_->registry().add(SideBarViewEntry{SidebarView::Missions, "Missions", 0, body("missions body"), {}});
    frame();
  }
  std::function<void(ui::Context&)> draw() {
    return [this](ui::Context& ctx) {
      app_->logic(ctx);
      app_->ui(ctx);
    };
  }
  void frame() { ui_->frame(draw()); }
  bool drew(const std::string& needle) const { return testing::has_text(ui_->texts(), needle); }
  ui::Rect item(SidebarView view) const {
    const auto& buttons = app_->shell().activity_buttons;
    const auto at = std::find_if(buttons.begin(), buttons.end(),
                                 [&](const ActivityButton& b) { return b.side_bar == view; });
    EXPECT_NE(at, buttons.end());
    return at == buttons.end() ? ui::Rect{} : at->rect;
  }
  void click(const ui::Rect& r) {
    ui_->click((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, draw());
    frame();
  }

  ScopedTempHome home_;
  std::optional<HeadlessUi> ui_;
  std::unique_ptr<App> app_;
};

TEST_F(ActivityBar, ClickingTheShownItemFoldsTheSideBarAndAnotherShowsIt) {
  const ui::Rect files = item(SidebarView::Files);
  EXPECT_EQ(files.width(), kActivityItemSide);
  click(files);
  ASSERT_TRUE(app_->shell().sidebar_visible);
  EXPECT_EQ(app_->shell().sidebar_view, SidebarView::Files);
  EXPECT_EQ(app_->settings().tab, SidebarView::Files);
  EXPECT_TRUE(drew("Explorer"));  // the title row
  EXPECT_TRUE(drew("files body"));
  click(item(SidebarView::Files));
  EXPECT_FALSE(app_->shell().sidebar_visible);
  EXPECT_EQ(app_->shell().sidebar_view, SidebarView::Files);
  EXPECT_FALSE(drew("files body"));
  click(item(SidebarView::Memory));
  EXPECT_TRUE(app_->shell().sidebar_visible);
  EXPECT_EQ(app_->shell().sidebar_view, SidebarView::Memory);
  EXPECT_EQ(app_->settings().tab, SidebarView::Memory);
  EXPECT_EQ(app_->shell().centre_view, CentreView::MemoryCentre);
}

TEST_F(ActivityBar, MissionsHasNoTitleRow) {
  click(item(SidebarView::Missions));
  ASSERT_EQ(app_->shell().sidebar_view, SidebarView::Missions);
  // Away from the item, so its hover text is gone.
  ui_->move(900, 700);
  frame();
  frame();
  EXPECT_TRUE(drew("missions body"));
  const auto texts = ui_->texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string("Missions")), 0);
}

TEST_F(ActivityBar, MemoryBadgeCountsAndChoosingMemoryClearsIt) {
  for (const auto& [count, text] : std::vector<std::pair<std::uint64_t, std::string>>{{1, "1"}, {999, "999"}, {1000, "999+"}}) {
    app_->shell().memory_to_tidy = count;
    frame();
    EXPECT_TRUE(drew(text)) << count;
  }
  click(item(SidebarView::Memory));
  EXPECT_EQ(app_->shell().memory_to_tidy, 0u);
  EXPECT_FALSE(drew("999+"));
}

TEST_F(ActivityBar, TheGearOpensSettingsAndTheBubbleTheReportWindow) {
  ASSERT_FALSE(app_->window_state().settings_open);
  click(app_->shell().activity_gear);
  EXPECT_TRUE(app_->window_state().settings_open);
  app_->window_state().settings_open = false;
  frame();
  click(app_->shell().activity_feedback);
  EXPECT_TRUE(app_->feedback().open);
}

}  // namespace
}  // namespace vessarin::app
