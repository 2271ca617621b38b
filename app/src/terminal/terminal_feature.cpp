#include "terminal/terminal_feature.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

#include "dockable_overlay/dock_rules.hpp"
#include "dockable_overlay/overlay_paint.hpp"
#include "terminal/console_dock.hpp"
#include "perf/perf_recorder.hpp"
#include "settings/settings.hpp"
#include "terminal_panel/console.hpp"
#include "terminal_panel/surface.hpp"
#include "terminal_panel/tabs.hpp"
#include "ui/icons.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"

namespace vessarin::app {

namespace {

constexpr std::size_t kRevealTitleChars = 80;

// The first `count` characters of `s` (whole UTF-8 sequences).
std::string first_chars(std::string_view s, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < s.size() && n < count; ++n) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return std::string(s.substr(0, i));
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
  setup.places.add_retained_state(this);
  // A command for a new terminal session (the GitHub sign-in's login, a
  // project extension's command) runs in the open workspace's embedded
  // terminal. A refusal (no workspace, the shell did not start) is told
  // where the asker looks; a login made in any other terminal is still
  // found by the panel's GitHub recheck.
  setup.handlers.on<cmd::RunInTerminal>([this](const cmd::RunInTerminal& run) {
    const Status ran = panel_->run_in_terminal(window_.workspace(), run.command);
    if (!ran && refused_) refused_("Couldn't open terminal: " + ran.error().message, run.for_sign_in);
    // A shell still starting may refuse later (`logic` tells it then).
    typed_for_sign_in_ = run.for_sign_in;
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
      DockSlot::Console, "Console", ui::code_point(ui::Icon::TerminalWindow),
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
  console_dock::ConsoleDockInputs in;
  in.width = window_.settings().terminal_dock_width;
  in.height = window_.settings().terminal_dock_height;
  in.running = terminal_panel::running_count(jobs_);
  console_dock::apply_request(state, in);
  const auto body = [&](ui::Context& c, float e) { draw_console_body(c, state, frame, e); };
  // The docks pass draws both forms: the docked panel or the popper in its
  // panel step, the tab on the seam or the floating button in its handle
  // step (below the dockables settings tab, which comes after).
  if (phase == DockPhase::Panel) {
    perf::PerfScope scope(state.attached ? "terminal.ui_attached" : "terminal.ui_detached");
    console_dock::draw_panel(ctx, state, frame, in, body);
  } else if (phase == DockPhase::Handle) {
    console_dock::draw_handle_or_fab(ctx, state, frame, in);
    draw_tasks_chip(ctx, state, frame);
  }
  sync_dock(state);
}

// The panel's inside: the header (the tabs, then the Console's own buttons:
// restart, attach, lock, collapse), the lines over it, then the active tab.
void TerminalFeature::draw_console_body(ui::Context& ctx, DockableState& state, const DockFrame& frame, float e) {
  (void)e;
  const ui::Visuals& v = ctx.visuals();
  terminal::TerminalPanel& panel = *panel_;
  const std::optional<std::filesystem::path>& workspace = window_.workspace();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 win_pos = ImGui::GetWindowPos(), win_size = ImGui::GetWindowSize();
  list->PushClipRect(ImVec2(win_pos.x + 0.5f, win_pos.y + 0.5f),
                     ImVec2(win_pos.x + win_size.x - 0.5f, win_pos.y + win_size.y - 0.5f), true);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  const float inset = state.attached ? 8.0f : 0.0f;
  const ImVec2 head_from = ImGui::GetCursorScreenPos();
  const float inner_w = std::max(ImGui::GetContentRegionAvail().x, 160.0f);
  terminal_panel::ConsoleHeaderClicks buttons;
  {
    // The header's frame: the faint background behind a row with margins
    // of 6 and 5 points.
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(head_from.x + 6, head_from.y + 5));
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4));
    buttons = terminal_panel::draw_console_tabs(ctx, panel, jobs_, 6);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    const float head_bottom = ImGui::GetItemRectMax().y + 5;
    list->ChannelsSetCurrent(0);
    list->AddRectFilled(head_from, ImVec2(head_from.x + inner_w, head_bottom), v.faint_bg.packed());
    list->ChannelsMerge();
    const ui::Painter painter = ui::Painter::window();
    painter.line(ImVec2(head_from.x + inset, head_from.y + 1), ImVec2(head_from.x + inner_w - inset, head_from.y + 1),
                 ui::Stroke{2.0f, dockable_overlay::accent(v)});
    painter.line(ImVec2(head_from.x + inset, head_bottom - 0.5f), ImVec2(head_from.x + inner_w - inset, head_bottom - 0.5f),
                 ui::Stroke{1.0f, v.noninteractive.bg_stroke.color});
    ImGui::SetCursorScreenPos(ImVec2(head_from.x, head_bottom));
  }
  ImGui::PopStyleVar();
  if (panel.console.tab == terminal::ConsoleTab::Tasks) {
    ImGui::Dummy(ImVec2(0, 2));
    if (terminal_panel::draw_tasks_tab(ctx, panel, services_.jobs, jobs_, workspace)) note_intro_shown();
  } else {
    draw_tab_strip_frame(ctx, state.attached ? 8.0f : 0.0f);
    terminal_panel::draw_terminal_canvas(ctx, panel, workspace, frame.settling,
                                         terminal_panel::console_surface_slots(panel, workspace));
  }
  list->PopClipRect();
  // Collapse, lock and restart changed the panel's flags; the dock's record
  // takes them when the frame's drawing ends (sync_dock).
  if (buttons.attach) state.request = *buttons.attach ? DockRequest::Attach : DockRequest::Float;
}

