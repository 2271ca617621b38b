// The companion's run state in the window's logic pass: the server started
// with the window is Running once a frame has taken its report in; switched off and on in one frame, the frames
// after bring a new server up; a restart runs a new server; a stop ends with
// none.
#include <gtest/gtest.h>

#include <string>

#include "main/app.hpp"
#include "phone_companion/companion_run.hpp"
#include "phone_companion/phone_feature.hpp"
#include "server/phone_server.hpp"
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
  // The server started with the window reports on a later frame.
  ASSERT_TRUE(frames_until([&] { return app->feature<PhoneFeature>().state() == 2; }));
  ASSERT_EQ(app->feature<PhoneFeature>().state(), 2);
  ASSERT_TRUE(app->feature<PhoneFeature>().server()->address);
  const auto first = app->feature<PhoneFeature>().server()->exited;

  // Off and on before the next frame.
  app->feature<PhoneFeature>().stop_server();
  EXPECT_EQ(app->feature<PhoneFeature>().state(), 3);
  app->feature<PhoneFeature>().start_server();
  EXPECT_EQ(app->feature<PhoneFeature>().state(), 1);
  ASSERT_TRUE(frames_until([&] { return app->feature<PhoneFeature>().state() == 2; })) << int(app->feature<PhoneFeature>().state());
  EXPECT_TRUE(first->load());
  EXPECT_NE(app->feature<PhoneFeature>().server()->exited, first);

  const auto second = app->feature<PhoneFeature>().server()->exited;
  app->feature<PhoneFeature>().request_restart();
  ASSERT_TRUE(frames_until([&] { return app->feature<PhoneFeature>().state() == 2 && app->feature<PhoneFeature>().server()->exited != second; }))
      << int(app->feature<PhoneFeature>().state());
  EXPECT_TRUE(second->load());
  EXPECT_FALSE(app->feature<PhoneFeature>().companion().restart_pending());

  app->feature<PhoneFeature>().stop_server();
  ASSERT_TRUE(frames_until([&] { return app->feature<PhoneFeature>().state() == 0; }));
  EXPECT_EQ(app->feature<PhoneFeature>().server(), nullptr);
}

}  // namespace
}  // namespace vessarin::app::testing
