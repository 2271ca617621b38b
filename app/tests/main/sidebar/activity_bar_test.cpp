// The activity bar and the side bar in headless frames of the whole window:
// items select, fold and show the side bar, the choice is saved, badges
// count, the foot opens Settings, the report window and the profile menu,
// an extension's view takes the side bar's place, a tour holds its item.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "brain/campaign/campaign_file.hpp"
#include "extension_dockable/extensions_feature.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "settings_window/settings_window_feature.hpp"
#include "main/shell/shell_state.hpp"
#include "feedback/feedback_feature.hpp"
#include "memory_views/memory_feature.hpp"
#include "settings/settings.hpp"
#include "support/headless_ui.hpp"
#include "support/settings_change.hpp"
#include "util/notice_sink.hpp"
#include "util/time.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "tours/tours_feature.hpp"
#include "ui/frame_report.hpp"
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
    (void)body;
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
  // Drawn anywhere but on the status bar, whose clock, readout and phone chip
  // hold digits and words of their own.
  bool drew_off_bar(std::string_view needle) const {
    const float bar = ImGui::GetIO().DisplaySize.y - kStatusBarHeight;
    for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
      if (t.rect.y0 < bar && t.text.find(needle) != std::string::npos) return true;
    }
    return false;
  }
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
  // A fresh profile opens on its stored tab, Source Control.
  EXPECT_EQ(app_->shell().sidebar_view, SidebarView::SourceControl);
  click(item(SidebarView::Search));
  EXPECT_EQ(app_->shell().sidebar_view, SidebarView::Search);
  const ui::Rect files = item(SidebarView::Files);
  EXPECT_EQ(files.width(), kActivityItemSide);
  click(files);
  ASSERT_TRUE(app_->shell().sidebar_visible);
  EXPECT_EQ(app_->shell().sidebar_view, SidebarView::Files);
  EXPECT_EQ(app_->settings().tab, SidebarView::Files);
  EXPECT_TRUE(drew("Explorer"));  // the title row
  EXPECT_TRUE(drew("Files"));
  click(item(SidebarView::Files));
  EXPECT_FALSE(app_->shell().sidebar_visible);
  EXPECT_EQ(app_->shell().sidebar_view, SidebarView::Files);
  EXPECT_FALSE(drew("Files"));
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
  EXPECT_TRUE(drew("Autonomy paused"));
  // The view's own Missions tab is the only "Missions": no title row above it.
  const auto texts = ui_->texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string("Missions")), 1);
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
  ASSERT_FALSE(app_->feature<SettingsWindowFeature>().settings_open());
  click(app_->shell().activity_gear);
  EXPECT_TRUE(app_->feature<SettingsWindowFeature>().settings_open());
  app_->commands().push(cmd::CloseSettingsWindow{});
  app_->run_commands();
  frame();
  click(app_->shell().activity_feedback);
  EXPECT_TRUE(app_->feature<FeedbackFeature>().feedback().open);
}

// The bar offers the views this build holds, in the items' order; a tab
// naming a view it does not hold leaves the side bar empty: no title, no
// stand-in text.
TEST_F(ActivityBar, OnlyRegisteredViewsHaveItemsAndExtensionsShowsItsEmptyState) {
  std::vector<SidebarView> offered;
  for (const ActivityButton& b : app_->shell().activity_buttons) {
    if (b.side_bar) offered.push_back(*b.side_bar);
  }
  EXPECT_EQ(offered, (std::vector<SidebarView>{SidebarView::Files, SidebarView::Search, SidebarView::SourceControl,
                                               SidebarView::Memory, SidebarView::Artifacts, SidebarView::Skills,
                                               SidebarView::Agents, SidebarView::Missions,
                                               SidebarView::Extensions}));
  for (const SidebarView view : offered) EXPECT_EQ(item(view).width(), kActivityItemSide);
  click(item(SidebarView::Extensions));
  EXPECT_EQ(app_->shell().sidebar_view, SidebarView::Extensions);
  frame();
  EXPECT_TRUE(drew_off_bar("Extensions"));
  EXPECT_TRUE(drew("Install zip"));
  EXPECT_TRUE(drew("No extensions installed"));
  click(item(SidebarView::Files));
  EXPECT_EQ(app_->shell().sidebar_view, SidebarView::Files);
  EXPECT_EQ(app_->settings().tab, SidebarView::Files);
  EXPECT_TRUE(drew("Files"));
}

