#include "file_tree/explorer_feature.hpp"

#include <utility>

#include "source_control/source_control.hpp"

namespace vessarin::app::file_tree {

ExplorerFeature::ExplorerFeature(CommandList& commands, std::shared_ptr<ExplorerWindow> window,
                                 const source_control::SourceControl& source_control)
    : commands_(commands), window_(std::move(window)), source_control_(source_control) {}

void ExplorerFeature::install(FeatureSetup& setup) {
  setup.places.add(SideBarViewEntry{SidebarView::Files, "Explorer", activity_item_icon(SidebarView::Files),
                                    [this](ui::Context& ctx, const ViewFrame&) {
                                      const scm::SharedStatus& status = source_control_.status();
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
