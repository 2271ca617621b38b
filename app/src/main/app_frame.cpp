// The main window's UI pass: the regions in their fixed order with their
// sizes, the global shortcuts, settling, the input activity that holds
// background work back, the commands drained at their fixed points, and the
// floating windows and modals on top. The content of each place is what the
// registry holds for it (app_registry.cpp); a place nothing is registered for
// keeps its region at its size with nothing in it.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "desktop/control_session.hpp"
#include "agent_panel/parts/welcome_screen.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "main/docks/dev_tools.hpp"
#include "main/frame_parts.hpp"
#include "agent_panel/hosts/panel_control_overlay_host.hpp"
#include "agent_panel/parts/avatars.hpp"
#include "agent_panel/parts/portraits.hpp"
#include "platform/paths.hpp"
#include "perf/job_gate.hpp"
#include "perf/perf_recorder.hpp"
#include "theme/theme_visuals.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "ui/regions.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app {

namespace {

// The codec's portraits, once, from the operator's portraits folder, and
// the computer control's overlay.
void load_portraits_and_draw_computer_control(ui::Context& ctx, ShellState& shell, AgentSide& agent_side,
                                               engine::Engine& engine, bool reduced_effects) {
  // The portraits are read on the pool, their textures made in the frame after the read.
  {
    agent_panel::RosterCache& roster = agent_side.panel().roster_cache;
    if (!shell.portrait_load) {
      shell.portrait_load = std::make_shared<agent_panel::PortraitLoad>();
      shell.portrait_load->start(
          roster.portraits, [](std::function<void()> job) { BlockingPool::global().post(std::move(job)); },
          platform::user_config_dir() / "portraits", ctx);
    }
    (void)shell.portrait_load->apply_when_read(roster.portraits, roster.avatar_uploader);
  }
  // Computer control.
  {
    agent_panel::AgentPanel& panel = agent_side.panel();
    // The overlay shows the agent's face for what it is doing now.
    std::optional<codec::CodecImage> face;
    if (engine.desktop_control().active()) {
      face = agent_panel::codec_avatar_for_state(panel.roster_cache, panel.services.roster_workspace,
                                                 panel.visible().agent,
                                                 agent_panel::current_expression(panel.visible()), ctx);
    }
    agent_panel::PanelControlOverlayHost overlay(panel);
    draw_computer_control_overlay(ctx, shell, engine.desktop_control(), agent_side.any_run_active(), overlay,
                                  reduced_effects, face);
  }
}

// The agent strip: one button that brings the agent panel back.
bool draw_agent_strip(ui::Context& ctx) {
  ImGui::Dummy(ImVec2(0, 10));
  const float avail = ImGui::GetContentRegionAvail().x;
  const float side = std::round(18.0f + 8.0f);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - side) * 0.5f));
  const ui::ButtonResponse r = ui::icon_button(ctx, "agent_strip_show", ui::code_point(ui::Icon::Robot), 18,
                                               "Show the AI agent panel  \u00b7  Alt+A");
  return r.clicked;
}

// The top banners (the update banner): 4 points above, a box across the
// window in the banner's accent, a separator below.
void draw_top_banners(ui::Context& ctx, const Registry& registry) {
  const ui::Visuals& v = ctx.visuals();
  for (const TopBannerEntry& banner : registry.top_banners()) {
    if (!offered(banner.shown)) continue;
    constexpr float kAbove = 4, kMarginX = 10, kMarginY = 7;
    ui::Panel::top(banner.id)
        .exact_size(kAbove + kMarginY * 2 + banner.row_height + 2)
        .fill(v.panel_fill)
        .inner_margin(ui::Margin{0, 0, kAbove, 0})
        .show(ctx, [&] {
          ui::Color32 outline = banner.accent;
          outline.a = 158;
          ui::Frame()
              .margins(ui::Margin{kMarginX, kMarginX, kMarginY, kMarginY})
              .filled(theme::lerp_color(v.panel_fill, banner.accent, 0.12f))
              .stroked(ui::Stroke{1, outline})
              .rounded(7)
              .fixed_width(ImGui::GetContentRegionAvail().x)
              .show([&] { banner.draw(ctx); });
        });
  }
}

