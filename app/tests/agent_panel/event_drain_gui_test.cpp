// A run in the whole window, in this process on a private Xvfb: the engine
// of a temporary home, a keyless local account on the loopback script
// server, a project opened at start (its seeded roster gives the run an
// agent) and one queued prompt. The server sends half the reply and holds
// the stream: the half shows in the agent panel and the chat's tile is
// amber; released, the whole reply and the footer "completed · …" show, the
// tile is green, and the project's run-telemetry.jsonl gains a line. What the
// window shows is read from its frame report, through a pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "agent_panel/agent_panel.hpp"
#include "credentials/accounts.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/app_shell.hpp"
#include "sessions/run_telemetry.hpp"
#include "support/chat_stream.hpp"
#include "support/local_account.hpp"
#include "support/onboarded_home.hpp"
#include "support/frame_watch.hpp"
#include "support/script_server.hpp"
#include "support/window_test_support.hpp"
#include "ui/image.hpp"
#include "ui/toolkit.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace {

using namespace std::chrono_literals;

// What the frame thread reports of the shown chat.
struct DrainSeen {
  std::mutex mu;
  std::optional<ui::Context> ctx;
  std::string reply;
  std::string footer;
  bool queued = false;
  bool ended = false;
};

class DrainShell final : public ui::Application {
 public:
  DrainShell(std::shared_ptr<DrainSeen> seen, ui::Context ctx, stdfs::path project)
      : seen_(std::move(seen)), shell_([project](ui::Context c) {
          return App::create(std::move(c), LaunchArgs{{project.string()}});
        }) {
    std::lock_guard lock(seen_->mu);
    seen_->ctx = ctx;
  }
  void logic(ui::Context& ctx) override { shell_.logic(ctx); }
  void ui(ui::Context& ctx) override {
    shell_.ui(ctx);
    App* app = shell_.app();
    if (app == nullptr) return;
    agent_panel::AgentPanel& panel = app->agent_side().panel();
    std::lock_guard lock(seen_->mu);
    // The prompt is queued once the project's chat is in place; the next
    // pass takes it.
    if (!seen_->queued && panel.visible().project_folder) {
      panel.visible().prompts.operator_queue.push_back(agent_panel::OperatorQueueEntry{
          "Write the notes", "Write the release notes", {}, {}, std::nullopt, panel.services.next_queue_sequence()});
      seen_->queued = true;
      ctx.request_repaint("test");
    }
    for (const auto& e : panel.visible().transcript.entries) {
      if (e.role == sessions::EntryRole::Assistant && !e.text.empty()) seen_->reply = e.text;
      if (e.role == sessions::EntryRole::Summary) seen_->footer = e.text;
    }
    seen_->ended = seen_->queued && !panel.visible().run.running && !seen_->footer.empty();
  }
  void on_exit(ui::GlContext* gl) override { shell_.on_exit(gl); }
  ui::Rgba clear_color() const override { return shell_.clear_color(); }

 private:
  std::shared_ptr<DrainSeen> seen_;
  AppShell shell_;
};

// The frame report of the window in this process: the window writes it to
// a pipe, whose other end a thread hands to a FrameWatch until the window
// has closed its end.
class PipedFrameReport {
 public:
  PipedFrameReport() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    read_ = fds[0];
    write_ = fds[1];
    reader_ = std::thread([this] {
      char buf[65536];
      for (;;) {
        const ssize_t n = ::read(read_, buf, sizeof buf);
        if (n <= 0) break;
        watch_.take(std::string_view(buf, static_cast<std::size_t>(n)));
      }
    });
  }
  ~PipedFrameReport() {
    close_writer();
    if (reader_.joinable()) reader_.join();
    if (read_ >= 0) ::close(read_);
  }
  // What VESSARIN_FRAME_REPORT names for the window to write to.
  std::string path() const { return "/proc/self/fd/" + std::to_string(write_); }
  // Once the window has closed its own end, the reader sees the end.
  void close_writer() {
    if (write_ >= 0) ::close(write_);
    write_ = -1;
  }
  FrameWatch& watch() { return watch_; }

 private:
  int read_ = -1, write_ = -1;
  FrameWatch watch_;
  std::thread reader_;
};

// What a frame drew in the agent panel's column of the 1280 x 800 window.
std::string panel_text(const ReportedFrame& f) { return f.text_in(ui::Rect{760, 20, 1280, 780}); }

// Pixels of `colour` where the rail's chat tile sits in the centred window.
int tile_pixels(const ui::RgbaImage& img, Rgb colour) {
  const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
  int n = 0;
  for (int y = h * 15 / 100; y < h * 30 / 100; ++y)
    for (int x0 = w * 80 / 100; x0 < w * 86 / 100; ++x0) n += pixel(img, x0, y) == colour;
  return n;
}

constexpr Rgb kTileWorking{255, 180, 84};
constexpr Rgb kTileDone{57, 217, 138};

