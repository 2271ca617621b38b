// The window's features, one line each, in the order the App runs them.
// Where an order matters it is said beside the line.
#include "main/features.hpp"

#include <utility>

#include "agent_panel/agent_panel.hpp"
#include "agents_view/agents_feature.hpp"
#include "artifacts_view/artifacts_feature.hpp"
#include "engine/engine.hpp"
#include "main/cloud_feature.hpp"
#include "memory_views/memory_feature.hpp"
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
  features.push_back(
      std::make_unique<search_tab::SearchFeature>(f.ctx, search_tab::SearchTabServices{}, f.commands, f.window));
  features.push_back(std::make_unique<artifacts_view::ArtifactsFeature>(
      artifacts_view::default_artifacts_view_services(f.engine.recall().sources(), f.notices, f.ctx), f.commands,
      f.window));
  features.push_back(
      std::make_unique<agents_view::AgentsFeature>(agents_services(f.engine, f.pickers), f.panel.services, f.commands, f.window));
  features.push_back(std::make_unique<memory_views::MemoryViewsFeature>(
      memory_views::engine_memory_view_services(f.engine, f.ctx, f.notices), f.commands, f.window));
  features.push_back(std::make_unique<skills_tab::SkillsFeature>(
      skills_tab::engine_skills_tab_services(f.engine, f.ctx), f.commands, f.window));
  features.push_back(std::make_unique<CloudFeature>(f.engine, f.ctx));
  return features;
}

}  // namespace vessarin::app