TEST_F(ActivityBar, SkillsBringsItsCentreInTheSameFrame) {
  app_->shell().sidebar_view = SidebarView::Skills;
  frame();
  EXPECT_EQ(app_->shell().centre_view, CentreView::Skills);
}

TEST_F(ActivityBar, TheMissionsBadgeCountsReadyCampaignsUnlessTheAgentHandlesThem) {
  namespace campaign = brain::campaign;
  const SystemClock clock;
  const NoticeSink quiet([](const std::string&) {});
  const std::vector<campaign::Campaign> campaigns = {
      {.id = "qst_a", .title = "A", .status = campaign::CampaignState::ReadyForReview},
      {.id = "qst_b", .title = "B", .status = campaign::CampaignState::Running},
      {.id = "qst_c", .title = "C", .status = campaign::CampaignState::ReadyForReview}};
  ASSERT_TRUE(campaign::save_campaigns(home_.path() / "proj", campaigns, clock, quiet));
  // The board reads its files on a worker; frames go on meanwhile.
  const std::filesystem::path proj = home_.path() / "proj";
  auto board_loaded = [&] {
    frame();
    const board::BoardTab* b = app_->projects().project_board(proj);
    return b != nullptr && !b->busy() && b->loaded_workspace && b->campaigns.size() == 3;
  };
  testing::change_settings(*app_, [](settings::Settings& s) { s.agent_handles_campaigns = true; });
  ASSERT_TRUE(::vessarin::testing::wait_until(board_loaded));
  const ui::Rect missions = item(SidebarView::Missions);
  ui_->move((missions.x0 + missions.x1) / 2, (missions.y0 + missions.y1) / 2);
  frame();
  frame();
  EXPECT_FALSE(drew_off_bar("2"));
  EXPECT_TRUE(drew("Missions"));
  EXPECT_FALSE(drew("ready for review"));
  testing::change_settings(*app_, [](settings::Settings& s) { s.agent_handles_campaigns = false; });
  frame();
  frame();
  EXPECT_TRUE(drew_off_bar("2"));
  EXPECT_TRUE(drew("Missions (2 campaigns ready for review)"));
}

TEST_F(ActivityBar, TheMissionsBadgeFollowsTheBoardFilesOfTheOpenProject) {
  const std::filesystem::path proj = home_.path() / "proj";
  const SystemClock clock;
  const NoticeSink quiet([](const std::string&) {});
  auto ready_after_rebuild = [&](std::size_t want) {
    return ::vessarin::testing::wait_until([&] {
      frame();
      const board::BoardTab* b = app_->projects().project_board(proj);
      return b != nullptr && !b->busy() && b->loaded_workspace && b->ready_for_review_count() == want;
    });
  };
  ASSERT_TRUE(ready_after_rebuild(0));
  const board::BoardFileStamp before = app_->projects().project_board(proj)->campaigns_stamp;
  EXPECT_FALSE(before.has_value());
  ASSERT_TRUE(brain::campaign::save_campaigns(
      proj, {{.id = "qst_a", .title = "A", .status = brain::campaign::CampaignState::ReadyForReview}}, clock, quiet));
  EXPECT_TRUE(ready_after_rebuild(1));
  EXPECT_EQ(missions_badge_count(3, true), 0u);
  EXPECT_EQ(missions_badge_count(3, false), 3u);
}

