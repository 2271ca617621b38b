// The boot shell's state machine, driven frame by frame with a headless ImGui
// context (no window, no GL).
#include "main/app_shell.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vessarin::app {
namespace {

using namespace std::chrono_literals;

// Drives an AppShell by hand on the test's own thread, which plays the part of the UI thread. Each
// shell is a local of its test body, so it is destroyed before TearDown drops the ImGui context.
class HeadlessFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("VESSARIN_SHOT");
    ::unsetenv("VESSARIN_BOOT_DELAY_MS");
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Keeps ImGui from reading or writing its layout file in the working directory, so runs don't
    // affect each other.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1200, 800);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the font atlas. No renderer backend does it here, and the
    // returned pixels go unused.
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  }
  void TearDown() override {
    ImGui::DestroyContext();
    ::unsetenv("VESSARIN_SHOT");
  }

  // Runs one frame in a fixed order: frame-start work comes before NewFrame, and logic before ui.
  // So on a shell's first frame, logic runs when no splash has been drawn yet. The clock moves by
  // 1/60 s per call, however long the call takes.
  void frame(AppShell& shell) {
    ctx_.begin_frame(time_, std::nullopt);
    time_ += 1.0 / 60.0;
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ctx_.run_frame_start_work();
    ImGui::NewFrame();
    shell.logic(ctx_);
    shell.ui(ctx_);
    ImGui::Render();
  }

  // Frames until the shell is Ready. The bound only keeps a broken shell from
  // hanging the suite: building the App takes seconds on a loaded machine.
  void frames_until_ready(AppShell& shell) {
    (void)vessarin::testing::wait_until(
        [&] {
          frame(shell);
          return shell.state() == AppShell::State::Ready;
        },
        120s);
    // The wait's result is dropped because this check reports the state reached. A failure here
    // returns from this helper only; the calling test goes on.
    ASSERT_EQ(shell.state(), AppShell::State::Ready);
  }

  bool sent(const std::vector<ui::ViewportCommand>& cmds, ui::ViewportCommand c) {
    return std::find(cmds.begin(), cmds.end(), c) != cmds.end();
  }

  testing::ScopedTempHome home_{"boot-shell-home"};
  ui::Context ctx_;
  double time_ = 0;
};

// Linux thread names fit in 16 bytes with the terminator, so the buffer is ample. It starts
// zeroed, so a failed call gives an empty name.
std::string current_thread_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST_F(HeadlessFrames, TheWorkerStartsAfterTheFirstSplashFrameAndTheAppTakesOver) {
  std::atomic<int> builds{0};
  std::promise<std::string> built_on;
  AppShell shell([&](ui::Context c) {
    // Only the first build sets the promise, since setting it twice would throw. The counter is
    // atomic because the factory runs on the worker while the test reads it here.
    if (builds++ == 0) built_on.set_value(current_thread_name());
    return App::create(c, LaunchArgs{});
  });
  EXPECT_EQ(shell.state(), AppShell::State::NotStarted);
  EXPECT_EQ(shell.splash_frames(), 0u);

  frame(shell);  // logic before the first splash: only a repaint request
  EXPECT_EQ(shell.state(), AppShell::State::NotStarted);
  EXPECT_EQ(shell.splash_frames(), 1u);
  EXPECT_EQ(builds.load(), 0);
  EXPECT_TRUE(ctx_.repaint_deadline().has_value());

  frame(shell);  // second logic call starts the worker
  // Rules out NotStarted only, as how far the build has got by now depends on timing.
  EXPECT_NE(shell.state(), AppShell::State::NotStarted);
  frames_until_ready(shell);
  EXPECT_EQ(builds.load(), 1);
  EXPECT_EQ(built_on.get_future().get(), "vessarin-boot");
  EXPECT_TRUE(sent(ctx_.take_viewport_commands(), ui::ViewportCommand::maximize()));
  ASSERT_NE(shell.app(), nullptr);

  const auto bg = shell.clear_color();
  EXPECT_FLOAT_EQ(bg[0], 7 / 255.0f);
  EXPECT_FLOAT_EQ(bg[1], 19 / 255.0f);
  EXPECT_FLOAT_EQ(bg[2], 29 / 255.0f);
  EXPECT_FLOAT_EQ(bg[3], 1.0f);
  // Compared with itself one frame later, because the number of splash frames drawn during the
  // build varies with the machine.
  const std::uint32_t splash_frames = shell.splash_frames();
  frame(shell);  // Ready frames draw the App, not the splash
  EXPECT_EQ(shell.splash_frames(), splash_frames);
}

