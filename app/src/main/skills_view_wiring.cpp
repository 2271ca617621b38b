// The skills views in this window: side-bar view Skills (the capabilities
// over the active project's skills, MCP servers, secrets and envelope), the
// skills centre beside it and the add-capability dialog, all over one
// skills tab and the engine's services.
#include "engine/engine.hpp"
#include "main/app.hpp"
#include "main/sidebar/activity_button.hpp"
#include "skills/skills_draw.hpp"

namespace vessarin::app {

void App::register_skills_view() {
  skills_tab_ = std::make_unique<skills_tab::SkillsTab>(skills_tab::engine_skills_tab_services(*engine_, ctx_));
  const char32_t icon = activity_item_icon(SidebarView::Skills);
  registry_.add(SideBarViewEntry{SidebarView::Skills, "Skills", icon,
                                 [this](ui::Context& ctx, const ViewFrame&) {
                                   skills_tab::draw_capabilities_view(ctx, *skills_tab_, active_project_.workspace,
                                                                      settings_, shell_.centre_view);
                                 },
                                 {}});
  registry_.add(CentreViewEntry{CentreView::Skills, "Skills", icon,
                                [this](ui::Context& ctx, const ViewFrame&) {
                                  skills_tab::draw_skills_work_panel(ctx, active_project_.workspace, *skills_tab_);
                                },
                                {}});
  registry_.add_dialog(WindowEntry{std::string(skills_tab::kAddCapabilityDialog), "Add capability",
                                   [this] { skills_tab_->open_dialog(); },
                                   [this] { return skills_tab_->add_dialog_open; },
                                   [this](ui::Context& ctx) {
                                     skills_tab::draw_add_capability_dialog(ctx, *skills_tab_,
                                                                            active_project_.workspace);
                                   }});
}

}  // namespace vessarin::app
