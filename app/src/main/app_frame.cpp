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

#include "credentials/accounts.hpp"
#include "desktop/control_session.hpp"
#include "agent_panel/agent_panel_pass.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "agent_panel/welcome_screen.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "main/docks/dev_tools.hpp"
#include "perf/job_gate.hpp"
#include "perf/perf_recorder.hpp"
#include "theme/theme_visuals.hpp"
#include "ui/fonts.hpp"
#include "ui/layers.hpp"
#include "ui/painter.hpp"
#include "ui/regions.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"

namespace vessarin::app {

namespace {

constexpr char32_t kAgentStripIcon = 0xE762;

ui::Rect viewport_rect() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  return ui::Rect{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
}

// The agent strip: one button that brings the agent panel back.
bool draw_agent_strip(ui::Context& ctx) {
  ImGui::Dummy(ImVec2(0, 10));
  const float avail = ImGui::GetContentRegionAvail().x;
  const float side = std::round(18.0f + 8.0f);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - side) * 0.5f));
  const ui::ButtonResponse r =
      ui::icon_button(ctx, "agent_strip_show", kAgentStripIcon, 18, "Show the AI agent panel  \u00b7  Alt+A");
  return r.clicked;
}

}  // namespace

bool App::any_run_active() const {
  for (const agent_panel::ProjectSession& s : agent_panel_->sessions) {
    if (s.running()) return true;
  }
  return false;
}

std::vector<agent_panel::ProjectEntry> App::agent_panel_projects() const {
  std::vector<agent_panel::ProjectEntry> out;
  const agent_panel::AgentPanel& p = *agent_panel_;
  if (projects_->workspace()) {
    const stdfs::path& root = *projects_->workspace();
    out.push_back({root.filename().string(), root.string(), true, p.project_busy(root).value_or(false)});
  }
  agent_panel::for_each_parked_session(p, [&](const agent_panel::ProjectSession& parked) {
    out.push_back({parked.folder.filename().string(), parked.folder.string(), false,
                   p.project_busy(parked.folder).value_or(false)});
  });
  return out;
}

bool App::run_agent_panel_pass(ui::Context& ctx, bool settling) {
  agent_panel::AgentPanel::PassInputs in;
  in.workspace = projects_->workspace();
  in.agent_model = settings_.agent_model;
  in.agent_mode = settings_.permission_mode;
  in.suppress_chrome_fx = settings_.reduced_effects || settling;
  in.focused = ctx.viewport().focused.value_or(true);
  in.projects = agent_panel_projects();
  return agent_panel_->ui(ctx, in);
}

void App::open_account_manager() {
  accounts::open_account_manager(*account_manager_, account_services());
  ctx_.request_repaint("account manager");
}

accounts::AccountServices App::account_services() {
  accounts::AccountServices services;
  services.folders = settings::UserFolders::for_user();
  services.secrets = &engine_->secrets();
  services.notices = engine_->notices();
  engine::Engine* engine = engine_.get();
  const agent_panel::AgentPanel* panel = agent_panel_ ? &*agent_panel_ : nullptr;
  services.subscriptions = [engine, panel] {
    agent_panel::PickerSources sources;
    agent_panel::add_subscription_sessions(sources, &engine->grok_sign_in(), &engine->codex_sign_in());
    // The GitHub login the panel's last background probe found.
    if (panel != nullptr) sources.github_login = panel->services.github.github_login;
    return sources;
  };
  return services;
}

bool App::model_usable() {
  // The signed-in providers first (a subscription signed in with no stored
  // account is a usable model), the stored accounts only without one.
  return model_check_.connected(ctx_.time(), [this] {
    return agent_panel::welcome_model_usable(agent_panel::connected_providers(agent_panel_->services), [this] {
      const auto accounts = credentials::load_accounts(engine_->notices());
      return !credentials::usable_accounts(accounts, engine_->secrets()).empty();
    });
  });
}

