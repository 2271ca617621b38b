#include "project_guide/guide_feature.hpp"

#include <utility>

#include "util/blocking_pool.hpp"

namespace vessarin::app::project_guide {

ProjectGuideFeature::ProjectGuideFeature(ui::Context ctx, CommandList& commands, const WindowFacts& window)
    : ctx_(std::move(ctx)), commands_(commands), window_(window) {}

void ProjectGuideFeature::install(FeatureSetup& setup) {
  setup.handlers.on<cmd::GenerateAgentsMd>([this](const cmd::GenerateAgentsMd&) { generate(); });
}

void ProjectGuideFeature::generate() {
  const std::optional<std::filesystem::path>& workspace = window_.workspace();
  if (!workspace) {
    commands_.push(cmd::ShowNotice{std::string(kNoWorkspaceNotice)});
    return;
  }
  commands_.push(cmd::ShowNotice{std::string(kGeneratingNotice)});
  ++pending_;
  BlockingPool::global().post([outcomes = outcomes_, root = *workspace, ui = ctx_] {
    project_scan::GuideOutcome outcome = project_scan::create_agents_md(root);
    {
      std::lock_guard lock(outcomes->mu);
      outcomes->done.push_back(std::move(outcome));
    }
    ui.request_repaint("project guide");
  });
}

void ProjectGuideFeature::logic(ui::Context& ctx) {
  (void)ctx;
  std::deque<project_scan::GuideOutcome> done;
  {
    std::lock_guard lock(outcomes_->mu);
    done.swap(outcomes_->done);
  }
  for (const project_scan::GuideOutcome& outcome : done) {
    if (pending_ > 0) --pending_;
    commands_.push(cmd::ShowNotice{project_scan::guide_outcome_notice(outcome)});
    // A guide that was there already is opened for review; a failed one is
    // not opened (a file created and then left empty by a failed write is
    // treated as an existing guide next time).
    if (outcome.kind != project_scan::GuideOutcome::Kind::Failed) commands_.push(cmd::OpenFile{outcome.path, {}, {}, {}});
  }
}

}  // namespace vessarin::app::project_guide
