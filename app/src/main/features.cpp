// The window's features, one line each, in the order the App runs them.
// Where an order matters it is said beside the line.
#include "main/features.hpp"

#include <utility>

#include "agents_view/agents_feature.hpp"
#include "artifacts_view/artifacts_feature.hpp"
#include "engine/engine.hpp"
#include "main/shell_state.hpp"
#include "main/workspace_open.hpp"
#include "clone_dialog/clone_feature.hpp"
#include "main/cloud_feature.hpp"
#include "welcome_dialog/welcome_feature.hpp"
#include "memory_views/memory_feature.hpp"
#include "platform/paths.hpp"
#include "search_tab/search_feature.hpp"
#include "skills/skills_feature.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app {

namespace {

agents_view::AgentsServices agents_services(engine::Engine& engine, std::shared_ptr<PickerGate> pickers) {
  agents_view::AgentsServices services;
  services.roster = engine.shared_roster();
  services.picker = agents_view::system_image_picker();
  services.pickers = std::move(pickers);
  services.post = [](std::function<void()> job) { BlockingPool::global().post(std::move(job)); };
  return services;
}

}  // namespace

std::vector<std::unique_ptr<Feature>> make_features(const FeatureFacilities& f) {
  std::vector<std::unique_ptr<Feature>> features;
  // First: their dialogs come before the other features' (the clone dialog
  // under the add-capability dialog), and their steps before the others', as
  // they did among the window's own steps (6-8). What they hand the window
  // (a folder to open, a settings change) goes as commands, carried out at
  // the frame's next drain point.
  features.push_back(std::make_unique<WelcomeFeature>(f.ctx, f.commands, f.window, f.engine.shared_git_detection(),
                                                      f.model_usable, open_external_link_reporting, f.notices));
  features.push_back(std::make_unique<CloneFeature>(f.ctx, f.commands, f.window, system_folder_picker(), f.pickers,
                                                    platform::home_dir()));
  features.push_back(
      std::make_unique<search_tab::SearchFeature>(f.ctx, search_tab::SearchTabServices{}, f.commands, f.window));
  features.push_back(std::make_unique<artifacts_view::ArtifactsFeature>(
      artifacts_view::default_artifacts_view_services(f.engine.recall().sources(), f.notices, f.ctx), f.commands,
      f.window));
  features.push_back(
      std::make_unique<agents_view::AgentsFeature>(agents_services(f.engine, f.pickers), f.panel, f.commands, f.window));
  features.push_back(std::make_unique<memory_views::MemoryViewsFeature>(
      memory_views::engine_memory_view_services(f.engine, f.ctx, f.notices), f.commands, f.window));
  features.push_back(std::make_unique<skills_tab::SkillsFeature>(
      skills_tab::engine_skills_tab_services(f.engine, f.ctx), f.commands, f.window));
  features.push_back(std::make_unique<CloudFeature>(f.engine, f.ctx));
  return features;
}

}  // namespace vessarin::app
