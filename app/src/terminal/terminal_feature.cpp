#include "terminal/terminal_feature.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "settings/settings.hpp"

namespace vessarin::app {

TerminalFeature::TerminalFeature(ui::Context ctx, const WindowFacts& window, const settings::Settings& settings,
                                 NoticeSink notices, RefusalSink refused)
    : ctx_(ctx), window_(window), refused_(std::move(refused)) {
  // One tab, not started: its shell starts when the console shows the
  // terminal. Output wakes the frame loop (cause "terminal"); a tab list
  // that cannot be read is told as a notice.
  terminal::TerminalPanelOptions options;
  options.waker = [ctx](std::chrono::milliseconds delay) {
    if (delay.count() <= 0) {
      ctx.request_repaint("terminal");
    } else {
      ctx.request_repaint_after(delay, "terminal");
    }
  };
  options.attached = settings.terminal_attached;
  options.default_shell_setting = settings.terminal_default_shell;
  options.notices = std::move(notices);
  panel_ = std::make_unique<terminal::TerminalPanel>(std::move(options));
  const float size = settings.terminal_font_size;
  panel_->font_size = std::isfinite(size) ? std::clamp(size, 9.0f, 28.0f) : 13.0f;
}

void TerminalFeature::install(FeatureSetup& setup) {
  // A command for a new terminal session (the GitHub sign-in's login, a
  // project extension's command) runs in the open workspace's embedded
  // terminal. A refusal (no workspace, the shell did not start) is told
  // where the asker looks; a login made in any other terminal is still
  // found by the panel's GitHub recheck.
  setup.handlers.on<cmd::RunInTerminal>([this](const cmd::RunInTerminal& run) {
    const Status ran = panel_->run_in_terminal(window_.workspace(), run.command);
    if (!ran && refused_) refused_("Couldn't open terminal: " + ran.error().message, run.for_sign_in);
    ctx_.request_repaint("terminal request");
  });
}

void TerminalFeature::logic(ui::Context& ctx) {
  (void)ctx;
  // The active tab's shell started while the console shows the terminal,
  // every tab's output fed within the frame's budget (scope
  // "terminal.drain"), input and answers written back.
  panel_->drain(window_.workspace());
}

}  // namespace vessarin::app
