// The roads into the account manager from the window: the app-control panel
// "account-manager" and the model picker's request both open it, reading the
// accounts afresh and clearing the status line.
#include <gtest/gtest.h>

#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "support/temp_home.hpp"

namespace vessarin::app {
namespace account_manager_open_test {

TEST(AccountManagerOpen, TheAppControlPanelRequestOpensIt) {
  testing::ScopedTempHome home;
  ui::Context ctx;
  auto app = App::create(ctx, LaunchArgs{});
  ASSERT_TRUE(app);
  app->agent_side().account_manager().status = "old status";
  EXPECT_FALSE(app->agent_side().account_manager().open);
  app->agent_side().app_requests()->post(app_control::OpenPanelRequest{"account-manager"});
  app->logic(ctx);
  EXPECT_TRUE(app->agent_side().account_manager().open);
  EXPECT_FALSE(app->agent_side().account_manager().status);
}

}  // namespace account_manager_open_test
}  // namespace vessarin::app
