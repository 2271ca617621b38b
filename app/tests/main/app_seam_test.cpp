// The window's side of the app-control slot: requests the agent tools post
// are taken once per frame; a quit for restart closes the window.
#include <gtest/gtest.h>

#include "main/app.hpp"

namespace vessarin::app {
namespace {

TEST(AppSeam, TheFrameTakesRequestsAndAQuitForRestartClosesTheWindow) {
  ui::Context ctx;
  auto app = App::create(ctx, LaunchArgs{});
  ASSERT_TRUE(app);
  app_control::post_app_request(*app->app_seam(), app_control::OpenPanelRequest{"memory"});
  app->logic(ctx);
  EXPECT_EQ(app->last_app_request(), app_control::AppRequest(app_control::OpenPanelRequest{"memory"}));
  EXPECT_FALSE(app->app_seam()->has_value());
  EXPECT_TRUE(ctx.take_viewport_commands().empty());

  app_control::post_app_request(*app->app_seam(), app_control::QuitForRestartRequest{});
  app->logic(ctx);
  EXPECT_EQ(ctx.take_viewport_commands(), std::vector<ui::ViewportCommand>{ui::ViewportCommand::close()});

  // A record the window cannot read is dropped without effect.
  app->app_seam()->put(Json{{"kind", "Explode"}});
  app->logic(ctx);
  EXPECT_TRUE(ctx.take_viewport_commands().empty());
  EXPECT_EQ(app->last_app_request(), app_control::AppRequest(app_control::OpenPanelRequest{"memory"}));
}

}  // namespace
}  // namespace vessarin::app
