// The Agents view in the App: the side bar shows the open project's roster
// and brings the agents centre, a roster written from outside is read again
// after the logic pass saw agents.json change, and a portrait picked through
// the App's dialog lands at the agent's icon file off the UI thread.
#include <gtest/gtest.h>
#include <imgui.h>

#include "agent/roster/roster.hpp"
#include "avatars/avatars.hpp"
#include "main/app.hpp"
#include "agents_view/agents_feature.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "ui/frame_report.hpp"
#include "ui/image.hpp"

namespace vessarin::app {
namespace agents_view_wiring_test {

using testing::HeadlessUi;
using testing::ScopedTempHome;

class AnswerPicker final : public agents_view::ImagePicker {
 public:
  explicit AnswerPicker(std::filesystem::path file) : file_(std::move(file)) {}
  std::optional<std::filesystem::path> pick(const CancelFlag&) override { return file_; }

 private:
  std::filesystem::path file_;
};

class AgentsWiring : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(proj());
    LaunchArgs args;
    args.args = {proj().string()};
    app_ = App::create(ui_.ctx(), args);
    ASSERT_TRUE(app_);
    app_->commands().push(cmd::ShowSideBarView{SidebarView::Agents});
    frame();
    frame();
    // The roster is read by a job: the view draws it once its answer landed.
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      frame();
      return drew("6 agents");
    }));
  }
  std::filesystem::path proj() const { return home_.path() / "proj"; }
  void frame() {
    ui_.frame([this](ui::Context& ctx) {
      app_->logic(ctx);
      app_->ui(ctx);
    });
  }
  void click_first(const std::string& text) {
    for (const auto& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
      if (t.text == text) {
        ui_.click((t.rect.x0 + t.rect.x1) / 2, (t.rect.y0 + t.rect.y1) / 2, [this](ui::Context& ctx) {
          app_->logic(ctx);
          app_->ui(ctx);
        });
        return;
      }
    }
    FAIL() << "not drawn: " << text;
  }
  bool drew(const std::string& needle) const { return testing::has_text(ui_.texts(), needle); }

  ScopedTempHome home_;
  HeadlessUi ui_{1280, 800};
  std::unique_ptr<App> app_;
};

TEST_F(AgentsWiring, TheRosterTheCentreAndAnOutsideChange) {
  EXPECT_EQ(app_->shell().sidebar_view, SidebarView::Agents);
  EXPECT_EQ(app_->shell().centre_view, CentreView::Agents);
  EXPECT_TRUE(drew("6 agents"));
  const std::uint64_t loads = app_->feature<agents_view::AgentsFeature>().tab().loads;
  frame();
  EXPECT_EQ(app_->feature<agents_view::AgentsFeature>().tab().loads, loads) << "a steady frame read the files";

  ASSERT_TRUE(agent::roster::save_agents(proj(), {agent::roster::default_team()[0]}, app_->engine().roster()));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return drew("1 agents");
  }));
}

TEST_F(AgentsWiring, APortraitLandsAtTheIconFile) {
  ui::RgbaImage face;
  face.width = 16;
  face.height = 16;
  face.pixels.assign(16 * 16 * 4, 90);
  const std::filesystem::path picture = home_.path() / "face.png";
  ASSERT_TRUE(ui::write_image_file(picture, face));
  app_->feature<agents_view::AgentsFeature>().set_image_picker(std::make_shared<AnswerPicker>(picture));
  agents_view::AgentsTabState& tab = app_->feature<agents_view::AgentsFeature>().tab();
  ASSERT_EQ(tab.roster.size(), 6u);
  // The first row's Edit, then the icon's Pick.
  click_first("Edit");
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_TRUE(tab.editor_open);
  click_first("Pick");
  const std::filesystem::path icon = *avatars::avatar_icon_path(proj(), tab.roster[0].id);
  ASSERT_TRUE(vessarin::testing::wait_for_file(icon));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return tab.scratch.empty() && !tab.avatars_changed;
  })) << "the pick's answer was not taken";
  EXPECT_TRUE(tab.portraits[tab.roster[0].id].contains("icon"));
}

}  // namespace agents_view_wiring_test
}  // namespace vessarin::app
