// The window's frame loop in this process, on a private Xvfb: once the window
// has gone idle (no input arrives under Xvfb, so no frames are drawn), a
// request posted on the app-control channel from another thread must be
// acted on by itself. A quit for restart closes the window, which ends the
// frame loop.
#include <gtest/gtest.h>

#include <fstream>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "main/agent_side/agent_side.hpp"
#include "main/app_shell.hpp"
#include "ui/toolkit.hpp"
#include "support/window_test_support.hpp"

namespace vessarin::app::testing {
namespace {

// What the frame loop shows the test: every frame is counted (and wakes a
// waiter), the App's request channel is handed over once the App has taken
// over the frames, and the end of the loop is told.
struct Observed {
  std::mutex mu;
  std::condition_variable cv;
  std::shared_ptr<app_control::AppRequestChannel> channel;
  std::uint64_t frames = 0;
  bool loop_ended = false;
  std::optional<ui::Context> ctx;
};

// The boot shell as the window runs it, with each frame counted.
class CountingShell final : public ui::Application {
 public:
  CountingShell(std::shared_ptr<Observed> seen, ui::Context ctx)
      : seen_(std::move(seen)), shell_([](ui::Context c) { return App::create(std::move(c), LaunchArgs{}); }) {
    std::lock_guard lock(seen_->mu);
    seen_->ctx = ctx;
  }
  void logic(ui::Context& ctx) override {
    {
      std::lock_guard lock(seen_->mu);
      ++seen_->frames;
    }
    seen_->cv.notify_all();
    shell_.logic(ctx);
    if (shell_.app() != nullptr && !handed_over_) {
      handed_over_ = true;
      std::lock_guard lock(seen_->mu);
      seen_->channel = shell_.app()->agent_side().app_requests();
      seen_->cv.notify_all();
    }
  }
  void ui(ui::Context& ctx) override { shell_.ui(ctx); }
  void on_exit(ui::GlContext* gl) override { shell_.on_exit(gl); }
  ui::Rgba clear_color() const override { return shell_.clear_color(); }

 private:
  std::shared_ptr<Observed> seen_;
  AppShell shell_;
  bool handed_over_ = false;
};

TEST(AppRequestsGui, ARequestPostedFromAnotherThreadIsActedOnWithoutAnyInput) {
  REQUIRE_PEER("Xvfb");
  auto x = Xvfb::start();
  ASSERT_NE(x, nullptr) << "Xvfb did not start";
  TempDir home("gui-requests");
  ScopedEnv env;
  env.set("DISPLAY", x->display());
  env.set("XDG_DATA_HOME", (home.path() / "data").string());
  env.set("XDG_CONFIG_HOME", (home.path() / "config").string());
  env.set("XDG_CACHE_HOME", (home.path() / "cache").string());
  env.unset("WAYLAND_DISPLAY");
  env.set("VESSARIN_PHONE_PORT", "0");
  env.unset("VESSARIN_SHOT");
  env.unset("VESSARIN_BOOT_DELAY_MS");
  // Past first-run setup: the welcome's model check would keep the window awake.
  write_onboarded_settings(home.path() / "config" / "vessarin");
  // The window opens the working folder; a started project shows no pulsing
  // start offer, which would keep the window awake as well.
  const stdfs::path project = home.path() / "project";
  stdfs::create_directories(project / ".vessarin" / "brain");
  std::ofstream(project / ".vessarin" / "brain" / "initialized.json") << "{\"initialized\":true}\n";
  const stdfs::path was = stdfs::current_path();
  stdfs::current_path(project);
  struct BackTo {
    stdfs::path dir;
    ~BackTo() { std::error_code ec; stdfs::current_path(dir, ec); }
  } back_to{was};

  auto seen = std::make_shared<Observed>();
  bool posted = false;
  std::uint64_t frames_at_post = 0;
  bool timed_out = false;

  std::jthread poster([&] {
    using namespace std::chrono_literals;
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    std::unique_lock lock(seen->mu);
    seen->cv.wait_until(lock, give_up, [&] { return seen->channel != nullptr || seen->loop_ended; });
    const auto channel = seen->channel;
    // Idle: no repaint asked for and no frame drawn for a while (the splash
    // and the first frames of the main view are over). The quiet stretch
    // checks that no frame comes, so it is a wait on time by its nature;
    // every frame drawn in it starts it again.
    bool idle = false;
    for (std::uint64_t frames = seen->frames; channel && !seen->loop_ended && !idle;) {
      if (std::chrono::steady_clock::now() >= give_up) break;
      const bool drew = seen->cv.wait_for(lock, 800ms, [&] { return seen->frames != frames || seen->loop_ended; });
      // The status bar's clock keeps a repaint for the next minute: only a
      // repaint due within the wait keeps the window awake.
      const auto due = seen->ctx->repaint_deadline();
      idle = !drew && (!due || *due > std::chrono::steady_clock::now() + 1s);
      frames = seen->frames;
    }
    if (idle) {
      frames_at_post = seen->frames;
      posted = true;
      lock.unlock();
      channel->post(app_control::QuitForRestartRequest{});
      lock.lock();
      // A generous limit for the window to close by itself (the loop's end
      // wakes this wait); past it the test closes the window itself and fails.
      timed_out = !seen->cv.wait_for(lock, 20s, [&] { return seen->loop_ended; });
    }
    if (!seen->loop_ended && seen->ctx) seen->ctx->send_viewport_command(ui::ViewportCommand::close_window());
  });

  ui::WindowOptions options;
  options.title = "Vessarin request test";
  options.inner_width = 640;
  options.inner_height = 480;
  const Status run = ui::run_native("vessarin-gui-test", options, [seen](const ui::CreationContext& c) {
    return std::make_unique<CountingShell>(seen, c.ctx);
  });
  {
    std::lock_guard lock(seen->mu);
    seen->loop_ended = true;
  }
  seen->cv.notify_all();
  poster.join();

  ASSERT_TRUE(run.ok()) << run.error().message;
  ASSERT_TRUE(posted) << "the window never went idle after the App took over";
  EXPECT_FALSE(timed_out) << "the quit request was not acted on while the window was idle";
  // The request itself woke the loop: at least one frame ran after the post.
  EXPECT_GT(seen->frames, frames_at_post);
  EXPECT_EQ(seen->channel->pending(), 0u);
}

}  // namespace
}  // namespace vessarin::app::testing