// The status bar: the registered items, then the agent side's line.
void draw_status_bar(ui::Context& ctx, const Registry& registry, const theme::ThemeState& themes,
                     AgentSide& agent_side) {
  perf::PerfScope scope("main.status_bar");
  ImGui::PushStyleColor(ImGuiCol_Text, theme::theme_color(themes.theme.status_bar_text).packed());
  ui::Panel::bottom("status_bar")
      .exact_size(kStatusBarHeight)
      .fill(theme::theme_color(themes.theme.status_bar))
      .show(ctx, [&] {
        bool any = false;
        for (const StatusBarItem& item : registry.status_bar_items()) {
          if (!offered(item.shown)) continue;
          if (any) ImGui::SameLine();
          item.draw(ctx);
          any = true;
        }
        agent_side.draw_status_line(any);
      });
  ImGui::PopStyleColor();
}

}  // namespace

void App::draw_welcome(ui::Context& ctx) {
  ImGui::Dummy(ImVec2(0, 48));
  const agent_panel::WelcomeInputs inputs{welcome_logo_ ? welcome_logo_->get() : std::nullopt, agent_side_->model_usable(),
                                          registry_.dialog(kCloneDialog) != nullptr,
                                          std::span<const stdfs::path>(settings_.recents)};
  ui::scroll_area(ctx, "welcome_scroll", {}, [&] { agent_panel::draw_welcome_screen(ctx, inputs, *commands_); });
}

docks::DockPass App::dock_pass() {
  // A place the docks pass changes is stored at once, through the same
  // command a page's change takes.
  SettingsStore store = [this](settings::SectionValue section) { run_command(set_settings(std::move(section))); };
  return docks::DockPass{registry_,        docks_.states, docks_.settings_tab, docks_.debug, docks::kDevTools,
                         settings_,        std::move(store), 0};
}

DockFrame App::dock_frame(const std::optional<ui::Rect>& agent_rect, bool settling) const {
  DockFrame frame;
  frame.seam = agent_rect.value_or(ui::Rect{});
  frame.screen = viewport_rect();
  frame.compact_tabs = settings_.dockable_tabs_compact;
  frame.settling = settling;
  frame.reduced_effects = settings_.reduced_effects;
  return frame;
}

void App::draw_centre(ui::Context& ctx, const std::optional<ui::Rect>& agent_rect, bool settling) {
  if (projects_->workspace() || shell_.centre_view == CentreView::Projects) {
    // The seam dockables around the centre, then the centre view.
    docks::DockPass pass = dock_pass();
    docks::draw_docks(ctx, pass, dock_frame(agent_rect, settling), [&] {
      ui::CentralPanel panel;
      panel.fill = ctx.visuals().panel_fill;
      panel.margin = ui::Margin::same(8);
      panel.show(ctx, [&] {
        const CentreViewEntry* view = registry_.centre_view(shell_.centre_view);
        if (view != nullptr && offered(view->shown)) view->draw(ctx, ViewFrame{settling, settings_.reduced_effects});
      });
    });
    return;
  }
  ui::CentralPanel panel;
  panel.fill = ctx.visuals().panel_fill;
  panel.margin = ui::Margin::same(0);
  panel.show(ctx, [&] { draw_welcome(ctx); });
}