// Two side-bar views of a project extension: each has its activity item,
// the open one takes the side bar's place and a second click on it folds
// the side bar.
TEST_F(ActivityBar, AnOpenExtensionViewTakesTheSideBarsPlace) {
  const std::filesystem::path dir = home_.path() / "proj" / ".vessarin" / "extensions" / "acme";
  std::filesystem::create_directories(dir);
  {
    std::ofstream out(dir / "extension.json");
    out << R"({"id":"acme.tools","name":"Acme","views":[)"
        << R"({"id":"board","title":"Acme board","icon":"kanban","body":"extension body"},)"
        << R"({"id":"notes","title":"Acme notes","icon":"note","body":"notes body"}]})";
  }
  auto open_view = [&]() -> std::optional<extensions::ExtensionViewSelection>& {
    return app_->feature<extension_dockable::ExtensionsFeature>().selected_extension_view();
  };
  // The manifest written after the start is read by the next scan job.
  app_->feature<extension_dockable::ExtensionsFeature>().request_scan();
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return !app_->feature<extension_dockable::ExtensionsFeature>().manager_dialog_pending();
  }));
  frame();
  const auto& buttons = app_->shell().activity_buttons;
  auto ext_item = [&](const char* title) {
    const auto at = std::find_if(buttons.begin(), buttons.end(),
                                 [&](const ActivityButton& b) { return b.title == title; });
    EXPECT_NE(at, buttons.end()) << title;
    return at == buttons.end() ? ui::Rect{} : at->rect;
  };
  const ui::Rect board = ext_item("Acme board");
  const ui::Rect notes = ext_item("Acme notes");
  EXPECT_GT(notes.y0, board.y0);
  click(board);
  ASSERT_TRUE(open_view());
  EXPECT_EQ(open_view()->view_id, "board");
  EXPECT_TRUE(drew("extension body"));
  EXPECT_TRUE(drew("Acme board"));
  // Changing the built-in view changes nothing: no built-in title row or body.
  app_->shell().sidebar_view = SidebarView::Files;
  ui_->move(900, 700);
  frame();
  EXPECT_TRUE(drew("extension body"));
  EXPECT_FALSE(drew("Files"));
  EXPECT_FALSE(drew("Explorer"));
  click(notes);
  EXPECT_EQ(open_view()->view_id, "notes");
  EXPECT_TRUE(drew("notes body"));
  EXPECT_FALSE(drew("extension body"));
  // A second click folds the side bar and keeps the view open.
  click(notes);
  EXPECT_FALSE(app_->shell().sidebar_visible);
  EXPECT_TRUE(open_view());
  // A built-in item closes it, even the one selected before.
  click(item(SidebarView::Files));
  EXPECT_TRUE(app_->shell().sidebar_visible);
  EXPECT_FALSE(open_view());
  EXPECT_TRUE(drew("Files"));
  // A selection no extension offers leaves the side bar empty.
  open_view() = extensions::ExtensionViewSelection{"acme.tools", "gone"};
  frame();
  EXPECT_FALSE(drew("Files"));
  EXPECT_FALSE(drew("extension body"));
  EXPECT_FALSE(drew("notes body"));
}

TEST_F(ActivityBar, ATourOnTheMemoryAnchorKeepsTheSideBarOpen) {
  // The tour's third step is about the Memory item and waits for Next.
  tours::ToursFeature& tours = app_->feature<tours::ToursFeature>();
  tours.start_catalogue_tour("find-your-way");
  tours.state().advance();
  tours.state().advance();
  frame();
  frame();
  ASSERT_EQ(app_->shell().sidebar_view, SidebarView::Memory);
  click(item(SidebarView::Memory));
  ASSERT_EQ(app_->shell().sidebar_view, SidebarView::Memory);
  using tours::TourAnchor;
  for (const TourAnchor anchor : {TourAnchor::SidebarFiles, TourAnchor::SidebarMemory, TourAnchor::SidebarMissions,
                                  TourAnchor::SettingsButton, TourAnchor::ProfileButton}) {
    EXPECT_TRUE(tours.state().find_anchor(anchor)) << tours::tour_anchor_key(anchor);
  }
  click(item(SidebarView::Memory));
  EXPECT_TRUE(app_->shell().sidebar_visible);
  // A click in the hole on a Next step reaches the item and leaves the step.
  EXPECT_EQ(tours.state().step_index, 2u);
  tours.state().exit();
  click(item(SidebarView::Memory));
  EXPECT_FALSE(app_->shell().sidebar_visible);
}

TEST_F(ActivityBar, TheProfileButtonAtTheFootOpensTheAccountManagerWithThePanelHidden) {
  if (app_->settings().agent_panel_visible) app_->agent_side().toggle_panel();
  frame();
  const ui::Rect profile = app_->shell().activity_profile;
  EXPECT_GT(profile.width(), 0);
  EXPECT_LT(profile.x1, kActivityBarWidth);
  EXPECT_LT(profile.y1, app_->shell().activity_feedback.y0);
  click(profile);
  frame();
  std::optional<ui::Rect> entry;
  for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
    if (t.text == "Account Manager") entry = t.rect;
  }
  ASSERT_TRUE(entry);
  click(*entry);
  EXPECT_TRUE(app_->agent_side().account_manager().open);
}