// The terminal tabs in a frame of their own: the extreme background behind
// a row with margins of 4 and 2 points, a separator line along its bottom
// (inset like the header's lines).
void TerminalFeature::draw_tab_strip_frame(ui::Context& ctx, float inset) {
  const ui::Visuals& v = ctx.visuals();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 from = ImGui::GetCursorScreenPos();
  const float inner_w = std::max(ImGui::GetContentRegionAvail().x, 160.0f);
  list->ChannelsSplit(2);
  list->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(from.x + 4, from.y + 2));
  ImGui::BeginGroup();
  terminal_panel::draw_terminal_tab_strip(ctx, *panel_, v.selection_stroke.color);
  ImGui::EndGroup();
  const float bottom = ImGui::GetItemRectMax().y + 2;
  list->ChannelsSetCurrent(0);
  list->AddRectFilled(from, ImVec2(from.x + inner_w, bottom), v.extreme_bg.packed());
  list->ChannelsMerge();
  ui::Painter::window().line(ImVec2(from.x + inset, bottom - 0.5f), ImVec2(from.x + inner_w - inset, bottom - 0.5f),
                             ui::Stroke{1.0f, v.noninteractive.bg_stroke.color});
  ImGui::SetCursorScreenPos(ImVec2(from.x, bottom));
  ImGui::Dummy(ImVec2(0, 0));
}

// With the agent panel hidden the docked Console has no handle: while jobs
// run, a chip in the window's corner tells so and opens the Tasks tab with
// the agent panel it is docked to.
void TerminalFeature::draw_tasks_chip(ui::Context& ctx, DockableState& state, const DockFrame& frame) {
  const std::size_t running = terminal_panel::running_count(jobs_);
  if (!state.attached || frame.seam_shown() || panel_->console.open || running == 0) return;
  const std::string label = ui::icon_text(ui::Icon::TerminalWindow) + "  " + std::to_string(running) + " task(s)";
  ImGui::SetNextWindowPos(ImVec2(frame.screen.x1 - 16, frame.screen.y1 - 52), ImGuiCond_Always, ImVec2(1, 1));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 14);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 6));
  ImGui::PushStyleColor(ImGuiCol_Border, terminal_panel::kTaskAmber.to_float());
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                 ImGuiWindowFlags_NoNav;
  if (ImGui::Begin("##terminal_tasks_chip", nullptr, flags)) {
    ImGui::PushStyleColor(ImGuiCol_Text, terminal_panel::kTaskAmber.to_float());
    // The chip's own highlight (the whole chip, its radius, the amber at
    // 12 %) rather than the toolkit's selectable hover.
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, ImVec4(0, 0, 0, 0));
    const bool clicked = ImGui::Selectable(label.c_str(), false, 0, ImGui::CalcTextSize(label.c_str()));
    ImGui::PopStyleColor(2);
    if (ImGui::IsItemHovered()) {
      const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
      ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y),
                                                ui::scale_color(terminal_panel::kTaskAmber, 0.12f).packed(), 14);
    }
    if (clicked) {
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

// The introduction stays the Tasks tab's empty state whatever the setting
// says: the setting only records that the operator has been shown it, and
// the window is told so once.
void TerminalFeature::note_intro_shown() {
  if (intro_seen_pushed_ || window_.settings().console_intro_seen || services_.commands == nullptr) return;
  services_.commands->push(cmd::MarkConsoleIntroSeen{});
  intro_seen_pushed_ = true;
}

void TerminalFeature::save_pending_settings() {
  terminal::TerminalPanel& p = *panel_;
  if (services_.commands == nullptr) {
    p.pending_font_size_save.reset();
    p.pending_default_profile_save.reset();
    return;
  }
  // The terminal's section, handed to the window whole when it changed.
  settings::TerminalSettings s = settings::section_of<settings::TerminalSettings>(window_.settings());
  bool changed = false;
  if (auto size = std::exchange(p.pending_font_size_save, std::nullopt)) {
    s.terminal_font_size = std::isfinite(*size) ? std::clamp(*size, 9.0f, 28.0f) : 13.0f;
    changed = true;
  }
  if (auto shell = std::exchange(p.pending_default_profile_save, std::nullopt)) {
    s.terminal_default_shell = *shell;
    changed = true;
  }
  if (changed) services_.commands->push(cmd::SetSettings<settings::TerminalSettings>{std::move(s)});
}

void TerminalFeature::logic(ui::Context& ctx) {
  // The active tab's shell started while the console shows the terminal,
  // every tab's output fed within the frame's budget (scope
  // "terminal.drain"), input and answers written back.
  panel_->drain(window_.workspace());
  if (auto refused = panel_->take_refused_typing(); refused && refused_) {
    refused_("Couldn't open terminal: " + *refused, typed_for_sign_in_);
  }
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

void TerminalFeature::retained_state_rows(RetainedStateRows& rows) const {
  std::size_t live = 0;
  std::size_t raw = 0;
  for (const terminal::TerminalSession& session : panel_->sessions) {
    if (!session.live) continue;
    ++live;
    const terminal::LiveTerminal& t = *session.live;
    raw += t.startup_capture.size() + (t.pending_output.size() - std::min(t.pending_offset, t.pending_output.size())) +
           t.queued_input();
  }
  rows.set(RetainedRow::Terminal, "terminal slots/live " + std::to_string(panel_->sessions.size()) + "/" +
                                      std::to_string(live) + " raw " + std::to_string(raw) + "B jobs " +
                                      std::to_string(jobs_.size()));
}

}  // namespace vessarin::app
