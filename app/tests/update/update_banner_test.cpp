// The update banner drawn in headless frames: which states show it, its
// texts, the tile's colours, and what each button does.
#include <gtest/gtest.h>

#include <imgui.h>

#include "support/headless_ui.hpp"
#include "update/update_banner.hpp"

namespace vessarin::app::updates {
namespace {

using app::testing::HeadlessUi;
using app::testing::has_text;

// One headless window with the flow it shows. The draw functions point back at this object, so it
// must stay in place and outlive them.
struct Banner {
  HeadlessUi ui{900, 200, app::testing::vessarin_fonts()};
  UpdateFlow flow;
  int downloads = 0;
  void frame() { ui.frame(draw()); }
  // Returns a new callable each time, but all of them work on the same flow. That lets click_word
  // and click draw the frames they need with the state carrying on.
  std::function<void(ui::Context&)> draw() {
    return [this](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(900, 200));
      ImGui::Begin("banner", nullptr, ImGuiWindowFlags_NoDecoration);
      // The flow is asked again in each frame, so a changed status or a dismissal takes effect
      // from the next frame.
      if (banner_shown(flow)) {
        draw_update_banner_host(ctx, flow, BannerActions{[this, &ctx] {
                                  ++downloads;
                                  // The poster accepts the job and drops it. The status therefore
                                  // moves to Downloading and stays there, and the empty UpdateEnv
                                  // is never asked for a framework.
                                  start_download(flow, UpdateEnv{}, [](std::function<void()>) { return true; }, ctx);
                                }});
      }
      ImGui::End();
    };
  }
};

TEST(UpdateBanner, ShownOnlyWhileOfferedOrInstallingAndNotDismissed) {
  struct Row {
    UpdateStatus status;
    bool shown;
    bool installing;
  };
  const Row rows[] = {
      {UpdateStatus::Idle, false, false},        {UpdateStatus::Checking, false, false},
      {UpdateStatus::UpToDate, false, false},    {UpdateStatus::Available, true, false},
      {UpdateStatus::Downloading, true, true},   {UpdateStatus::Installing, true, true},
      {UpdateStatus::Failed, false, false},
  };
  for (const Row& row : rows) {
    UpdateFlow flow;
    flow.state.status = row.status;
    EXPECT_EQ(banner_shown(flow), row.shown) << static_cast<int>(row.status);
    EXPECT_EQ(installing_look(row.status), row.installing);
    // A dismissal hides the banner whatever the status, including the three that would otherwise
    // show it.
    flow.update_banner_dismissed = true;
    EXPECT_FALSE(banner_shown(flow));
  }
  // The accent's four channels scaled and rounded.
  EXPECT_EQ(tile_fill(false), ui::Color32::rgba(9, 35, 22, 41));
  // Passing true gives the stronger tile, with an alpha of 51 against 41; the outline is stronger
  // still at 140.
  EXPECT_EQ(tile_fill(true), ui::Color32::rgba(11, 43, 28, 51));
  EXPECT_EQ(tile_outline(), ui::Color32::rgba(31, 119, 76, 140));
}

TEST(UpdateBanner, TextsFollowTheState) {
  Banner b;
  b.flow.state.status = UpdateStatus::Available;
  b.frame();
  EXPECT_TRUE(has_text(b.ui.texts(), "Update ready"));
  EXPECT_TRUE(has_text(b.ui.texts(), "A newer Vessarin release is ready to install."));
  EXPECT_TRUE(has_text(b.ui.texts(), "Dismiss"));
  b.flow.state.status = UpdateStatus::Downloading;
  b.frame();
  EXPECT_TRUE(has_text(b.ui.texts(), "Installing update"));
  EXPECT_TRUE(has_text(b.ui.texts(), "Vessarin will restart when the installation finishes."));
  // Once the update is under way the banner can no longer be put away.
  EXPECT_FALSE(has_text(b.ui.texts(), "Dismiss"));
}

TEST(UpdateBanner, ButtonsSetTheirFlagsAndStartOneDownload) {
  Banner b;
  b.flow.state.status = UpdateStatus::Available;
  b.frame();
  ASSERT_TRUE(b.ui.click_word("notes", b.draw()));
  EXPECT_TRUE(b.flow.release_notes_requested);
  // Asking for the notes only raises its own flag, so the banner stays and can still be used for
  // the restart.
  EXPECT_FALSE(b.flow.update_banner_dismissed);
  ASSERT_TRUE(b.ui.click_word("restart", b.draw()));
  EXPECT_EQ(b.downloads, 1);
  // The click's callback starts the download while the frame is drawn, so the status has changed
  // before click_word returns.
  EXPECT_EQ(b.flow.state.status, UpdateStatus::Downloading);
  b.frame();
  EXPECT_FALSE(has_text(b.ui.texts(), "Dismiss"));

  // A second banner starts from Available again, since the first has already moved on to
  // Downloading.
  Banner c;
  c.flow.state.status = UpdateStatus::Available;
  c.frame();
  // The tile senses hovering only.
  c.ui.click(20, 20, c.draw());
  EXPECT_EQ(c.flow.state.status, UpdateStatus::Available);
  EXPECT_FALSE(c.flow.update_banner_dismissed);
  ASSERT_TRUE(c.ui.click_word("Dismiss", c.draw()));
  EXPECT_TRUE(c.flow.update_banner_dismissed);
  c.frame();
  EXPECT_FALSE(has_text(c.ui.texts(), "Update ready"));
  // A later Available keeps it hidden.
  c.flow.channel.sender().send({UpdateStatus::Available, {}});
  // The result takes the same way through the channel as a finished check, and draining it changes
  // the status but not the dismissal.
  drain_update_results(c.flow);
  c.frame();
  EXPECT_FALSE(has_text(c.ui.texts(), "Update ready"));
}

}  // namespace
}  // namespace vessarin::app::updates
