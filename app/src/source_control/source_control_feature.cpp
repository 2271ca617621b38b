#include "source_control/source_control_feature.hpp"

#include <string>
#include <utility>

#include "settings/settings.hpp"
#include "source_control/diff_view.hpp"

namespace vessarin::source_control {

SourceControlFeature::SourceControlFeature(ui::Context ctx, app::CommandList& commands,
                                           const app::WindowFacts& window, std::shared_ptr<ProjectFiles> files,
                                           SidebarServices sidebar, LinkedRunIds linked_ids,
                                           std::shared_ptr<AgentSide> agent_side)
    : state_(ctx),
      sidebar_(std::move(sidebar)),
      commands_(commands),
      window_(window),
      files_(std::move(files)),
      linked_ids_(std::move(linked_ids)),
      agent_side_(std::move(agent_side)) {}

void SourceControlFeature::install(app::FeatureSetup& setup) {
  setup.places.add_retained_state(this);
  setup.places.add(app::SideBarViewEntry{app::SidebarView::SourceControl, "Source Control",
                                         app::activity_item_icon(app::SidebarView::SourceControl),
                                         [this](ui::Context& ctx, const app::ViewFrame&) {
                                           draw_source_control_sidebar(ctx, state_, sidebar_ui_, sidebar_);
                                         },
                                         {}});
  // The centre's diff view, tied to the Source Control side bar (it has no
  // activity item of its own).
  setup.places.add(app::CentreViewEntry{app::CentreView::SourceControl, "Diff",
                                        app::activity_item_icon(app::SidebarView::SourceControl),
                                        [this](ui::Context& ctx, const app::ViewFrame&) {
                                          (void)draw_diff_view(ctx, state_);
                                        },
                                        {}});
  setup.handlers.on<app::cmd::ShowFileDiff>([this](const app::cmd::ShowFileDiff& show) { show_file_diff(show); });
  setup.handlers.on<app::cmd::ShowChangeReview>([this](const app::cmd::ShowChangeReview&) { show_change_review(); });
  setup.handlers.on<app::cmd::ShowSourceControl>([this](const app::cmd::ShowSourceControl&) { show_source_control(); });
  // A paired phone's git requests act on the shown project's repository
  // through the same jobs as the view's own buttons.
  setup.handlers.on<app::cmd::PhoneSourceControl>([this](const app::cmd::PhoneSourceControl& request) {
    using Action = app::cmd::PhoneSourceControl::Action;
    switch (request.action) {
      case Action::Sync:
        state_.refresh();
        break;
      case Action::StageAll:
        state_.stage_all();
        break;
      case Action::Commit:
        state_.commit_message() = request.message;
        state_.commit();
        break;
    }
  });
  setup.handlers.on<app::cmd::ShowCommitHistory>([this](const app::cmd::ShowCommitHistory&) {
    // The graph lives in the Source Control view; asking for it is asking
    // for a fresh status and history.
    commands_.push(app::cmd::ShowSideBarView{app::SidebarView::SourceControl});
    state_.refresh();
  });
}

void SourceControlFeature::logic(ui::Context&) {
  // The commit avatars' setting, mirrored just before the drain: the next
  // history applied asks for the pictures.
  state_.set_show_commit_avatars(window_.settings().show_commit_avatars);
  // The git jobs' and the watcher's replies, within the frame's budget.
  (void)state_.drain();
  // The workspace watcher raised the flag: taking it reads the file tree's
  // folders again and restarts the file index.
  if (state_.take_files_changed() && files_) files_->files_changed();
  finish_git_recheck(sidebar_ui_, state_);
  apply_diff_view_requests();
  if (linked_ids_) state_.set_linked_mission_ids(linked_ids_());
  exchange_with_agent();
}

void SourceControlFeature::exchange_with_agent() {
  // Without an agent side nothing could take a hand-off: none is kept waiting.
  std::optional<scm_handoff::AgentHandoff> handoff = state_.take_agent_handoff();
  if (!agent_side_) return;
  if (handoff) agent_side_->deliver(std::move(*handoff));
  if (std::optional<std::vector<scm_handoff::Finding>> findings = agent_side_->take_review_findings()) {
    commands_.push(app::cmd::ShowSideBarView{app::SidebarView::SourceControl});
    // Replaced also by an empty list: the last review found nothing.
    state_.set_review_findings(std::move(*findings));
    state_.clear_selection();
  }
}

void SourceControlFeature::apply_diff_view_requests() {
  // Raised by opening a change or the review, and by closing the review;
  // the centre follows from the commands' next drain.
  const SourceControl::ReviewRequests requests = state_.take_review_requests();
  if (requests.show) {
    commands_.push(app::cmd::ShowCentreView{app::CentreView::SourceControl});
  } else if (requests.hide && window_.centre_view() == app::CentreView::SourceControl) {
    commands_.push(app::cmd::ShowCentreView{app::CentreView::Editor});
  }
}

void SourceControlFeature::show_change_review() {
  if (!window_.workspace() || !state_.root()) return;  // no repository to review: dropped
  commands_.push(app::cmd::ShowSideBarView{app::SidebarView::SourceControl});
  state_.invalidate();
  state_.clear_selection();
}

void SourceControlFeature::show_source_control() {
  commands_.push(app::cmd::ShowSideBarView{app::SidebarView::SourceControl});
  if (!state_.root()) return;  // no repository: the view says so
  // Nothing selected: the centre shows the Change Review; the status (the
  // view invalidated) and the history are read again.
  state_.clear_selection();
  state_.refresh();
}

std::string scm_cache_row(const SourceControl& scm) {
  const std::size_t diff_rows = scm.diff_body() ? scm.diff_body()->rows.size() : 0;
  return "SCM cache " + std::to_string(scm.diff_cache().size()) + " diff rows " + std::to_string(diff_rows) +
         " change rows " + std::to_string(scm.change_rows_drawn()) + "/+" + std::to_string(scm.change_rows_left_out()) +
         " stats " + std::to_string(scm.commit_stats().size()) + " avatars " + std::to_string(scm.avatars().size());
}

void SourceControlFeature::retained_state_rows(app::RetainedStateRows& rows) const {
  // The status cycle: the generation a reply must carry to be taken, the
  // refreshes folded into a queued one and the replies dropped as not current.
  rows.set(app::RetainedRow::ScmStatus, "SCM status rev " + std::to_string(state_.status_generation()) +
                                            " coalesced " + std::to_string(state_.counters().requests_folded) +
                                            " stale " + std::to_string(state_.counters().stale_snapshots));
  rows.set(app::RetainedRow::ScmCache, scm_cache_row(state_));
  rows.set(app::RetainedRow::ScmReview, "SCM review findings/files/hunks " +
                                            std::to_string(state_.review_findings().size()) + "/" +
                                            std::to_string(state_.file_marks().size()) + "/" +
                                            std::to_string(state_.hunk_marks().size()));
}

void SourceControlFeature::open_workspace(const std::filesystem::path& folder) { state_.open_workspace(folder); }

void SourceControlFeature::forget_workspace_data() { state_.close_workspace(); }

void SourceControlFeature::show_file_diff(const app::cmd::ShowFileDiff& show) {
  if (!window_.workspace() || !state_.root()) return;  // no repository to ask: dropped
  // The side bar first; the diff beside it follows from the show request
  // that opening the change raises.
  commands_.push(app::cmd::ShowSideBarView{app::SidebarView::SourceControl});
  // A fresh status first, so the diff is keyed against what the disk holds
  // by the time it shows; the diff job starts now from the cache or git.
  state_.invalidate();
  state_.select_change(state_.status_path_of(show.path), show.staged);
}

}  // namespace vessarin::source_control
