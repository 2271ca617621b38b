// What fills the window's places, registered once while the App is built:
// the App's own places here, then each feature's (main/features.cpp). A view
// that is not registered has no button and draws nothing (a saved tab naming
// such a side-bar view shows its empty state).
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "settings_pages/agents_missions_page.hpp"
#include "settings_pages/codec_portraits.hpp"
#include "settings_pages/general_page.hpp"
#include "theme/theme_section.hpp"
#include "tool_phase/delegation.hpp"
#include "main/sidebar/activity_button.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"

namespace vessarin::app {

void App::register_places() {
  // The Projects home and the active project's editor are the project side's.
  projects_->register_places(registry_);
  // The chats' retained-state rows are the agent side's.
  registry_.add_retained_state(agent_side_.get());
  // The windows and dialogs on top of the regions, drawn in this order: the
  // report window (or the screenshot preview), the settings window, the
  // welcome dialog, What's new, the clone dialog, the backup export and
  // import dialogs. Each is its feature's, joining at its place in the list
  // of features (main/features.cpp).
  // The settings pages over the App's settings: General (with the themes)
  // and Agents & Missions. The features register theirs; a category without
  // a page is not listed.
  registry_.add(SettingsPageEntry{SettingsCategory::General, [this](ui::Context& ctx) {
    settings_pages::draw_general_page(
        ctx, {&settings_, [this](settings::SectionValue section) { commands_->push(set_settings(std::move(section))); },
              [this](ui::Context& c) {
                // A theme picked is stored at once: the section's next draw reads it.
                const SettingsStore store = [this](settings::SectionValue section) {
                  run_command(set_settings(std::move(section)));
                };
                (void)theme::draw_themes_section(c, themes_, settings_, store, *commands_);
              },
              &feature<settings_pages::CodecPortraitsFeature>()});
  }});
  registry_.add(SettingsPageEntry{SettingsCategory::AgentsMissions, [this](ui::Context& ctx) {
    settings_pages::draw_agents_missions_page(
        ctx, {&settings_, [this](settings::SectionValue section) { commands_->push(set_settings(std::move(section))); },
              tool_phase::parallelism_cap()});
  }});
  // The agent panel's memory clean-up run, for the command palette.
  registry_.add(PaletteCommand{
      "memory-tidy", "Clean up memory", ui::code_point(ui::Icon::Bank), cmd::StartMemoryTidy{}, {}, "Memory"});
  registry_.add(PaletteCommand{"memory-initialize-project",
                               "Memory: Initialize Project",
                               ui::code_point(ui::Icon::TreeStructure),
                               cmd::InitializeProjectMemory{},
                               {},
                               "Memory"});
}

}  // namespace vessarin::app
