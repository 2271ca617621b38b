// "Agent: Generate AGENTS.md" as a window feature. The command posts its two
// notices at once, then one blocking-pool job creates the guide exclusively,
// scans the project and writes the text (a 20,000-file walk never runs in a
// frame); a later logic step takes the outcome, posts its notice to the
// shown chat and opens the guide in the editor (a new one, or the one that
// was already there, for review).
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "project_scan/project_guide.hpp"
#include "window_api/feature.hpp"

namespace vessarin::app::project_guide {

inline constexpr std::string_view kNoWorkspaceNotice =
    "Open a workspace before generating AGENTS.md. Use File -> Open Folder, then run Agent: Generate AGENTS.md "
    "again.";
inline constexpr std::string_view kGeneratingNotice =
    "Generating AGENTS.md from detected project files... Existing guides are never overwritten.";

class ProjectGuideFeature final : public Feature {
 public:
  ProjectGuideFeature(ui::Context ctx, CommandList& commands, const WindowFacts& window);
  std::string_view name() const override { return "project guide"; }
  void install(FeatureSetup& setup) override;
  void logic(ui::Context& ctx) override;

  // Generations asked for whose outcome has not been taken yet.
  std::size_t pending() const { return pending_; }

 private:
  // Shared with the pool jobs: a job still running at shutdown keeps it alive.
  struct Outcomes {
    std::mutex mu;
    std::deque<project_scan::GuideOutcome> done;
  };
  void generate();

  ui::Context ctx_;
  CommandList& commands_;
  const WindowFacts& window_;
  std::shared_ptr<Outcomes> outcomes_ = std::make_shared<Outcomes>();
  std::size_t pending_ = 0;
};

}  // namespace vessarin::app::project_guide