void App::ui(ui::Context& ctx) {
  // The pass is timed by the boot shell's `app.ui` scope; the frame
  // durations feed the status bar and the performance views.
  const auto started = std::chrono::steady_clock::now();
  push_frame_time(shell_.frame_times, ctx.frame_delta());
  // The idle trace counts UI passes in the boot shell (count_ui_pass).
  load_portraits_and_draw_computer_control(ctx, shell_, *agent_side_, *engine_, settings_.reduced_effects);
  // Screenshots: screenshot mode alone when a path is set, else the
  // on-demand captures, before anything is drawn.
  if (shot_.mode) {
    shot_.mode->frame(ctx);
  } else {
    for (const FrameStepEntry& entry : registry_.frame_starts()) entry.draw(ctx);
  }
  // Input activity holds gated background work back.
  note_input_activity(ctx, *job_gate_);
  // Settling.
  const bool settling = frame_settling(ctx, shell_, settings_.reduced_effects);
  shell_.settling = settling;
  const bool reduced = settings_.reduced_effects;
  const ui::Visuals& v = ctx.visuals();

  ui::begin_regions(ctx, viewport_rect());
  // Title strip.
  if (!switches_.native_chrome) {
    ui::Panel::top("title_strip")
        .exact_size(kTitleStripHeight)
        .inner_margin(ui::Margin{0, 0, kTitleStripMargin, kTitleStripMargin})
        .fill(v.panel_fill)
        .show(ctx, [&] { draw_window_title_bar(ctx); });
  }
  // The bar senses its own drags (restore first when maximised): the system
  // has no drag area.
  ctx.set_window_drag_area({});
  draw_top_banners(ctx, registry_);
  draw_status_bar(ctx, registry_, themes_, *agent_side_);
  // Global shortcuts.
  const GlobalKeys keys = read_global_shortcuts(ctx, *commands_, registry_);
  if (keys.console && settings_.console_dockable_enabled) commands_->push(cmd::ToggleConsole{});
  if (keys.agent_panel) agent_side_->toggle_panel();
  // Activity bar.
  ui::Panel::left("activity_bar").exact_size(kActivityBarWidth).fill(v.panel_fill).show(ctx, [&] {
    draw_activity_bar(ctx);
  });
  // The board's live mission ids join with the mission board.
  std::vector<ui::Rect> bevelled;
  // Side bar.
  if (shell_.sidebar_visible) {
    const float available = ui::available_width(ctx);
    const SizeRange range = side_bar_range(available);
    const ui::PanelResponse side = ui::Panel::left("side_bar")
                                       .default_size(kSideBarDefaultWidth)
                                       .size_range(range.min, range.max)
                                       .resizable(true)
                                       .inner_margin(ui::Margin{8, 8, 2, 2})
                                       .show(ctx, [&] { draw_sidebar(ctx, ViewFrame{settling, reduced}); });
    bevelled.push_back(side.rect);
    if (switches_.sidebar_debug_width && shell_.sidebar_view == SidebarView::Search &&
        std::fabs(side.size - *switches_.sidebar_debug_width) >= 1.0f) {
      switches_.sidebar_debug_width = side.size;
      std::fprintf(stderr, "[sidebar-debug] width=%.1f min=%.1f max=%.1f available_before=%.1f response_rect=[%.1f %.1f %.1f %.1f]\n",
                   side.size, range.min, range.max, side.available_before, side.rect.x0, side.rect.y0, side.rect.x1,
                   side.rect.y1);
    }
  }
  // The commands of the activity bar and the side bar; the centre
  // follows the side bar.
  run_commands();
  follow_side_bar();
  // Agent side.
  std::optional<ui::Rect> agent_rect;
  if (settings_.agent_panel_visible) {
    const float width = agent_sizing_width(ui::available_width(ctx));
    const SizeRange range = agent_panel_range(width);
    const float desired = agent_panel_desired_width(settings_.agent_panel_ratio, width);
    if (reset_agent_panel_width(ui::remembered_size(ctx, "agent_panel"), shell_.last_window_width, width, desired,
                                shell_.agent_panel_dragging)) {
      ui::set_remembered_size(ctx, "agent_panel", desired);
    }
    shell_.last_window_width = width;
    const ui::PanelResponse panel = ui::Panel::right("agent_panel")
                                        .default_size(desired)
                                        .size_range(range.min, range.max)
                                        .resizable(true)
                                        .fill(v.panel_fill)
                                        .show(ctx, [&] {
                                          // The pass's child regions would take the pointer from
                                          // the panel's drag edge: they start right of it.
                                          ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ui::kResizeEdge);
                                          agent_side_->frame(ctx, settling);
                                        });
    agent_rect = panel.rect;
    bevelled.push_back(panel.rect);
    if (shell_.agent_panel_dragging && !panel.resizing) {
      if (auto ratio = ratio_after_drag(panel.size, width, settings_.agent_panel_ratio)) {
        settings::AgentSettings agents = settings_;
        agents.agent_panel_ratio = *ratio;
        run_command(cmd::SetSettings<settings::AgentSettings>{std::move(agents)});
      }
    }
    shell_.agent_panel_dragging = panel.resizing;
  } else {
    agent_side_->hidden_frame();
    bool clicked = false;
    ui::Panel::right("agent_strip").exact_size(kAgentStripWidth).fill(v.panel_fill).show(ctx, [&] {
      clicked = draw_agent_strip(ctx);
    });
    shell_.strip_clicked = clicked;
    if (clicked) agent_side_->toggle_panel();
  }
  // Centre.
  const ui::Rect centre = ui::available_rect(ctx);
  bevelled.push_back(centre);
  draw_centre(ctx, agent_rect, settling);
  // The commands of the centre (the welcome, the centre views).
  run_commands();
  // Detail windows.
  for (const WindowEntry& window : registry_.detail_windows()) {
    if (offered(window.shown)) window.draw(ctx);
  }
  // Theme effects.
  draw_theme_effects(themes_, bevelled, settling, settings_.scanlines && !settings_.reduced_effects);
  // Window edges.
  if (!switches_.native_chrome) draw_edge_zones(ctx);
  // The registered windows and dialogs, in their order (app_registry.cpp).
  for (const WindowEntry& dialog : registry_.dialogs()) {
    if (offered(dialog.shown)) dialog.draw(ctx);
  }
  // The warnings: the workspace-lock warning, the saved-chat picker,
  // then the nested-project warning, so it lies on top; then the features'
  // modals in their order (the remember form, the activity dashboard, the
  // progress view), and the achievement and screenshot toasts.
  projects_->draw_modals(ctx);
  for (const WindowEntry& modal : registry_.modals()) {
    if (offered(modal.shown)) modal.draw(ctx);
  }
  // Over all of them, the toasts.
  for (const FrameStepEntry& overlay : registry_.overlays()) overlay.draw(ctx);
  // The account manager host; after it, a tour waiting for the manager to
  // close advances.
  agent_side_->draw_account_manager(ctx);
  if (TourAnchors* tour = registry_.tour_anchors(); tour != nullptr && agent_side_->account_manager_closed()) {
    tour->closed("account-manager-modal");
  }
  // The overlays, over the modals and under the floating tools: the
  // command palette (its command list while it is open; its pick is pushed
  // and carried out at the frame's end).
  for (const FrameStepEntry& overlay : registry_.top_overlays()) overlay.draw(ctx);
  // The build time, then the floating tools, the frame's tour anchors
  // and the tour's spotlight over everything.
  shell_.ui_build_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  {
    docks::DockPass pass = dock_pass();
    docks::draw_floating_tools(ctx, pass, dock_frame(agent_rect, settling));
  }
  if (TourAnchors* tour = registry_.tour_anchors()) agent_side_->register_tour_anchors(*tour, agent_rect);
  for (const FrameStepEntry& spotlight : registry_.spotlights()) spotlight.draw(ctx);
  // Frame end: what the windows on top asked for; then the opens whose
  // disk half answered are finished, where an open asked in this frame used
  // to be carried out, so the panel's next pass sees the project.
  run_commands();
  projects_->take_workspace_opens();
  // What this frame's commands, pages and docks changed is written now, not
  // a frame later: the pass's other save point, after its last drain.
  settings_file_->save_if_pending(settings_);
}

}  // namespace vessarin::app
