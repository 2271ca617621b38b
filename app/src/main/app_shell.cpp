#include "main/app_shell.hpp"
#include "main/agent_side/agent_side.hpp"

#include <pthread.h>

#include <imgui.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "agent_panel/parts/session_save.hpp"
#include "main/logic_pass.hpp"
#include "main/projects/project_host.hpp"
#include "main/splash.hpp"
#include "perf/perf_recorder.hpp"
#include "perf/startup_trace.hpp"
#include "util/env.hpp"
#include "agent_panel/agent_panel.hpp"

namespace vessarin::app {

namespace {

// VESSARIN_BOOT_DELAY_MS holds the boot worker before construction, so the
// splash can be looked at (and photographed by the window tests).
std::chrono::milliseconds boot_delay() {
  const auto v = env::non_empty("VESSARIN_BOOT_DELAY_MS");
  if (!v) return std::chrono::milliseconds(0);
  char* end = nullptr;
  long ms = std::strtol(v->c_str(), &end, 10);
  if (*end != '\0' || ms <= 0) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(std::min(ms, 60'000L));
}

}  // namespace

void run_boot_worker(ui::Context ctx, const AppBuilder& build, ChannelPtr<std::unique_ptr<App>> tx,
                     std::stop_token stop) {
  struct CloseOnExit {
    ChannelPtr<std::unique_ptr<App>>& ch;
    ~CloseOnExit() { ch->mark_closed(); }
  } closer{tx};
  perf::StartupTrace::global().mark_once("boot worker started");
  if (auto delay = boot_delay(); delay.count() > 0) {
    perf::StartupStep held("boot delay (VESSARIN_BOOT_DELAY_MS)");
    // Nothing signals this variable: the wait ends at the delay or at a stop.
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    cv.wait_for(lock, stop, delay, [] { return false; });
  }
  if (stop.stop_requested()) return;
  std::unique_ptr<App> app;
  try {
    perf::StartupStep step("App::create");
    app = build(ctx);
  } catch (const std::exception& e) {
    std::cerr << "[boot] construction failed: " << e.what() << "\n";
    return;
  } catch (...) {
    std::cerr << "[boot] construction failed\n";
    return;
  }
  if (!app) return;
  ctx.request_repaint();
  // A receiver that is gone drops the App with the failed send.
  tx->send(std::move(app));
}

AppShell::AppShell(AppBuilder build) : build_(std::move(build)) {}

void AppShell::start_worker(ui::Context& ctx) {
  auto channel = make_channel<std::unique_ptr<App>>();
  try {
    boot_worker_ = std::jthread([ctx, build = build_, channel](std::stop_token stop) mutable {
      pthread_setname_np(pthread_self(), "vessarin-boot");
      run_boot_worker(std::move(ctx), build, std::move(channel), std::move(stop));
    });
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "spawn vessarin-boot worker: %s\n", e.what());
    std::exit(1);
  }
  boot_rx_ = std::move(channel);
  state_ = State::Booting;
}

void AppShell::become_ready(std::unique_ptr<App> app, ui::Context& ctx) {
  perf::StartupStep step("first App logic pass");
  if (!env::non_empty("VESSARIN_SHOT")) ctx.send_viewport_command(ui::ViewportCommand::maximize());
  app->logic(ctx);
  if (boot_rx_) boot_rx_->mark_closed();
  boot_rx_.reset();
  app_ = std::move(app);
  state_ = State::Ready;
}

void AppShell::logic(ui::Context& ctx) {
  if (state_ == State::Ready) {
    app_->logic(ctx);
    return;
  }
  if (splash_frames_ == 0) {
    // The worker starts only once a splash frame is on screen.
    ctx.request_repaint();
    return;
  }
  if (state_ == State::NotStarted) start_worker(ctx);

  // Closed is read before the receive: a worker sends before it closes, so a
  // closed channel that yields nothing really ended without an App.
  const bool closed = boot_rx_->is_closed();
  auto received = boot_rx_->try_recv();
  if (received && *received) {
    perf::StartupTrace::global().mark_once("App received");
    waiting_app_ = std::move(*received);
  } else if (!waiting_app_ && closed) {
    std::fprintf(stderr, "[boot] construction worker disconnected; building on UI thread\n");
    std::fflush(stderr);
    waiting_app_ = build_(ctx);
  }
  // The App's UI-thread work (its fonts, its theme's look) runs at the start
  // of a frame; the splash stays until it has, so the App's first frame
  // draws with them.
  if (!waiting_app_ || !waiting_app_->ui_work_done()) {
    ctx.request_repaint();
    return;
  }
  become_ready(std::move(waiting_app_), ctx);
}

void AppShell::ui(ui::Context& ctx) {
  if (state_ == State::Ready) {
    app_->count_ui_pass();
    {
      perf::PerfScope scope("app.ui");
      std::optional<perf::StartupStep> first;
      if (!first_app_frame_drawn_) first.emplace("first App frame");
      app_->ui(ctx);
    }
    // Construction opened the workspace, so the first App frame shows it:
    // the Explorer lists its folder as it draws, and the composer is drawn.
    if (!first_app_frame_drawn_) {
      first_app_frame_drawn_ = true;
      perf::StartupTrace::global().workspace_ready();
    }
    // The performance dock sets perf::set_perf_ui_active each frame it is
    // laid out (performance panel); until it exists only VESSARIN_PERF_TRACE
    // turns sampling on.
    perf::PerfRecorder::global().emit_periodic_report([&ctx] { return frame_report_facts(ctx); });
    return;
  }
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  if (!logo_) logo_.emplace(BrandTextureSlot::for_window(kLogoTextureName, app_logo_png, ctx));
  draw_splash(ImGui::GetBackgroundDrawList(), vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y),
              ctx.time(), logo_->get());
  if (splash_frames_ == 0) perf::StartupTrace::global().mark_once("first splash frame");
  if (splash_frames_ < UINT32_MAX) ++splash_frames_;
  ctx.request_repaint();
}

void AppShell::on_exit(ui::GlContext* gl) {
  if (state_ != State::Ready) return;
  app_->projects().save_workspace_ui_states();
  // Every chat is saved and the writer finishes before the process ends.
  agent_panel::save_all_sessions_and_wait(app_->agent_side().panel().services, app_->agent_side().panel().open_sessions(), app_->projects().workspace());
  if (gl) app_->release_gl(*gl);
}

ui::Rgba AppShell::clear_color() const {
  if (state_ == State::Ready) {
    const auto bg = app_->background();
    return {bg[0] / 255.0f, bg[1] / 255.0f, bg[2] / 255.0f, bg[3] / 255.0f};
  }
  constexpr float grey = 30.0f / 255.0f;
  return {grey, grey, grey, 1.0f};
}

}  // namespace vessarin::app
