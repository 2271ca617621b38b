// The memory views in this window: the Memory side bar and its centre, the
// memory detail window, their logic step, and the modals of frame step 23
// (the remember form, the activity dashboard, the progress view) with the
// profile menu's asks for the last two.
#include <utility>

#include "engine/brain_tool_state.hpp"
#include "main/app.hpp"
#include "memory_views/memory_draw.hpp"

namespace vessarin::app {

namespace {

constexpr char32_t kMemoryViewIcon = 0xE74E;

memory_views::MemoryViewServices window_memory_view_services(engine::Engine& engine, const ui::Context& ctx,
                                                             const ChannelPtr<std::string>& notices) {
  return memory_views::default_memory_view_services(engine.memory_env(), NoticeSink::to_channel(notices),
                                                    [ctx] { ctx.request_repaint("memory views"); },
                                                    engine.shared_roster(), &engine::activity_feed(engine));
}

}  // namespace

void App::set_memory_view_services(memory_views::MemoryViewServices services) {
  memory_views_ = std::make_unique<memory_views::MemoryViews>(std::move(services));
}

void App::register_memory_views() {
  set_memory_view_services(window_memory_view_services(*engine_, ctx_, operator_notices_));
  // The graph and activity rows of the performance panel's retained state.
  registry_.add_retained_state(&memory_retained_state_);
  registry_.add(SideBarViewEntry{SidebarView::Memory, "Memory", kMemoryViewIcon,
                                 [this](ui::Context& ctx, const ViewFrame& frame) {
                                   memory_views_->tab.ensure_loaded(active_project_.workspace, ctx.time());
                                   memory_views::draw_memory_sidebar(ctx, memory_views_->tab,
                                                                     active_project_.workspace, frame.reduced_effects);
                                 },
                                 {}});
  registry_.add(CentreViewEntry{CentreView::MemoryCentre, "Memory", kMemoryViewIcon,
                                [this](ui::Context& ctx, const ViewFrame& frame) {
                                  memory_views_->tab.ensure_loaded(active_project_.workspace, ctx.time());
                                  memory_views::draw_memory_centre(*memory_views_, ctx, active_project_.workspace,
                                                                   frame.reduced_effects);
                                },
                                {}});
  registry_.add_detail_window(WindowEntry{std::string(memory_views::kMemoryDetailWindow), "Memory", {},
                                          [this] { return memory_views_->tab.detail_id.has_value(); },
                                          [this](ui::Context& ctx) {
                                            memory_views::draw_memory_detail_window(ctx, memory_views_->tab,
                                                                                    *commands_);
                                          }});
}

void App::memory_views_step(ui::Context& ctx) {
  memory_views::MemoryViews& views = *memory_views_;
  // A memory link of a reply (or a recalled memory) asks for the window.
  if (agent_panel_->memory_to_show) {
    views.tab.request_detail(std::move(*agent_panel_->memory_to_show));
    agent_panel_->memory_to_show.reset();
  }
  views.tab.poll(active_project_.workspace);
  // The centre drains the brain activity on the frames it draws; on the
  // others (another centre view, a minimised window) the activity expires.
  const ui::ViewportInfo& vp = ctx.viewport();
  if (shell_.centre_view != CentreView::MemoryCentre || vp.minimized.value_or(false)) {
    views.brain.expire_live(active_project_.workspace);
  }
  views.dashboard.step(active_project_.workspace, ctx.time());
  views.progress.poll();
}

void App::remember_modal_step(ui::Context& ctx) {
  // The composer's add menu asks for the form during the agent panel's pass,
  // earlier in this frame.
  if (std::exchange(agent_panel_->remember_request, false)) {
    memory_views_->tab.remember_memory_open = true;
    ctx.request_repaint("remember form");
  }
  memory_views::show_remember_modal(ctx, memory_views_->tab, active_project_.workspace);
}

void App::usage_dashboard_step(ui::Context& ctx) {
  memory_views::show_usage_dashboard_modal(ctx, memory_views_->dashboard, active_project_.workspace);
}

void App::progress_step(ui::Context& ctx) {
  memory_views::MemoryViews& views = *memory_views_;
  // The dashboard opened here is drawn from the next frame on; the progress
  // view in this one.
  if (std::exchange(agent_panel_->activity_request, false)) {
    views.dashboard.open();
    ctx.request_repaint("activity");
  }
  if (std::exchange(agent_panel_->progress_request, false)) views.progress.open(active_project_.workspace);
  memory_views::show_progress_modal(ctx, views.progress);
}

}  // namespace vessarin::app