void App::computer_control_step(ui::Context& ctx) {
  desktop::ControlSession& control = engine_->desktop_control();
  // A session still marked active after the last run ended is switched off.
  if (control.active() && !any_run_active()) control.release();
  if (!control.active()) {
    shell_.hud_shown = false;
    shell_.hud_position_set = false;
    shell_.hud_last_expanded.reset();
    return;
  }
  if (!shell_.hud_shown) {
    shell_.hud_expanded = false;
    shell_.hud_first_show = true;
    shell_.hud_position_set = false;
    shell_.hud_last_expanded.reset();
  }
  shell_.hud_shown = true;
  ctx.request_repaint_after(std::chrono::milliseconds(50), "computer control");
  // This toolkit embeds secondary windows: the overlay is an in-window
  // floating window with the overlay's title.
  const ImVec2 size = shell_.hud_expanded ? ImVec2(300, 216) : ImVec2(292, 40);
  const ui::Rect screen = viewport_rect();
  if (!shell_.hud_position_set || shell_.hud_last_expanded != shell_.hud_expanded) {
    const float x = std::max(16.0f, screen.width() - size.x - 16);
    const float y = std::max(16.0f, screen.height() - size.y - 64);
    ImGui::SetNextWindowPos(ImVec2(screen.x0 + x, screen.y0 + y));
    ImGui::SetNextWindowSize(size);
    shell_.hud_position_set = true;
    shell_.hud_last_expanded = shell_.hud_expanded;
  }
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings;
  if (shell_.hud_first_show) flags |= ImGuiWindowFlags_NoFocusOnAppearing;
  shell_.hud_first_show = false;
  ImGui::Begin("Vessarin is controlling###vessarin_computer_control_hud", nullptr, flags);
  // The overlay's activity and its stop button join with computer control's
  // activity feed.
  ImGui::TextUnformatted("Vessarin is controlling");
  ImGui::End();
}

void App::note_input_activity(ui::Context& ctx) {
  const ImVec2 moved = ImGui::GetIO().MouseDelta;
  const bool pointer_moved = std::isfinite(moved.x) && std::isfinite(moved.y) && (moved.x != 0 || moved.y != 0) &&
                             ImGui::IsMousePosValid();
  if (frame_has_input_activity(ctx.input(), pointer_moved)) {
    job_gate_->raise_not_before(perf::elapsed_ms_since_start() + perf::kInputQuietMs);
  }
}

bool App::settle_step(ui::Context& ctx) {
  const double now = ctx.time();
  const ui::ViewportInfo& vp = ctx.viewport();
  const WindowGeometry geometry{vp.inner_rect, vp.native_pixels_per_point, vp.focused};
  if (shell_.last_geometry && geometry_changed(*shell_.last_geometry, geometry)) {
    shell_.settle_until = now + kSettleAfterGeometry;
  }
  shell_.last_geometry = geometry;
  bool settling = now < shell_.settle_until || settings_.reduced_effects;
  const ui::FrameInput& in = ctx.input();
  if (!settings_.reduced_effects && (in.scroll_x != 0 || in.scroll_y != 0)) {
    shell_.settle_until = now + kSettleAfterScroll;
    settling = true;
    ctx.request_repaint_after(std::chrono::milliseconds(kScrollRepaintMs), "scroll settle");
  }
  return settling;
}

void App::shortcut_step(ui::Context& ctx) {
  const bool grave = ctx.consume_key(ui::Key::Grave, ui::Mods::ctrl_only());
  const bool console = grave || ctx.consume_key(ui::Key::T, ui::Mods::alt_only());
  if (console && settings_.console_dockable_enabled) {
    // The console dock itself joins with the terminal.
    shell_.console_open = !shell_.console_open;
    ctx.request_repaint("console toggled");
  }
  if (ctx.consume_key(ui::Key::A, ui::Mods::alt_only())) toggle_agent_panel();
  if (ctx.consume_key(ui::Key::S, ui::Mods::ctrl_shift())) commands_->push(cmd::TakeScreenshot{});
  // Then the features' shortcuts (the command palette's two, and the keys
  // the open palette takes), before any field of the frame sees the keys.
  for (const ShortcutReader& reader : registry_.shortcut_readers()) reader.read(ctx);
}