// The profile menu's "Activity" and "Progress & achievements" each push one
// command, and the memory views' modal it names is open after the drain.
TEST_F(ActivityBar, TheProfileMenusActivityAndProgressOpenTheirViewsByCommand) {
  struct Case {
    const char* entry;
    std::function<bool()> open;
  };
  memory_views::MemoryViews& views = app_->feature<memory_views::MemoryViewsFeature>().views();
  const Case cases[] = {
      {"Activity", [&] { return views.dashboard.is_open; }},
      {"Progress & achievements", [&] { return views.progress.is_open; }},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.open()) << c.entry;
    click(app_->shell().activity_profile);
    frame();
    std::optional<ui::Rect> entry;
    for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
      if (t.text == c.entry) entry = t.rect;
    }
    ASSERT_TRUE(entry) << c.entry;
    // The click's own frame runs the panel's pass, which pushes the command,
    // and the frame's next drain carries it out.
    ui_->click((entry->x0 + entry->x1) / 2, (entry->y0 + entry->y1) / 2, draw());
    EXPECT_TRUE(c.open()) << c.entry;
    EXPECT_TRUE(app_->commands().empty()) << c.entry;
    // Escape closes the modal before the next entry is tried.
    ui_->key(ui::Key::Escape);
    frame();
    frame();
  }
}

// A stored tab opens on its view; every view of the stored tab's list is
// held now, the Missions view included.
TEST(ActivityBarStart, AStoredTabOpensOnItsView) {
  ScopedTempHome home;
  std::filesystem::create_directories(home.path() / "proj");
  {
    settings::SettingsFile file(home.config(), nullptr);
    settings::Settings stored = settings::Settings::defaults();
    stored.onboarding_done = true;
    stored.tab = SidebarView::Missions;
    ASSERT_TRUE(stored.save(file).ok());
  }
  HeadlessUi ui(1280, 800);
  LaunchArgs args;
  args.args = {(home.path() / "proj").string()};
  std::unique_ptr<App> app = App::create(ui.ctx(), args);
  ASSERT_TRUE(app);
  ASSERT_EQ(app->settings().tab, SidebarView::Missions);
  ASSERT_NE(app->registry().side_bar_view(SidebarView::Missions), nullptr);
  EXPECT_EQ(app->shell().sidebar_view, SidebarView::Missions);
  EXPECT_EQ(app->settings().tab, SidebarView::Missions);
}

TEST(ActivityBarShort, AShortWindowScrollsTheItemsAndKeepsTheirAreaAtLeast80PointsTall) {
  ScopedTempHome home;
  std::filesystem::create_directories(home.path() / "proj");
  HeadlessUi ui(1280, 300);
  LaunchArgs args;
  args.args = {(home.path() / "proj").string()};
  std::unique_ptr<App> app = App::create(ui.ctx(), args);
  ASSERT_TRUE(app);
  for (const SidebarView view : kActivityItems) {
    if (app->registry().side_bar_view(view) != nullptr) continue;  // built views keep their own
    app->registry().add(SideBarViewEntry{view, activity_item_hover(view, 0), 0, [](ui::Context&, const ViewFrame&) {}, {}});
  }
  const auto draw = [&](ui::Context& ctx) {
    app->logic(ctx);
    app->ui(ctx);
  };
  ui.frame(draw);
  ui.frame(draw);
  ImGuiWindow* items = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (std::string_view(w->Name).find("activity_items") != std::string_view::npos) items = w;
  }
  ASSERT_NE(items, nullptr);
  EXPECT_GE(items->Size.y, 80);
  // The last items lie below the area: it scrolls.
  EXPECT_GT(items->ContentSize.y, items->Size.y);
  EXPECT_GT(app->shell().activity_buttons.back().rect.y0, items->Pos.y + items->Size.y);
  // The foot is still below the area.
  EXPECT_GE(app->shell().activity_profile.y0, items->Pos.y + items->Size.y);
}

}  // namespace
}  // namespace vessarin::app
