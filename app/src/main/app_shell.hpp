// The window's application object. It shows the splash at once and has the
// application state built on the "vessarin-boot" worker; when the App arrives
// it takes over every frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "main/app.hpp"
#include "brand/brand.hpp"
#include "ui/toolkit.hpp"
#include "util/channel.hpp"

namespace vessarin::app {

// Builds the App; runs on the boot worker (or, after a worker failure, on the
// UI thread).
using AppBuilder = std::function<std::unique_ptr<App>(ui::Context)>;

class AppShell final : public ui::Application {
 public:
  enum class State { NotStarted, Booting, Ready };

  explicit AppShell(AppBuilder build);

  void logic(ui::Context& ctx) override;
  void ui(ui::Context& ctx) override;
  void on_exit(ui::GlContext* gl) override;
  ui::Rgba clear_color() const override;

  State state() const { return state_; }
  std::uint32_t splash_frames() const { return splash_frames_; }
  App* app() const { return app_.get(); }

 private:
  void start_worker(ui::Context& ctx);
  void become_ready(std::unique_ptr<App> app, ui::Context& ctx);

  AppBuilder build_;
  State state_ = State::NotStarted;
  std::uint32_t splash_frames_ = 0;
  bool first_app_frame_drawn_ = false;
  ChannelPtr<std::unique_ptr<App>> boot_rx_;
  std::unique_ptr<App> app_;
  std::unique_ptr<App> waiting_app_;  // built, its UI-thread work not yet run
  std::optional<BrandTextureSlot> logo_;  // made on the first splash frame
  // The boot worker, asked to stop and joined when the shell goes (a build
  // still running is waited for); last, so it goes before what it could reach.
  std::jthread boot_worker_;
};

// The body of the "vessarin-boot" thread: builds the App, asks for a repaint
// and sends it. The channel is closed when the worker ends, sent or not, so a
// failed construction shows up as a disconnect. A stop request ends the
// VESSARIN_BOOT_DELAY_MS wait at once, and the worker then builds nothing.
void run_boot_worker(ui::Context ctx, const AppBuilder& build, ChannelPtr<std::unique_ptr<App>> tx,
                     std::stop_token stop = {});

}  // namespace vessarin::app
