// The skills views as a window feature: the Skills side-bar view (the
// capabilities of the active project), the skills centre beside it and the
// add-capability dialog, over one skills tab and the engine's services.
#pragma once

#include <memory>

#include "skills/skills_tab.hpp"
#include "window_api/feature.hpp"

namespace vessarin::app::skills_tab {

class SkillsFeature final : public Feature {
 public:
  SkillsFeature(std::shared_ptr<SkillsTabServices> services, CommandList& commands, const WindowFacts& window);
  std::string_view name() const override { return "skills"; }
  void install(FeatureSetup& setup) override;

  SkillsTab& tab() { return tab_; }

 private:
  SkillsTab tab_;
  CommandList& commands_;
  const WindowFacts& window_;
};

}  // namespace vessarin::app::skills_tab
