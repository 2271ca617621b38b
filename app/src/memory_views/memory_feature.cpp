/*
 * Plugs the memory views into the window. The callbacks that install registers draw from the state
 * in views_, and its command handlers act on that same state, so a command shows its effect when
 * the view is next drawn. The logic pass takes the answers of background jobs and moves the
 * dashboard and the brain activity on. The open project is asked of window_ at each call; the one
 * copy kept here only tells when the team row must count again.
 */
#include "memory_views/memory_feature.hpp"

#include <utility>

#include <imgui.h>

#include "engine/brain_tool_state.hpp"
#include "engine/engine.hpp"
#include "memory_views/memory_draw.hpp"
#include "settings/settings.hpp"
#include "ui/icons.hpp"

namespace vessarin::memory_views {

MemoryViewServices engine_memory_view_services(engine::Engine& engine, const ui::Context& ctx, NoticeSink notices) {
  // The repaint callback keeps its own copy of ctx, because jobs call it when their answers are
  // ready, after this function has returned.
  return default_memory_view_services(engine.memory_env(), std::move(notices),
                                      [ctx] { ctx.request_repaint("memory views"); }, engine.shared_roster(),
                                      &engine::activity_feed(engine));
}

// retained_ is initialised from views_, so views_ must stay declared before it; commands and
// window are kept as references and must outlive the feature.
MemoryViewsFeature::MemoryViewsFeature(MemoryViewServices services, app::CommandList& commands,
                                       const app::WindowFacts& window)
    : views_(std::make_unique<MemoryViews>(std::move(services))), commands_(commands), window_(window) {}

// The callbacks and handlers capture this, so the feature has to stay alive and at the same
// address while they can still be called.
void MemoryViewsFeature::install(app::FeatureSetup& setup) {
  using namespace app;
  // The records, graph and activity rows of the performance panel's retained state.
  setup.places.add_retained_state(&retained_);
  setup.places.add(SideBarViewEntry{SidebarView::Memory, "Memory", ui::code_point(ui::Icon::Brain),
                                    [this](ui::Context& ctx, const ViewFrame& frame) {
                                      // Called on each frame the view is drawn, as ensure_loaded
                                      // spaces its own store checks. It comes before the drawing
                                      // so that the records of a project just left are gone from
                                      // the list.
                                      views_->tab.ensure_loaded(window_.workspace(), ctx.time());
                                      refresh_team_row();
                                      draw_memory_sidebar(ctx, views_->tab, window_.workspace(), frame.reduced_effects,
                                                          &views_->team);
                                    },
                                    {}});
  setup.places.add(CentreViewEntry{CentreView::MemoryCentre, "Memory", ui::code_point(ui::Icon::Brain),
                                   [this](ui::Context& ctx, const ViewFrame& frame) {
                                     views_->tab.ensure_loaded(window_.workspace(), ctx.time());
                                     draw_memory_centre(*views_, ctx, window_.workspace(), frame.reduced_effects);
                                   },
                                   {}});
  setup.places.add_detail_window(WindowEntry{std::string(kMemoryDetailWindow), "Memory", {},
                                             [this] { return views_->tab.detail_id.has_value(); },
                                             [this](ui::Context& ctx) {
                                               draw_memory_detail_window(ctx, views_->tab, commands_);
                                             }});
  // The remember form, the activity dashboard and the progress view decide
  // for themselves whether they are open, so they are drawn every frame.
  setup.places.add_modal(WindowEntry{"remember", "Remember", {}, {}, [this](ui::Context& ctx) {
                                       show_remember_modal(ctx, views_->tab, window_.workspace());
                                     }});
  setup.places.add_modal(WindowEntry{"activity", "Activity", {}, {}, [this](ui::Context& ctx) {
                                       show_usage_dashboard_modal(ctx, views_->dashboard, window_.workspace());
                                     }});
  setup.places.add_modal(WindowEntry{"progress", "Progress & achievements", {}, {},
                                     [this](ui::Context& ctx) { show_progress_modal(ctx, views_->progress); }});

  // The window does not open here: the next poll reloads the store for the request, and that
  // answer sets detail_id.
  setup.handlers.on<cmd::ShowMemory>([this](const cmd::ShowMemory& show) { views_->tab.request_detail(show.id); });
  setup.handlers.on<cmd::OpenRememberForm>([this](const cmd::OpenRememberForm&) {
    views_->tab.remember_memory_open = true;
  });
  setup.handlers.on<cmd::OpenActivityDashboard>([this](const cmd::OpenActivityDashboard&) {
    views_->dashboard.open();
  });
  setup.handlers.on<cmd::OpenProgressView>([this](const cmd::OpenProgressView&) {
    views_->progress.open(window_.workspace());
  });
}

void MemoryViewsFeature::refresh_team_row() {
  // The count is read again when the side bar comes into view, when the
  // project changes and at each reload of the memory list, never per frame.
  const int frame = ImGui::GetFrameCount();
  // A gap in the frame numbers means the side bar was away. Last drawn at 41, frame 42 gives 42 >
  // 42 and no recount, while frame 50 gives 50 > 42 and a recount. The starting value of -10 makes
  // the first draw count.
  const bool shown_again = frame > team_drawn_frame_ + 1;
  team_drawn_frame_ = frame;
  const auto& workspace = window_.workspace();
  if (shown_again || workspace != team_workspace_ || views_->tab.loads_done() != team_loads_) {
    team_workspace_ = workspace;
    team_loads_ = views_->tab.loads_done();
    views_->team.refresh(workspace);
  }
}

void MemoryViewsFeature::logic(ui::Context& ctx) {
  MemoryViews& views = *views_;
  views.tab.poll(window_.workspace());
  views.team.poll();
  // The centre drains the brain activity on the frames it draws; on the
  // others (another centre view, a minimised window) the activity expires.
  const ui::ViewportInfo& vp = ctx.viewport();
  // An unknown minimised state counts as not minimised, which leaves the activity for the centre
  // to drain.
  if (window_.centre_view() != app::CentreView::MemoryCentre || vp.minimized.value_or(false)) {
    views.brain.expire_live(window_.workspace());
  }
  views.dashboard.step(window_.workspace(), ctx.time());
  views.progress.poll();
}

void MemoryViewsFeature::release_gpu() { (void)views_->brain.release_gl(); }

}  // namespace vessarin::memory_views
