// The tidy of the agents' shared build caches as a window feature: its
// logic step runs the schedule of tidy_schedule.hpp every frame (whether or
// not the agent panel is shown) and hands a tidy's notice to the shown chat's
// transcript (cmd::ShowNotice) and to the paired phones. The job runs on the
// blocking pool and wakes the window with the cause "build_cache".
#pragma once

#include <memory>
#include <string>

#include "build_cache_tidy/tidy_schedule.hpp"
#include "window_api/feature.hpp"
#include "window_api/phone_notices.hpp"

namespace vessarin::app::build_cache_tidy {

class BuildCacheTidyFeature final : public Feature {
 public:
  // `phones` takes the notices for the paired phones (none: no phones).
  BuildCacheTidyFeature(ui::Context ctx, CommandList& commands, const WindowFacts& window,
                        std::shared_ptr<PhoneNotices> phones);
  std::string_view name() const override { return "build-cache tidy"; }
  void install(FeatureSetup& setup) override { (void)setup; }
  void logic(ui::Context& ctx) override;
  void stop() override { tidy_.stop(); }

 private:
  CommandList& commands_;
  const WindowFacts& window_;
  std::shared_ptr<PhoneNotices> phones_;
  BuildCacheTidy tidy_;
};

}  // namespace vessarin::app::build_cache_tidy
