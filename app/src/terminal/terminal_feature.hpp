// The embedded terminal as a window feature: the tabs and shells of the open
// workspace (built once, drained every logic pass) and the window's command
// to run a line in a new terminal session.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "terminal/panel.hpp"
#include "util/notice_sink.hpp"
#include "window_api/feature.hpp"

namespace vessarin::settings {
struct Settings;
}

namespace vessarin::app {

class TerminalFeature final : public Feature {
 public:
  // Why a command could not run in the terminal, told where its asker looks
  // (`for_sign_in`: the asker was a sign-in waiting on its login).
  using RefusalSink = std::function<void(const std::string& text, bool for_sign_in)>;

  // The panel takes the terminal's settings (docked or not, the default
  // shell) as they are when the window is built.
  TerminalFeature(ui::Context ctx, const WindowFacts& window, const settings::Settings& settings,
                  NoticeSink notices, RefusalSink refused);
  std::string_view name() const override { return "terminal"; }
  void install(FeatureSetup& setup) override;
  void logic(ui::Context& ctx) override;

  terminal::TerminalPanel& panel() { return *panel_; }

 private:
  ui::Context ctx_;
  const WindowFacts& window_;
  RefusalSink refused_;
  std::unique_ptr<terminal::TerminalPanel> panel_;
};

}  // namespace vessarin::app
