// The brain's background maintenance as a window feature: its logic step runs
// the schedule of upkeep.hpp every frame (whether or not the agent panel is
// shown), hands a pass's notices to the shown chat's transcript
// (cmd::ShowNotice) and to the paired phones, and the number of memories
// worth reviewing to the Memory item's count (cmd::SetMemoryToTidy). The pass
// runs on the blocking pool over the engine's maintenance services.
#pragma once

#include <memory>
#include <string>

#include "memory_upkeep/upkeep.hpp"
#include "window_api/feature.hpp"
#include "window_api/phone_notices.hpp"

namespace vessarin::brain {
struct MaintenanceServices;
}

namespace vessarin::app::memory_upkeep {

// The production parts: the blocking pool, the queue and tidy marker the job
// looks at, and a pass over `services` (which must outlive the feature).
std::shared_ptr<UpkeepWork> pool_work(ui::Context ctx, const brain::MaintenanceServices& services);

class MemoryUpkeepFeature final : public Feature {
 public:
  // `phones` takes the notices for the paired phones (none: no phones).
  MemoryUpkeepFeature(CommandList& commands, const WindowFacts& window, std::shared_ptr<UpkeepWork> work,
                      std::shared_ptr<PhoneNotices> phones);
  std::string_view name() const override { return "memory upkeep"; }
  void install(FeatureSetup& setup) override { (void)setup; }
  void logic(ui::Context& ctx) override;
  void stop() override { upkeep_.wait_idle(); }

  const MemoryUpkeep& upkeep() const { return upkeep_; }

 private:
  CommandList& commands_;
  const WindowFacts& window_;
  std::shared_ptr<PhoneNotices> phones_;
  MemoryUpkeep upkeep_;
};

}  // namespace vessarin::app::memory_upkeep
