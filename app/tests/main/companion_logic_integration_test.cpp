// The companion's run state in the window's logic pass: the server started
// with the window is Running; switched off and on in one frame, the frames
// after bring a new server up; a restart runs a new server; a stop ends with
// none.
#include <gtest/gtest.h>

#include <string>

#include "main/app.hpp"
#include "main/companion_run.hpp"
#include "remote/mod/phone_server.hpp"
#include "support/headless_ui.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

TEST(CompanionLogicPass, OffAndOnAndRestartFromTheWindow) {
  ScopedTempHome home;
  // Any free port the system picks, so the test never meets another's server.
  vt::ScopedEnv any_port("VESSARIN_PHONE_PORT", std::string("0"));
  HeadlessUi ui(1280, 800);
  auto app = App::create(ui.ctx(), LaunchArgs{});
  ASSERT_TRUE(app);
  const auto frames_until = [&](auto done) {
    return vt::wait_until([&] {
      ui.frame([&](ui::Context& ctx) {
        app->logic(ctx);
        app->ui(ctx);
      });
      return done();
    });
  };
  ASSERT_EQ(app->phone_state(), 2);
  ASSERT_TRUE(app->phone_server()->address);
  const auto first = app->phone_server()->exited;

  // Off and on before the next frame.
  app->stop_phone_companion();
  EXPECT_EQ(app->phone_state(), 3);
  app->start_phone_companion();
  EXPECT_EQ(app->phone_state(), 1);
  ASSERT_TRUE(frames_until([&] { return app->phone_state() == 2; })) << int(app->phone_state());
  EXPECT_TRUE(first->load());
  EXPECT_NE(app->phone_server()->exited, first);

  const auto second = app->phone_server()->exited;
  app->request_phone_restart();
  ASSERT_TRUE(frames_until([&] { return app->phone_state() == 2 && app->phone_server()->exited != second; }))
      << int(app->phone_state());
  EXPECT_TRUE(second->load());
  EXPECT_FALSE(app->phone_companion().restart_pending());

  app->stop_phone_companion();
  ASSERT_TRUE(frames_until([&] { return app->phone_state() == 0; }));
  EXPECT_EQ(app->phone_server(), nullptr);
}

}  // namespace
}  // namespace vessarin::app::testing