void App::edge_zones(ui::Context& ctx) {
  if (native_chrome_ || ctx.viewport().maximized.value_or(false)) return;
  const ui::Rect w = viewport_rect();
  const float d = kEdgeZoneDepth;
  struct Zone {
    ui::Rect r;
    ui::Cursor cursor;
    ui::WindowEdge edge;
  };
  const Zone zones[8] = {
      {{w.x0, w.y0 + d, w.x0 + d, w.y1 - d}, ui::Cursor::ResizeHorizontal, ui::WindowEdge::Left},
      {{w.x1 - d, w.y0 + d, w.x1, w.y1 - d}, ui::Cursor::ResizeHorizontal, ui::WindowEdge::Right},
      {{w.x0 + d, w.y0, w.x1 - d, w.y0 + d}, ui::Cursor::ResizeVertical, ui::WindowEdge::Top},
      {{w.x0 + d, w.y1 - d, w.x1 - d, w.y1}, ui::Cursor::ResizeVertical, ui::WindowEdge::Bottom},
      {{w.x0, w.y0, w.x0 + d, w.y0 + d}, ui::Cursor::ResizeNwSe, ui::WindowEdge::TopLeft},
      {{w.x1 - d, w.y0, w.x1, w.y0 + d}, ui::Cursor::ResizeNeSw, ui::WindowEdge::TopRight},
      {{w.x0, w.y1 - d, w.x0 + d, w.y1}, ui::Cursor::ResizeNeSw, ui::WindowEdge::BottomLeft},
      {{w.x1 - d, w.y1 - d, w.x1, w.y1}, ui::Cursor::ResizeNwSe, ui::WindowEdge::BottomRight},
  };
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  for (int i = 0; i < 8; ++i) {
    const Zone& z = zones[i];
    if (z.r.width() <= 0 || z.r.height() <= 0) continue;
    const std::string name = "##win_resize" + std::to_string(i);
    ImGui::SetNextWindowPos(ImVec2(z.r.x0, z.r.y0));
    ImGui::SetNextWindowSize(ImVec2(z.r.width(), z.r.height()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin(name.c_str(), nullptr, flags);
    ImGui::PopStyleVar(3);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::SetCursorScreenPos(ImVec2(z.r.x0, z.r.y0));
    ImGui::InvisibleButton(("win_resize" + std::to_string(i)).c_str(), ImVec2(z.r.width(), z.r.height()));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ui::set_cursor(z.cursor);
    if (ImGui::IsItemActivated()) ctx.send_viewport_command(ui::ViewportCommand::begin_resize(z.edge));
    ImGui::End();
  }
}

void App::draw_welcome(ui::Context& ctx) {
  ImGui::Dummy(ImVec2(0, 48));
  const agent_panel::WelcomeInputs inputs{welcome_logo_ ? welcome_logo_->get() : std::nullopt, model_usable(),
                                          registry_.dialog(kCloneDialog) != nullptr,
                                          std::span<const stdfs::path>(settings_.recents)};
  ui::scroll_area(ctx, "welcome_scroll", {}, [&] { agent_panel::draw_welcome_screen(ctx, inputs, *commands_); });
}

docks::DockPass App::dock_pass() {
  return docks::DockPass{registry_,        dock_states_, dock_settings_tab_, debug_dock_, docks::kDevTools,
                         settings_,        settings_file_.get(), 0};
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

void App::draw_panel_status_line(bool after_items) {
  // The last result of a file, terminal or tool request the agent panel made
  // ("Could not open file: …"): it stays in the status bar until the next one
  // replaces it.
  if (!agent_panel_ || !agent_panel_->status_line || agent_panel_->status_line->empty()) return;
  if (after_items) ImGui::SameLine();
  ImGui::SetCursorPosY(std::max(0.0f, (kStatusBarHeight - ImGui::GetTextLineHeight()) / 2));
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 8);
  ImGui::TextUnformatted(agent_panel_->status_line->c_str());
}

void App::ui(ui::Context& ctx) {
  // 1. The pass is timed by the boot shell's `app.ui` scope; the frame
  // durations feed the status bar and the performance views.
  const auto started = std::chrono::steady_clock::now();
  push_frame_time(shell_.frame_times, ctx.frame_delta());
  // 2. The idle trace counts UI passes in the boot shell (count_ui_pass).
  // 3. The portrait textures are made by the portraits' owner on first use.
  shell_.portraits_loaded = true;
  // 4. Computer control.
  computer_control_step(ctx);
  // 5. Screenshots: screenshot mode alone when a path is set, else the
  // on-demand captures, before anything is drawn.
  if (shot_) {
    shot_->frame(ctx);
  } else {
    for (const FrameStepEntry& entry : registry_.frame_starts()) entry.draw(ctx);
  }
  // 6. Input activity holds gated background work back.
  note_input_activity(ctx);
  // 7. Settling.
  const bool settling = settle_step(ctx);
  shell_.settling = settling;
  const bool reduced = settings_.reduced_effects;
  const ui::Visuals& v = ctx.visuals();

  ui::begin_regions(ctx, viewport_rect());
  // 8. Title strip.
  if (!native_chrome_) {
    ui::Panel::top("title_strip")
        .exact_size(kTitleStripHeight)
        .inner_margin(ui::Margin{0, 0, kTitleStripMargin, kTitleStripMargin})
        .fill(v.panel_fill)
        .show(ctx, [&] { draw_window_title_bar(ctx); });
  }
  // The bar senses its own drags (restore first when maximised): the system
  // has no drag area.
  ctx.set_window_drag_area({});
  // 9. The update banner joins here with updates.
  // 10. Status bar.
  {
    perf::PerfScope scope("main.status_bar");
    ImGui::PushStyleColor(ImGuiCol_Text, theme::theme_color(themes_.theme.status_bar_text).packed());
    ui::Panel::bottom("status_bar")
        .exact_size(kStatusBarHeight)
        .fill(theme::theme_color(themes_.theme.status_bar))
        .show(ctx, [&] {
          bool any = false;
          for (const StatusBarItem& item : registry_.status_bar_items()) {
            if (!offered(item.shown)) continue;
            if (any) ImGui::SameLine();
            item.draw(ctx);
            any = true;
          }
          draw_panel_status_line(any);
        });
    ImGui::PopStyleColor();
  }
  // 11. Global shortcuts.
  shortcut_step(ctx);
  // 12. Activity bar.
  ui::Panel::left("activity_bar").exact_size(kActivityBarWidth).fill(v.panel_fill).show(ctx, [&] {
    draw_activity_bar(ctx);
  });
  // 13. The board's live mission ids join with the mission board.
  std::vector<ui::Rect> bevelled;
  // 14. Side bar.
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
    if (sidebar_debug_ && shell_.sidebar_view == SidebarView::Search &&
        std::fabs(side.size - sidebar_debug_width_) >= 1.0f) {
      sidebar_debug_width_ = side.size;
      std::fprintf(stderr, "[sidebar-debug] width=%.1f min=%.1f max=%.1f available_before=%.1f response_rect=[%.1f %.1f %.1f %.1f]\n",
                   side.size, range.min, range.max, side.available_before, side.rect.x0, side.rect.y0, side.rect.x1,
                   side.rect.y1);
    }
  }
  // 15. The commands of the activity bar and the side bar; the centre
  // follows the side bar.
  run_commands();
  follow_side_bar();
  // 16. Agent side.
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
                                          agent_side_frame(ctx, settling);
                                        });
    agent_rect = panel.rect;
    bevelled.push_back(panel.rect);
    if (shell_.agent_panel_dragging && !panel.resizing) {
      if (auto ratio = ratio_after_drag(panel.size, width, settings_.agent_panel_ratio)) {
        settings_.agent_panel_ratio = *ratio;
        (void)settings_.save(*settings_file_);
      }
    }
    shell_.agent_panel_dragging = panel.resizing;
  } else {
    bool clicked = false;
    ui::Panel::right("agent_strip").exact_size(kAgentStripWidth).fill(v.panel_fill).show(ctx, [&] {
      clicked = draw_agent_strip(ctx);
    });
    shell_.strip_clicked = clicked;
    if (clicked) toggle_agent_panel();
  }
  // 17. Centre.
  const ui::Rect centre = ui::available_rect(ctx);
  bevelled.push_back(centre);
  draw_centre(ctx, agent_rect, settling);
  // 18. The commands of the centre (the welcome, the centre views).
  run_commands();
  // 19. Detail windows.
  for (const WindowEntry& window : registry_.detail_windows()) {
    if (offered(window.shown)) window.draw(ctx);
  }
  // 20. Theme effects.
  draw_theme_effects(bevelled, settling);
  // 21. Window edges.
  edge_zones(ctx);
  // 22. The registered windows and dialogs, in their order (app_registry.cpp).
  for (const WindowEntry& dialog : registry_.dialogs()) {
    if (offered(dialog.shown)) dialog.draw(ctx);
  }
  // 23. The warnings: the workspace-lock warning, the saved-chat picker,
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
  // close advances (with the guided tours).
  const accounts::HostOutcome accounts_host =
      accounts::show_account_manager_host(ctx, *account_manager_, *agent_panel_, account_services());
  account_manager_closed_ = accounts_host.closed;
  // The welcome's model card asks again at once.
  if (accounts_host.accounts_reloaded) model_check_.reset();
  // 24. The overlays, over the modals and under the floating tools: the
  // command palette (its command list while it is open; its pick is pushed
  // and carried out at the frame's end).
  for (const FrameStepEntry& overlay : registry_.top_overlays()) overlay.draw(ctx);
  // 25. The build time, then the floating tools (the tours' anchors and
  // spotlight join after them).
  shell_.ui_build_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  {
    docks::DockPass pass = dock_pass();
    docks::draw_floating_tools(ctx, pass, dock_frame(agent_rect, settling));
  }
  // 26. Frame end: what the windows on top asked for.
  run_commands();
}

void App::draw_theme_effects(const std::vector<ui::Rect>& bevelled, bool settling) {
  const ui::Painter painter(ImGui::GetForegroundDrawList());
  const ui::Rect screen = viewport_rect();
  // The theme's status stays in view while it is set (a bad colour, a theme
  // file that does not load).
  if (themes_.status && !bevelled.empty()) {
    const ui::Rect& centre = bevelled.back();
    ImFont* font = ui::proportional_font(14.0f);
    painter.list()->AddText(font, 14.0f, ImVec2(centre.x0 + 12.0f, centre.y0 + 8.0f),
                            ui::Color32::rgb(0xff, 0xb4, 0x54).packed(), themes_.status->c_str());
  }
  if (themes_.theme.bevels) {
    for (const ui::Rect& r : bevelled) theme::paint_bevel(painter, r);
  }
  const bool button_held = ImGui::IsMouseDown(ImGuiMouseButton_Left);
  if (themes_.theme.scanlines && settings_.scanlines && !settings_.reduced_effects && !settling && !button_held) {
    theme::paint_scanlines(painter, screen);
  }
}

}  // namespace vessarin::app
