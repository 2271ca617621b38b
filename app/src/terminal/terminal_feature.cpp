#include "terminal/terminal_feature.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "dockable_overlay/dock_rules.hpp"
#include "dockable_overlay/seam_dockable.hpp"
#include "perf/perf_recorder.hpp"
#include "settings/settings.hpp"
#include "terminal_panel/console.hpp"
#include "terminal_panel/surface.hpp"
#include "terminal_panel/tabs.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"

namespace vessarin::app {

namespace {

constexpr char32_t kConsoleIcon = 0xEAE8;
constexpr std::size_t kRevealTitleChars = 80;

std::string glyph(char32_t c) {
  std::string out;
  text::append_utf8(out, c);
  return out;
}

// The first `count` characters of `s` (whole UTF-8 sequences).
std::string first_chars(std::string_view s, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < s.size() && n < count; ++n) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return std::string(s.substr(0, i));
}

dockable_overlay::SeamDockableLook console_look(const settings::Settings* s) {
  dockable_overlay::SeamDockableLook look;
  look.name = "Console";
  look.handle_id = "terminal_agent_dock_handle";
  look.fab_id = "terminal_console_fab_v1";
  look.panel_id = "terminal_agent_dock_v1";
  look.anchor_grip_id = "terminal_agent_dock_anchor_v1";
  look.docked_anim_id = "terminal_agent_dock_open_anim";
  look.floating_anim_id = "terminal_console_fab_open_anim";
  look.handle_text = glyph(kConsoleIcon);
  look.fab_text = glyph(kConsoleIcon);
  look.opening_text = "CONSOLE";
  look.handle_hover_name = "Console · Ctrl+` / Alt+T";
  look.default_anchor = 0.9f;
  look.save_rule = dockable_overlay::SeamDockableLook::SaveRule::ConsoleGeometry;
  const float width = dockable_overlay::usable_console_width(s != nullptr ? s->terminal_dock_width : 420.0f);
  const float height = dockable_overlay::usable_console_height(s != nullptr ? s->terminal_dock_height : 0.0f);
  look.console_width = width;
  look.console_height = height;
  dockable_overlay::SeamGeometry& g = look.geometry;
  // Docked: the kept width (less when the room left of the seam is short),
  // half the seam's height unless a height is kept.
  g.docked_width_share = 1.0f;
  g.docked_width_min = width;
  g.docked_width_max = width;
  g.docked_room_min = 48;
  g.docked_seam_share = height > 0 ? 1.0f : 0.5f;
  g.docked_height_min = height > 0 ? std::max(140.0f, height) : 160.0f;
  g.docked_height_max = height > 0 ? std::max(140.0f, height) : 4000.0f;
  g.docked_screen_share = 1.0f;
  g.docked_screen_min = 160;
  g.fab_width = 48;
  g.fab_height = 48;
  g.fab_from_right = 64;
  g.fab_from_bottom = 82;
  g.popper_width_share = 0.55f;
  g.popper_width_min = 360;
  g.popper_width_max = 900;
  g.popper_height_share = 0.38f;
  g.popper_height_min = 200;
  g.popper_height_max = 520;
  return look;
}

}  // namespace

TerminalFeature::TerminalFeature(ui::Context ctx, const WindowFacts& window, const settings::Settings& settings,
                                 NoticeSink notices, RefusalSink refused)
    : TerminalFeature(ctx, window, settings, std::move(notices), std::move(refused), ConsoleServices{}) {}

TerminalFeature::TerminalFeature(ui::Context ctx, const WindowFacts& window, const settings::Settings& settings,
                                 NoticeSink notices, RefusalSink refused, ConsoleServices console)
    : ctx_(ctx), window_(window), refused_(std::move(refused)), services_(console) {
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
  if (services_.dock != nullptr) {
    services_.dock->open = false;
    services_.dock->attached = panel_->console.attached;
    synced_ = {false, services_.dock->locked, services_.dock->attached};
  }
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
    if (services_.dock != nullptr) sync_dock(*services_.dock);
    ctx_.request_repaint("terminal request");
  });
  // The shortcuts and the palette row: an open Console closes, a closed one
  // opens on the terminal with the keyboard.
  setup.handlers.on<cmd::ToggleConsole>([this](const cmd::ToggleConsole&) {
    if (!window_.settings().console_dockable_enabled) return;
    terminal_panel::toggle_console(panel_->console);
    if (services_.dock != nullptr) sync_dock(*services_.dock);
    ctx_.request_repaint("console toggled");
  });
  if (services_.dock == nullptr) return;
  setup.places.add(DockableEntry{
      DockSlot::Console, "Console", kConsoleIcon,
      [this](ui::Context& ctx, DockableState& state, const DockFrame& frame, DockPhase phase) {
        draw_dock(ctx, state, frame, phase);
      }});
}

void TerminalFeature::sync_dock(DockableState& state) {
  terminal::ConsoleFlags& c = panel_->console;
  if (state.open != synced_.open) {
    if (state.open) {
      terminal_panel::open_console_from_button(c, terminal_panel::running_count(jobs_));
      if (!state.attached) c.opened_from_fab = true;
    } else {
      terminal_panel::collapse_console(c);
    }
  }
  state.open = c.open;
  if (state.locked != synced_.locked) c.lock_open = state.locked;
  state.locked = c.lock_open;
  c.attached = state.attached;
  synced_ = {state.open, state.locked, state.attached};
}

