// Source control in the window, as one feature: it owns the window's
// source-control state (one for every open, pointed at the active project's
// folder when a project opens and let go when it closes), takes its step in
// the logic pass (the commit avatars' setting mirrored in, the drain, and a
// files-changed flag handed to the project's files), and carries out the
// requests to show a file's change, the Change Review and the commit
// history. It registers the side bar's Source Control view and, tied to it,
// the centre's diff view; it turns the state's show- and hide-review requests
// into centre switches (a frame later) and copies in the ids linked to the
// agent panel's live runs. Once a frame it gives the hand-off the side bar
// left to the agent side and takes the findings the agent handed back into
// the state (the side bar on Source Control, the Change Review asked for).
// The activity bar's change count reads the state here.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "source_control/handoff.hpp"
#include "source_control/sidebar.hpp"
#include "source_control/source_control.hpp"
#include "window_api/feature.hpp"
#include "window_api/retained_state.hpp"

namespace vessarin::source_control {

// The active project's files as source control reaches them: the project's
// record (its file tree and its file index) is the window's.
class ProjectFiles {
 public:
  virtual ~ProjectFiles() = default;
  // Something changed on disk under the workspace: the file tree reads its
  // open folders again and the file index restarts.
  virtual void files_changed() = 0;
};

// The performance panel's row of what source control keeps: the diff cache,
// the diff on show, this frame's change rows drawn and left out, the commit
// statistics and the author pictures.
std::string scm_cache_row(const SourceControl& scm);

// The ids linked to the agent panel's live runs, in their order, each once.
using LinkedRunIds = std::function<std::vector<std::string>()>;

class SourceControlFeature final : public app::Feature, public app::RetainedStateSource {
 public:
  SourceControlFeature(ui::Context ctx, app::CommandList& commands, const app::WindowFacts& window,
                       std::shared_ptr<ProjectFiles> files, SidebarServices sidebar = {},
                       LinkedRunIds linked_ids = {}, std::shared_ptr<AgentSide> agent_side = {});
  std::string_view name() const override { return "source control"; }
  void install(app::FeatureSetup& setup) override;
  // The avatars' setting, the drain (scope "scm.drain"), the files-changed
  // flag, a finished "Check again", the review requests (taken once a frame:
  // the centre switches), the linked ids, the waiting hand-off and the
  // handed-back findings, in that order.
  void logic(ui::Context& ctx) override;
  // "SCM review findings/files/hunks {}/{}/{}": the two review-mark maps.
  void retained_state_rows(app::RetainedStateRows& rows) const override;

  SourceControl& state() { return state_; }
  const SourceControl& state() const { return state_; }
  // What the Source Control view keeps between frames (its picker, "Check again").
  SidebarUi& sidebar() { return sidebar_ui_; }
  // The active project is `folder` now (a fresh open or a warm return): the
  // state is reset, its watcher and its first status job start.
  void open_workspace(const std::filesystem::path& folder);
  // No project is open: the state lets go of its repository.
  void forget_workspace_data();

 private:
  void show_file_diff(const app::cmd::ShowFileDiff& show);
  void show_change_review();
  void show_source_control();
  void apply_diff_view_requests();
  void exchange_with_agent();

  SourceControl state_;
  SidebarServices sidebar_;
  SidebarUi sidebar_ui_;
  app::CommandList& commands_;
  const app::WindowFacts& window_;
  std::shared_ptr<ProjectFiles> files_;
  LinkedRunIds linked_ids_;
  std::shared_ptr<AgentSide> agent_side_;
};

}  // namespace vessarin::source_control