TEST(EventDrainGui, AReplyStreamsHalfThenWholeAndTheRunEndsWithItsFooter) {
  REQUIRE_PEER("Xvfb");
  REQUIRE_PEER("import");
  auto x = Xvfb::start();
  ASSERT_NE(x, nullptr) << "Xvfb did not start";
  TempDir home("gui-drain");
  PipedFrameReport report;
  ScopedEnv env;
  env.set("DISPLAY", x->display());
  env.set("HOME", home.path().string());
  env.set("XDG_DATA_HOME", (home.path() / "data").string());
  env.set("XDG_CONFIG_HOME", (home.path() / "config").string());
  env.set("XDG_CACHE_HOME", (home.path() / "cache").string());
  env.set("SDL_AUDIODRIVER", "dummy");
  env.set("VESSARIN_FRAME_REPORT", report.path());
  env.unset("WAYLAND_DISPLAY");
  env.set("VESSARIN_PHONE_PORT", "0");
  env.unset("VESSARIN_SHOT");
  env.unset("VESSARIN_BOOT_DELAY_MS");

  // The second half waits until the test has seen the first on screen.
  ::vessarin::testing::ScriptServer server;
  ::vessarin::testing::ScriptedResponse reply = ::vessarin::testing::sse_response("");
  reply.path = "/v1/chat/completions";
  reply.pieces = {::vessarin::testing::cc_text("Pelican harbour "),
                  ::vessarin::testing::cc_text("lighthouse beacon") + ::vessarin::testing::cc_finish() +
                      ::vessarin::testing::cc_done()};
  reply.piece_delay = ::vessarin::testing::kHold;
  server.add(reply);

  const stdfs::path config = home.path() / "config" / "vessarin";
  stdfs::create_directories(config);
  app::testing::write_onboarded_settings(config);
  ASSERT_TRUE(app::testing::seed_local_account(config, server.base_url() + "/v1"));
  const stdfs::path project = home.path() / "shop";
  stdfs::create_directories(project);

  auto seen = std::make_shared<DrainSeen>();
  std::atomic<bool> loop_ended{false};
  std::optional<ReportedFrame> half_frame, whole_frame;
  std::optional<ui::RgbaImage> half_shot, whole_shot;
  std::thread watcher([&] {
    // A frame that drew `want` in the panel (the bound only ends a broken
    // run; the loop's end wakes the wait too).
    const auto drawn = [&](const std::vector<std::string>& want) {
      auto f = report.watch().wait_for(
          [&](const ReportedFrame& frame) {
            const std::string text = panel_text(frame);
            return loop_ended || std::all_of(want.begin(), want.end(), [&](const std::string& w) {
                     return text.find(w) != std::string::npos;
                   });
          },
          90s);
      return loop_ended ? std::nullopt : f;
    };
    // The report is written after the frame's picture went to the screen.
    half_frame = drawn({"Pelican harbour"});
    if (half_frame) half_shot = x->grab(artifacts_dir() / "drain-half.png");
    server.release();
    whole_frame = drawn({"beacon", "completed"});
    if (whole_frame) whole_shot = x->grab(artifacts_dir() / "drain-whole.png");
    std::lock_guard lock(seen->mu);
    if (seen->ctx) seen->ctx->send_viewport_command(ui::ViewportCommand::close_window());
  });

  ui::WindowOptions options;
  options.title = "Vessarin drain test";
  options.inner_width = 1280;
  options.inner_height = 800;
  const Status run = ui::run_native("vessarin-gui-test", options, [seen, project](const ui::CreationContext& c) {
    return std::make_unique<DrainShell>(seen, c.ctx, project);
  });
  loop_ended = true;
  report.watch().take("");  // wakes a wait that is still on
  watcher.join();

  ASSERT_TRUE(run.ok()) << run.error().message;
  ASSERT_TRUE(half_frame) << "the first half of the reply never showed in the panel";
  EXPECT_EQ(panel_text(*half_frame).find("beacon"), std::string::npos) << panel_text(*half_frame);
  ASSERT_TRUE(whole_frame) << "the whole reply and the footer never showed in the panel";
  EXPECT_NE(panel_text(*whole_frame).find("Pelican harbour lighthouse beacon"), std::string::npos)
      << panel_text(*whole_frame);
  {
    std::lock_guard lock(seen->mu);
    EXPECT_TRUE(seen->ended);
    EXPECT_EQ(seen->reply, "Pelican harbour lighthouse beacon");
    EXPECT_TRUE(seen->footer.starts_with("completed \xc2\xb7 ")) << seen->footer;
  }
  // The chat's tile: amber while the run works, green once it is done.
  ASSERT_TRUE(half_shot && whole_shot);
  EXPECT_GT(tile_pixels(*half_shot, kTileWorking), 0);
  EXPECT_EQ(tile_pixels(*half_shot, kTileDone), 0);
  EXPECT_GT(tile_pixels(*whole_shot, kTileDone), 0);
  EXPECT_EQ(sessions::load_run_telemetry(project).size(), 1u);
}

}  // namespace
}  // namespace vessarin::app::testing