void TerminalFeature::draw_dock(ui::Context& ctx, DockableState& state, const DockFrame& frame, DockPhase phase) {
  sync_dock(state);
  const dockable_overlay::SeamDockableLook look = console_look(services_.settings);
  if (phase == DockPhase::Panel) {
    perf::PerfScope scope(state.attached ? "terminal.ui_attached" : "terminal.ui_detached");
    const std::optional<std::filesystem::path>& workspace = window_.workspace();
    dockable_overlay::draw_seam_panel(ctx, state, look, frame, [&](ui::Context& c, float width) {
      (void)width;
      terminal::TerminalPanel& panel = *panel_;
      terminal_panel::draw_console_tabs(c, panel, jobs_);
      ImGui::Separator();
      if (panel.console.tab == terminal::ConsoleTab::Tasks) {
        terminal_panel::draw_tasks_tab(c, panel, services_.jobs, jobs_, workspace);
      } else {
        terminal_panel::draw_terminal_tab_strip(c, panel, c.visuals().selection_stroke.color);
        terminal_panel::draw_terminal_canvas(c, panel, workspace, frame.settling,
                                             terminal_panel::console_surface_slots(panel, workspace));
      }
    });
  } else if (phase == DockPhase::Handle) {
    dockable_overlay::draw_seam_handle_or_fab(ctx, state, look, frame);
    draw_tasks_chip(ctx, state, frame);
  }
  sync_dock(state);
}

// With the agent panel hidden the docked Console has no handle: while jobs
// run, a chip in the window's corner tells so and opens the Tasks tab with
// the agent panel it is docked to.
void TerminalFeature::draw_tasks_chip(ui::Context& ctx, DockableState& state, const DockFrame& frame) {
  const std::size_t running = terminal_panel::running_count(jobs_);
  if (!state.attached || frame.seam_shown() || panel_->console.open || running == 0) return;
  const std::string label = glyph(kConsoleIcon) + "  " + std::to_string(running) + " task(s)";
  ImGui::SetNextWindowPos(ImVec2(frame.screen.x1 - 16, frame.screen.y1 - 52), ImGuiCond_Always, ImVec2(1, 1));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 14);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 6));
  ImGui::PushStyleColor(ImGuiCol_Border, terminal_panel::kTaskAmber.to_float());
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                 ImGuiWindowFlags_NoNav;
  if (ImGui::Begin("##terminal_tasks_chip", nullptr, flags)) {
    ImGui::PushStyleColor(ImGuiCol_Text, terminal_panel::kTaskAmber.to_float());
    if (ImGui::Selectable(label.c_str(), false, 0, ImGui::CalcTextSize(label.c_str()))) {
      panel_->console.open = true;
      panel_->console.tab = terminal::ConsoleTab::Tasks;
      panel_->console.terminal_focus = false;
      panel_->console.tasks_dismissed = false;
      // The docked Console is drawn beside the agent panel: that comes back.
      if (services_.commands != nullptr) services_.commands->push(cmd::ToggleAgentPanel{});
      ctx.request_repaint("tasks chip");
    }
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Open Console → Tasks (Ctrl+`)");
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
}

void TerminalFeature::save_pending_settings() {
  terminal::TerminalPanel& p = *panel_;
  if (services_.settings == nullptr) {
    p.pending_font_size_save.reset();
    p.pending_default_profile_save.reset();
    return;
  }
  settings::Settings& s = *services_.settings;
  bool changed = false;
  if (auto size = std::exchange(p.pending_font_size_save, std::nullopt)) {
    s.terminal_font_size = std::isfinite(*size) ? std::clamp(*size, 9.0f, 28.0f) : 13.0f;
    changed = true;
  }
  if (auto shell = std::exchange(p.pending_default_profile_save, std::nullopt)) {
    s.terminal_default_shell = *shell;
    changed = true;
  }
  if (changed && services_.settings_file != nullptr) (void)s.save(*services_.settings_file);
}

void TerminalFeature::logic(ui::Context& ctx) {
  // The active tab's shell started while the console shows the terminal,
  // every tab's output fed within the frame's budget (scope
  // "terminal.drain"), input and answers written back.
  panel_->drain(window_.workspace());
  // Then the job watch over the open workspace's jobs.
  jobs_ = terminal_panel::workspace_jobs(services_.jobs, window_.workspace());
  if (terminal_panel::watch_background_jobs(panel_->console, jobs_)) {
    ctx.request_repaint_after(std::chrono::milliseconds(800), "console jobs");
  }
  if (!window_.settings().console_dockable_enabled) panel_->console.open = false;
  if (services_.dock != nullptr) sync_dock(*services_.dock);
  if (auto focus = std::exchange(panel_->console.tool_card_focus_request, std::nullopt)) {
    if (services_.commands != nullptr) {
      services_.commands->push(cmd::RevealCall{focus->tool_call_id, first_chars(focus->command, kRevealTitleChars)});
    }
  }
  save_pending_settings();
}

}  // namespace vessarin::app