// No frame is run, so the factory is never called and the colour is that of a shell still in
// NotStarted.
TEST_F(HeadlessFrames, TheSplashClearsWithGrey) {
  AppShell shell([](ui::Context c) { return App::create(c, LaunchArgs{}); });
  const auto c = shell.clear_color();
  EXPECT_FLOAT_EQ(c[0], 30 / 255.0f);
  EXPECT_FLOAT_EQ(c[1], 30 / 255.0f);
  EXPECT_FLOAT_EQ(c[2], 30 / 255.0f);
  EXPECT_FLOAT_EQ(c[3], 1.0f);
}

TEST_F(HeadlessFrames, ScreenshotModeKeepsTheWindowSize) {
  ::setenv("VESSARIN_SHOT", "/tmp/never-written.png", 1);
  AppShell shell([](ui::Context c) { return App::create(c, LaunchArgs{}); });
  frame(shell);
  frame(shell);
  frames_until_ready(shell);
  auto cmds = ctx_.take_viewport_commands();
  EXPECT_FALSE(sent(cmds, ui::ViewportCommand::maximize()));
  // The frame that received the App already drew it: screenshot mode sized
  // the window for the picture.
  EXPECT_TRUE(sent(cmds, ui::ViewportCommand::inner_size(1280, 800)));
  ASSERT_NE(shell.app(), nullptr);
  EXPECT_EQ(shell.app()->shot_path(), std::optional<std::filesystem::path>("/tmp/never-written.png"));
}

TEST_F(HeadlessFrames, AWorkerThatEndsWithoutAnAppFallsBackToTheUiThread) {
  std::atomic<int> builds{0};
  std::promise<std::thread::id> fallback_thread;
  AppShell shell([&](ui::Context c) -> std::unique_ptr<App> {
    // The first call sees 0 and throws on the worker; the second sees 1, records its thread and
    // builds the App. That makes the two builds counted below.
    if (builds++ == 0) throw std::runtime_error("settings exploded");
    fallback_thread.set_value(std::this_thread::get_id());
    return App::create(c, LaunchArgs{});
  });
  ::testing::internal::CaptureStderr();
  frame(shell);
  frame(shell);
  frames_until_ready(shell);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[boot] construction worker disconnected; building on UI thread\n"), std::string::npos) << err;
  EXPECT_EQ(builds.load(), 2);
  EXPECT_EQ(fallback_thread.get_future().get(), std::this_thread::get_id());
}

TEST_F(HeadlessFrames, ClosingDuringTheSplashDoesNothing) {
  std::promise<void> release;
  // The factory takes its own copy of the shared future. The build blocks on it, which pins the
  // shell in Booting until the promise is set.
  std::shared_future<void> released = release.get_future().share();
  AppShell shell([released](ui::Context c) {
    released.wait();
    return App::create(c, LaunchArgs{});
  });
  frame(shell);
  frame(shell);
  frame(shell);
  EXPECT_EQ(shell.state(), AppShell::State::Booting);
  shell.on_exit(nullptr);  // nothing to save while booting
  EXPECT_EQ(shell.state(), AppShell::State::Booting);
  // Lets the blocked factory go on before the shell leaves scope.
  release.set_value();
}

TEST_F(HeadlessFrames, TheSplashRequestsARepaintEveryFrame) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  AppShell shell([released](ui::Context c) {
    released.wait();
    return App::create(c, LaunchArgs{});
  });
  for (int i = 0; i < 5; ++i) {
    (void)ctx_.take_repaint_deadline();
    // The earlier deadline was taken just above, so the one checked next must come from this
    // frame. Frame 0 precedes the worker and frame 1 starts it; the held build keeps the rest on
    // the splash, giving 5 in all.
    frame(shell);
    EXPECT_TRUE(ctx_.repaint_deadline().has_value()) << "frame " << i;
  }
  EXPECT_EQ(shell.splash_frames(), 5u);
  release.set_value();
}

}  // namespace
}  // namespace vessarin::app
