// The Artifacts side-bar view as a window feature, over the active project's
// brain. A body link opens the body in the project's editor; a
// retrospective's mission chip hands its mission to the Missions view when
// the window offers one.
#pragma once

#include <memory>

#include "artifacts_view/artifacts_view.hpp"
#include "window_api/feature.hpp"

namespace vessarin::artifacts_view {

class ArtifactsFeature final : public app::Feature {
 public:
  ArtifactsFeature(std::shared_ptr<ArtifactsViewServices> services, app::CommandList& commands,
                   const app::WindowFacts& window);
  std::string_view name() const override { return "artifacts"; }
  void install(app::FeatureSetup& setup) override;

  ArtifactsView& view() { return view_; }

 private:
  ArtifactsView view_;
  app::CommandList& commands_;
  const app::WindowFacts& window_;
  const app::Registry* places_ = nullptr;
};

}  // namespace vessarin::artifacts_view
