#include "file_tree/explorer_feature.hpp"

#include <utility>

namespace vessarin::app::file_tree {

ExplorerFeature::ExplorerFeature(CommandList& commands, std::shared_ptr<ExplorerWindow> window,
                                 std::function<scm::SharedStatus()> status)
    : commands_(commands), window_(std::move(window)), status_(std::move(status)) {}

void ExplorerFeature::install(FeatureSetup& setup) {
  setup.places.add(SideBarViewEntry{SidebarView::Files, "Explorer", activity_item_icon(SidebarView::Files),
                                    [this](ui::Context& ctx, const ViewFrame&) {
                                      const scm::SharedStatus status = status_ ? status_() : nullptr;
                                      const FileTreeRequests requests =
                                          window_->file_tree().ui(ctx, status.get(), window_->open_notice());
                                      if (requests.open) commands_.push(cmd::OpenFile{*requests.open, {}, {}, {}});
                                    },
                                    {}});
  setup.places.add_retained_state(this);
}

void ExplorerFeature::retained_state_rows(RetainedStateRows& rows) const {
  rows.set(RetainedRow::FileTree, file_tree_retained_text(window_->file_tree()));
}

}  // namespace vessarin::app::file_tree
