// The side bar's Search view as a window feature: a click on a hit opens it
// in the editor at its line with the query marked.
#pragma once

#include "search_tab/search_tab.hpp"
#include "window_api/feature.hpp"

namespace vessarin::app::search_tab {

class SearchFeature final : public Feature {
 public:
  SearchFeature(ui::Context ctx, SearchTabServices services, CommandList& commands, const WindowFacts& window);
  std::string_view name() const override { return "search"; }
  void install(FeatureSetup& setup) override;

  SearchTab& tab() { return tab_; }

 private:
  SearchTab tab_;
  CommandList& commands_;
  const WindowFacts& window_;
};

}  // namespace vessarin::app::search_tab
