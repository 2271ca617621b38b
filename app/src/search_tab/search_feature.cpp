/*
 * Registers the Search view with the side bar and turns the hit that the tab's drawing returns
 * into an OpenFile command on the window's command list.
 */
#include "search_tab/search_feature.hpp"

#include <utility>

namespace vessarin::app::search_tab {

SearchFeature::SearchFeature(ui::Context ctx, SearchTabServices services, CommandList& commands,
                             const WindowFacts& window)
    : tab_(ctx, std::move(services)), commands_(commands), window_(window) {}

void SearchFeature::install(FeatureSetup& setup) {
  setup.places.add(SideBarViewEntry{SidebarView::Search, "Search", activity_item_icon(SidebarView::Search),
                                    [this](ui::Context& ctx, const ViewFrame&) {
                                      // The callback holds `this`, so the feature must outlive the
                                      // registered view. The workspace is asked for on each draw,
                                      // not stored.
                                      if (auto open = tab_.ui(ctx, window_.workspace())) {
                                        commands_.push(cmd::OpenFile{open->path, open->line, std::nullopt,
                                                                     std::move(open->text)});
                                      }
                                    },
                                    {}});
}

}  // namespace vessarin::app::search_tab
