/*
 * Hooks the skills tab into the window by registering a side-bar view, a centre view and a dialog,
 * all drawing from the one tab held here. The registered callbacks capture `this`, so the feature
 * must outlive them and stay at the same address. They read the workspace and settings through the
 * window facts when they run, so a change of project needs no new registration. A change of the
 * centre view goes out as a command.
 */
#include "skills/skills_feature.hpp"

#include <string>
#include <utility>

#include "skills/skills_draw.hpp"

namespace vessarin::app::skills_tab {

SkillsFeature::SkillsFeature(std::shared_ptr<SkillsTabServices> services, CommandList& commands,
                             const WindowFacts& window)
    : tab_(std::move(services)), commands_(commands), window_(window) {}

void SkillsFeature::install(FeatureSetup& setup) {
  const char32_t icon = activity_item_icon(SidebarView::Skills);
  setup.places.add(SideBarViewEntry{SidebarView::Skills, "Skills", icon,
                                    [this](ui::Context& ctx, const ViewFrame&) {
                                      // The list shows the skills centre beside it.
                                      CentreView centre = window_.centre_view();
                                      draw_capabilities_view(ctx, tab_, window_.workspace(), window_.settings(),
                                                             centre);
                                      // Pushed only on a difference: once the skills centre is
                                      // showing, drawing the side bar sends no further command.
                                      if (centre != window_.centre_view()) {
                                        commands_.push(cmd::ShowCentreView{centre});
                                      }
                                    },
                                    {}});
  setup.places.add(CentreViewEntry{CentreView::Skills, "Skills", icon,
                                   [this](ui::Context& ctx, const ViewFrame&) {
                                     draw_skills_work_panel(ctx, window_.workspace(), tab_);
                                   },
                                   {}});
  // The open flag is the tab's own, so a call to open_dialog from elsewhere shows the dialog too.
  setup.places.add_dialog(WindowEntry{std::string(kAddCapabilityDialog), "Add capability",
                                      [this] { tab_.open_dialog(); }, [this] { return tab_.add_dialog_open; },
                                      [this](ui::Context& ctx) {
                                        draw_add_capability_dialog(ctx, tab_, window_.workspace());
                                      }});
}

}  // namespace vessarin::app::skills_tab
