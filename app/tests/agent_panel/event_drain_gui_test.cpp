// A run in the whole window, in this process on a private Xvfb: the engine
// of a temporary home, a keyless local account on the loopback script
// server, a project opened at start (its seeded roster gives the run an
// agent) and one queued prompt. The server sends half the reply and holds
// the stream: the half shows on screen and the chat's tile is amber; then
// the whole reply and the footer "completed · …" show, the tile is green,
// and the project's run-telemetry.jsonl gains a line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "agent_panel/agent_panel.hpp"
#include "credentials/accounts.hpp"
#include "main/app.hpp"
#include "main/app_shell.hpp"
#include "sessions/run_telemetry.hpp"
#include "support/chat_stream.hpp"
#include "support/local_account.hpp"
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
    agent_panel::AgentPanel& panel = app->agent_panel();
    std::lock_guard lock(seen_->mu);
    // The prompt is queued once the project's chat is in place; the next
    // pass takes it.
    if (!seen_->queued && panel.visible().project_folder) {
      panel.visible().operator_queue.push_back(agent_panel::OperatorQueueEntry{
          "Write the notes", "Write the release notes", {}, {}, std::nullopt, panel.next_queue_sequence()});
      seen_->queued = true;
      ctx.request_repaint("test");
    }
    for (const auto& e : panel.visible().transcript) {
      if (e.role == sessions::EntryRole::Assistant && !e.text.empty()) seen_->reply = e.text;
      if (e.role == sessions::EntryRole::Summary) seen_->footer = e.text;
    }
    seen_->ended = seen_->queued && !panel.visible().running && !seen_->footer.empty();
  }
  void on_exit(ui::GlContext* gl) override { shell_.on_exit(gl); }
  ui::Rgba clear_color() const override { return shell_.clear_color(); }

 private:
  std::shared_ptr<DrainSeen> seen_;
  AppShell shell_;
};

// The words tesseract reads in the agent panel's column of the centred
// window (light text on dark: negated, enlarged three times).
std::string screen_words(const ui::RgbaImage& img, const std::string& name) {
  const stdfs::path whole = artifacts_dir() / (name + ".png");
  const stdfs::path big = artifacts_dir() / (name + "-panel.png");
  if (!ui::write_image_file(whole, img).ok()) return {};
  const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
  const std::string crop = std::to_string(w / 4) + "x" + std::to_string(h * 7 / 10) + "+" + std::to_string(w * 6 / 10) +
                           "+" + std::to_string(h * 15 / 100);
  platform::ProcessSpec convert;
  convert.argv = {"convert", whole.string(), "-crop", crop, "+repage", "-resize", "300%", "-colorspace", "Gray",
                  "-negate", big.string()};
  convert.timeout = 20s;
  auto c = platform::run_process(convert);
  if (!c.ok() || !c->success()) return {};
  platform::ProcessSpec ocr;
  ocr.argv = {"tesseract", big.string(), "stdout"};
  // One thread: tesseract otherwise starts a thread per core, and the
  // window tests running side by side then wait on each other for minutes.
  ocr.env.set["OMP_THREAD_LIMIT"] = "1";
  ocr.timeout = 60s;
  auto r = platform::run_process(ocr);
  return r.ok() && r->success() ? r->stdout_text : std::string();
}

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
  REQUIRE_PEER("tesseract");
  REQUIRE_PEER("convert");
  auto x = Xvfb::start();
  ASSERT_NE(x, nullptr) << "Xvfb did not start";
  TempDir home("gui-drain");
  ScopedEnv env;
  env.set("DISPLAY", x->display());
  env.set("HOME", home.path().string());
  env.set("XDG_DATA_HOME", (home.path() / "data").string());
  env.set("XDG_CONFIG_HOME", (home.path() / "config").string());
  env.set("XDG_CACHE_HOME", (home.path() / "cache").string());
  env.set("SDL_AUDIODRIVER", "dummy");
  env.unset("WAYLAND_DISPLAY");
  env.unset("VESSARIN_SHOT");
  env.unset("VESSARIN_BOOT_DELAY_MS");

  ::vessarin::testing::ScriptServer server;
  ::vessarin::testing::ScriptedResponse reply = ::vessarin::testing::sse_response("");
  reply.path = "/v1/chat/completions";
  reply.pieces = {::vessarin::testing::cc_text("Pelican harbour "),
                  ::vessarin::testing::cc_text("lighthouse beacon") + ::vessarin::testing::cc_finish() +
                      ::vessarin::testing::cc_done()};
  reply.piece_delay = 6000ms;
  server.add(reply);

  const stdfs::path config = home.path() / "config" / "vessarin";
  stdfs::create_directories(config);
  ASSERT_TRUE(app::testing::seed_local_account(config, server.base_url() + "/v1"));
  const stdfs::path project = home.path() / "shop";
  stdfs::create_directories(project);

  auto seen = std::make_shared<DrainSeen>();
  std::atomic<bool> loop_ended{false};
  std::string half_words, whole_words;
  std::optional<ui::RgbaImage> half_shot, whole_shot;
  bool half_seen = false, end_seen = false;
  std::thread watcher([&] {
    auto wait_for = [&](auto pred, std::chrono::seconds limit) {
      const auto until = std::chrono::steady_clock::now() + limit;
      while (!loop_ended && std::chrono::steady_clock::now() < until) {
        {
          std::lock_guard lock(seen->mu);
          if (pred()) return true;
        }
        std::this_thread::sleep_for(50ms);
      }
      return false;
    };
    half_seen = wait_for([&] { return seen->reply == "Pelican harbour "; }, 90s);
    if (half_seen) {
      std::this_thread::sleep_for(500ms);  // the frame that drew it is on screen
      half_shot = x->grab();
      if (half_shot) half_words = screen_words(*half_shot, "drain-half");
    }
    end_seen = wait_for([&] { return seen->ended; }, 90s);
    if (end_seen) {
      std::this_thread::sleep_for(500ms);
      whole_shot = x->grab();
      if (whole_shot) whole_words = screen_words(*whole_shot, "drain-whole");
    }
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
  watcher.join();

  ASSERT_TRUE(run.ok()) << run.error().message;
  ASSERT_TRUE(half_seen) << "the first half of the reply never reached the chat";
  EXPECT_NE(half_words.find("Pelican"), std::string::npos) << half_words;
  EXPECT_EQ(half_words.find("beacon"), std::string::npos) << half_words;
  ASSERT_TRUE(end_seen) << "the run did not end";
  EXPECT_NE(whole_words.find("beacon"), std::string::npos) << whole_words;
  EXPECT_NE(whole_words.find("completed"), std::string::npos) << whole_words;
  {
    std::lock_guard lock(seen->mu);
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
